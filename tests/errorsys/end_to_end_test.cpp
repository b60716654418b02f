// An error inside a registered resistance, in a real process started through the script runner:
// exit code, the error log beside the executable, and the stop box in the headless transcript.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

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

}  // namespace
