// An error inside a registered resistance, in a real process started through the script runner:
// exit code, the error log beside the executable, and the stop box in the headless transcript.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/support/transcript.h"

namespace fs = std::filesystem;

namespace {

const char* const kQxrun = QXRUN_PATH;

// The goal holds Arabic in Windows-1256 ("هدف"), which the log keeps as it is.
const std::string kGoal = "Count \xE5\xCF\xDD";
const std::string kGoalUtf8 = "Count هدف";

class EndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(kQxrun)) GTEST_SKIP() << "the script runner is not built";
    dir_ = fs::temp_directory_path() / ("errorsys-e2e-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "bin");
    // A copy of the runner, so that its ErrorLog.htm lands in a folder of this test.
    fs::copy_file(kQxrun, dir_ / "bin" / "qxrun");
    fs::permissions(dir_ / "bin" / "qxrun", fs::perms::owner_all, fs::perm_options::add);
  }
  void TearDown() override {
    if (!dir_.empty() && !HasFailure()) fs::remove_all(dir_);
  }

  int run(const std::string& script) {
    std::ofstream(dir_ / "script.qx", std::ios::binary) << script;
    return testing_support::runIn(dir_.string(), "ASAN_OPTIONS=detect_leaks=0 bin/qxrun //gui:headless //transcript:" +
                                                     (dir_ / "transcript.jsonl").string() +
                                                     " script.qx >stdout 2>stderr");
  }

  fs::path dir_;
};

// No server exists after QX_ON, so the counter getter QX_CC, called as the resistance, reads
// outside the server list and raises "Bound error" while its own frame is active.
TEST_F(EndToEnd, ErrorInsideARegisteredResistance) {
  const std::string script =
      "QX_ON()\n"
      "QX_NEWR(\"QX_CC()\", \"Circuits\\Demo\\Main\\Count\")\n"
      "QX_ESARES(\"Circuits\\Demo\\Main\\Count\", 7)\n"
      "QX_ESAGOAL(\"Circuits\\Demo\\Main\\Count\", \"" + kGoal + "\")\n"
      "QX_ESASTEP(\"Circuits\\Demo\\Main\\Count\", \"Count circuits\", -100000, 100000)\n"
      "? \"before\"\n"
      "QX_CALLR(\"Circuits\\Demo\\Main\\Count\")\n"
      "? \"after\"\n";
  // The runner's own code for a script that the Error system ended.
  EXPECT_EQ(run(script), 1) << testing_support::readFile((dir_ / "stderr").string());
  EXPECT_EQ(testing_support::readFile((dir_ / "stdout").string()), "before\n");

  const std::string log = testing_support::readFile((dir_ / "bin" / "ErrorLog.htm").string());
  ASSERT_FALSE(log.empty()) << "no ErrorLog.htm beside the executable";
  EXPECT_EQ(log.rfind("<HTML><HEAD><TITLE>Runtime Errorlog File<br></TITLE></HEAD><style>", 0), 0u);
  EXPECT_NE(log.find("Bound error"), std::string::npos) << log;
  std::smatch m;
  const std::regex called("Called From:  Goal: " + kGoal +
                          " Step: Count circuits Resistance: Circuits\\\\Demo\\\\Main\\\\Count Line: (-?\\d+) "
                          "\\( QX_CC\\(\\) , (-?\\d+) \\) \r\n<BR>\r\n");
  ASSERT_TRUE(std::regex_search(log, m, called)) << log;
  // The line within the resistance counts from its first line, 7.
  EXPECT_EQ(std::stoi(m[1]), std::stoi(m[2]) - 7);
  EXPECT_EQ(log.substr(log.size() - 20), "<HR>\r\n</BODY></HTML>");

  auto boxes = testing_support::only(testing_support::readTranscript((dir_ / "transcript.jsonl").string()), "box");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0]["kind"], "stop");
  EXPECT_EQ(boxes[0]["title"], "Runtime Error");
  const std::string& text = boxes[0]["text"];
  EXPECT_EQ(text.rfind("Error BASE/1132  Bound error", 0), 0u) << text;
  EXPECT_NE(text.find("\r\n\r\nError Details:\r\nCalled From:  Goal: " + kGoalUtf8 + " Step: Count circuits"),
            std::string::npos)
      << text;
}

// What another program wrote into the shared folder, in an error's text: the field name of a
// table that it made, or the folder that its VETOPATH.TXT names. The error log writes the text as
// it is; the table layer quotes the peer's bytes (\xNN for < > & and bytes outside printable
// ASCII), so that the log holds no markup of theirs and a browser shows every later entry.
struct PeerCase {
  const char* what;
  std::string fieldName;  // of QX1.DBF, of width 0; "" for none
  std::string vetoFolder;  // what VETOPATH.TXT names below the test's folder; "" for none
  std::string logged;      // in the log entry
};

const PeerCase kPeerCases[] = {
    {"a comment's start", "<!--", "", "Corrupt table: field \\x3c!-- of width 0"},
    {"a script", "<script>", "", "Corrupt table: field \\x3cscript\\x3e of width 0"},
    {"plain text", "<plaintext>", "", "Corrupt table: field \\x3cplaintext\\x3e of width 0"},
    {"a retitling sequence", "\x1b]0;title\x07", "", "Corrupt table: field \\x1b]0;title\\x07 of width 0"},
    {"clear screen", "\x1b[2J", "", "Corrupt table: field \\x1b[2J of width 0"},
    {"BEL BS CR", "A\a\b\rB", "", "Corrupt table: field A\\x07\\x08\\x0dB of width 0"},
    {"a bidi override in UTF-8", "R\xe2\x80\xae", "", "Corrupt table: field R\\xe2\\x80\\xae of width 0"},
    {"Arabic", "\xc7\xe1", "", "Corrupt table: field \\xc7\\xe1 of width 0"},
    {"a veto path opening a comment", "", "<!--", "Open error: {dir}/\\x3c!--\\QX1.DBF"},
    {"a veto path of plain text and a title", "", "<plaintext>\x1b]0;t\x07",
     "Open error: {dir}/\\x3cplaintext\\x3e\\x1b]0;t\\x07\\QX1.DBF"},
};

// A dBASE III table of one text field of width 0, named as another program named it.
std::string tableWithAFieldOfWidth0(const std::string& name) {
  std::string h(32, '\0');
  h[0] = 0x03;
  h[8] = 65;  // header length: the fixed part, one descriptor, the end byte
  h[10] = 1;  // record length: the deletion flag
  std::string d = name;
  d.resize(32, '\0');
  d[11] = 'C';
  return h + d + "\x0d\x1a";
}

// Every tag of the log is one that the log writer writes: none comes from a peer's bytes.
std::vector<std::string> strangeTags(const std::string& log) {
  static const std::set<std::string> ours = {
      "<HTML>", "<HEAD>", "<TITLE>", "</TITLE>", "</HEAD>", "<style>", "</style>", "<BODY>", "<H1 Align=Center>",
      "</H1>", "<br>", "<BR>", "<HR>", "<p class=\"updated\">", "</p>", "</BODY>", "</HTML>"};
  std::vector<std::string> strange;
  for (std::size_t at = log.find('<'); at != std::string::npos; at = log.find('<', at + 1)) {
    const std::size_t end = log.find('>', at);
    const std::string tag = log.substr(at, end == std::string::npos ? std::string::npos : end - at + 1);
    if (!ours.count(tag)) strange.push_back(tag);
  }
  return strange;
}

TEST_F(EndToEnd, APeersBytesInAnErrorAreNoMarkupInTheLogNorControlsOnTheTerminal) {
  const std::string shared = (dir_ / "shared").string();
  for (const PeerCase& c : kPeerCases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir_ / "shared");
    fs::create_directories(dir_ / "shared");
    fs::remove(dir_ / "bin" / "ErrorLog.htm");
    fs::remove(dir_ / "VETOPATH.TXT");
    std::string script = "QX_ON()\n";
    if (!c.fieldName.empty()) {
      std::ofstream(dir_ / "shared" / "QX1.DBF", std::ios::binary) << tableWithAFieldOfWidth0(c.fieldName);
      script += "QX_SVSL(\"2\")\nQX_SVSP(\"" + shared + "\")\n";
    } else {
      // The L3 client's start-up takes the shared folder from VETOPATH.TXT in the current folder.
      std::ofstream(dir_ / "VETOPATH.TXT", std::ios::binary) << shared + "/" + c.vetoFolder;
      script += "QX_NEWSERVER(\"L3\", \"Slave\", \"000\")\nQX_SVSL(\"3\")\n";
    }
    script += "QX_NEWSERVER(\"S\", \"Slave\", \"000\")\n";
    EXPECT_EQ(run(script), 1);
    const std::string told = testing_support::readFile((dir_ / "stderr").string());
    EXPECT_FALSE(testing_support::holdsControlBytes(told, "\n")) << told;
    EXPECT_NE(told.find("stop box \"Runtime Error\": "), std::string::npos) << told;
    // A later error, of the same program or another, is appended to the same log.
    EXPECT_EQ(run("NOSUCHPROC(1)\n"), 1);

    const std::string log = testing_support::readFile((dir_ / "bin" / "ErrorLog.htm").string());
    std::string logged = c.logged;
    if (std::size_t at = logged.find("{dir}"); at != std::string::npos) logged.replace(at, 5, shared);
    EXPECT_NE(log.find(logged), std::string::npos) << log;
    EXPECT_EQ(strangeTags(log), std::vector<std::string>{}) << log;
    EXPECT_FALSE(testing_support::holdsControlBytes(log, "\r\n")) << log;
    // The second entry stands after the first, as a browser shows it.
    const std::size_t first = log.find(logged), second = log.find("Undefined function");
    EXPECT_NE(second, std::string::npos) << log;
    EXPECT_LT(first, second) << log;
  }
}

}  // namespace
