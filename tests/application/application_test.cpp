// The program end to end, headless: scripted answers, the transcript, the exit code, the log.
#include <elf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/lesson_texts.h"
#include "tests/support/transcript.h"

namespace fs = std::filesystem;
using testing_support::Event;
using testing_support::only;
using testing_support::readFile;
using testing_support::readTranscript;
using testing_support::runIn;

namespace {

using namespace testing_support::lesson;

class Program : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("ombrelle-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "bin");
    fs::copy(DEMO_DIR, dir_ / "run", fs::copy_options::recursive);
    transcript_ = (dir_ / "transcript.jsonl").string();
  }
  void TearDown() override {
    if (!HasFailure()) fs::remove_all(dir_);
  }

  // Runs a copy of the program (so that its ErrorLog.htm lands in a folder of this test) from
  // the demo folder, headless, with the script (none when it is empty); returns the exit code.
  int run(const std::string& binary, const std::string& script, const std::string& extra = "") {
    fs::path exe = dir_ / "bin" / fs::path(binary).filename();
    if (!fs::exists(exe)) fs::copy_file(binary, exe);
    std::string steps = script.empty() ? "" : " //script:" + script;
    return runIn((dir_ / "run").string(), extra + " '" + exe.string() + "' //gui:headless" + steps +
                                              " //transcript:" + transcript_ + " 2>" + (dir_ / "stderr").string());
  }
  std::vector<Event> events() { return readTranscript(transcript_); }

  fs::path dir_;
  std::string transcript_;
};

void expectBox(const Event& e, const std::string& kind, const std::string& title, const std::string& text,
               const std::string& answer) {
  EXPECT_EQ(e["event"], "box") << e.line;
  EXPECT_EQ(e["kind"], kind) << e.line;
  EXPECT_EQ(e["title"], title) << e.line;
  EXPECT_EQ(e["text"], text) << e.line;
  EXPECT_EQ(e["answer"], answer) << e.line;
}

TEST_F(Program, AnswerNoShowsTheExclamationBoxAndEnds) {
  EXPECT_EQ(run(OMBRELLE_BIN, "no,ok"), 0);
  auto all = events();
  auto boxes = only(all, "box");
  ASSERT_EQ(boxes.size(), 2u);
  expectBox(boxes[0], "yesno", kTitle, kQuestion, "false");
  expectBox(boxes[1], "exclamation", kTitle, kRefused, "null");
  EXPECT_TRUE(only(all, "window").empty());
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(all.back()["event"], "exit");
  EXPECT_EQ(all.back()["code"], "0");
}

TEST_F(Program, AnswerYesShowsTheCentredWindowThenTheWelcomeBox) {
  EXPECT_EQ(run(OMBRELLE_BIN, "yes,ok,close"), 0);
  auto all = events();
  std::vector<std::string> order;
  for (const Event& e : all) order.push_back(e["event"] == "box" ? "box:" + e["kind"] : e["event"]);
  std::vector<std::string> expected = {"box:yesno", "window", "control", "control", "box:info", "close", "exit"};
  EXPECT_EQ(order, expected);

  auto windows = only(all, "window");
  ASSERT_EQ(windows.size(), 1u);
  const Event& w = windows[0];
  EXPECT_EQ(w["name"], "win1");
  EXPECT_EQ(w["title"], "phy - vaxo _less 3 (Ombrelle)");
  EXPECT_EQ(w["x"], "259");  // (1024 - 506) / 2
  EXPECT_EQ(w["y"], "195");  // (768 - 377) / 2
  EXPECT_EQ(w["width"], "506");
  EXPECT_EQ(w["height"], "377");
  EXPECT_EQ(w["background"], "[255,128,64]");
  EXPECT_EQ(w["minimize"], "true");
  EXPECT_EQ(w["maximize"], "false");
  EXPECT_EQ(w["sizable"], "false");
  EXPECT_EQ(w["icon"], "VAXOICON");
  EXPECT_EQ(w["cursor"], "cur/if.cur");

  auto controls = only(all, "control");
  ASSERT_EQ(controls.size(), 2u);
  struct Expected {
    const char *name, *x, *y, *width, *height, *picture;
  } want[] = {{"btn1", "63", "256", "380", "39", "FileName.BMP"}, {"image1", "108", "28", "281", "220", "logo/team.jpg"}};
  for (int i = 0; i < 2; ++i) {
    const Event& c = controls[static_cast<std::size_t>(i)];
    EXPECT_EQ(c["window"], "win1");
    EXPECT_EQ(c["name"], want[i].name);
    EXPECT_EQ(c["x"], want[i].x);
    EXPECT_EQ(c["y"], want[i].y);
    EXPECT_EQ(c["width"], want[i].width);
    EXPECT_EQ(c["height"], want[i].height);
    EXPECT_EQ(c["picture"], want[i].picture);
  }
  EXPECT_EQ(controls[0]["caption"], kCaption);

  auto boxes = only(all, "box");
  ASSERT_EQ(boxes.size(), 2u);
  expectBox(boxes[1], "info", "Information", kWelcome, "null");
  EXPECT_EQ(only(all, "close")[0]["window"], "win1");
  EXPECT_EQ(all.back()["code"], "0");
}

TEST_F(Program, TheButtonOpensTheDocumentOnYesShowsTheStopBoxOnNoAndWorksAgain) {
  EXPECT_EQ(run(OMBRELLE_BIN, "yes,ok,click:btn1,yes,click:btn1,no,ok,click:btn1,yes,close"), 0);
  auto all = events();
  std::vector<std::string> order;
  for (const Event& e : all)
    if (e["event"] != "control" && e["event"] != "window") order.push_back(e["event"] == "box" ? e["kind"] : e["event"]);
  std::vector<std::string> expected = {"yesno", "info", "click", "yesno", "open", "click", "yesno",
                                       "stop",  "click", "yesno", "open", "close", "exit"};
  EXPECT_EQ(order, expected);
  auto boxes = only(all, "box");
  ASSERT_EQ(boxes.size(), 6u);
  expectBox(boxes[2], "yesno", kTitle, kContact, "true");
  expectBox(boxes[3], "yesno", kTitle, kContact, "false");
  expectBox(boxes[4], "stop", kTitle, kContactRefused, "null");
  auto opens = only(all, "open");
  ASSERT_EQ(opens.size(), 2u);
  EXPECT_EQ(opens[0]["file"], "team.pdf");
  EXPECT_EQ(opens[0]["show"], "3");
  EXPECT_EQ(only(all, "click")[0]["control"], "btn1");
}

TEST_F(Program, NoScriptAndNoTerminalAnswersNoSoThatTheProgramEnds) {
  EXPECT_EQ(run(OMBRELLE_BIN, ""), 0);
  auto boxes = only(events(), "box");
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0]["answer"], "false");
  EXPECT_EQ(boxes[1]["kind"], "exclamation");
}

// Headless, standard error tells what happened: each box with its kind, title, text and answer,
// and where that answer came from.
TEST_F(Program, AHeadlessRunSaysEveryBoxWindowClickAndCloseOnStandardError) {
  EXPECT_EQ(run(OMBRELLE_BIN, "yes,ok,click:btn1,no"), 0);
  const std::string said = readFile((dir_ / "stderr").string());
  EXPECT_EQ(said, "question box \"" + kTitle + "\": " + kQuestion + " -> yes (script)\n" +
                      "window win1 \"phy - vaxo _less 3 (Ombrelle)\" shown: btn1, image1\n" +
                      "information box \"Information\": " + kWelcome + " -> ok (script)\n" +
                      "click btn1 in window win1 (script)\n" +
                      "question box \"" + kTitle + "\": " + kContact + " -> no (script)\n" +
                      "stop box \"" + kTitle + "\": " + kContactRefused + " -> ok (default)\n" +
                      "close window win1 (default)\n");
  // The transcript is as it was.
  std::vector<std::string> order;
  for (const Event& e : events()) order.push_back(e["event"] == "box" ? e["kind"] + " " + e["answer"] : e["event"]);
  EXPECT_EQ(order, (std::vector<std::string>{"yesno true", "window", "control", "control", "info null", "click",
                                             "yesno false", "stop null", "close", "exit"}));
}

TEST_F(Program, WithoutScriptAndTerminalTheDefaultsAreSaidToBeDefaults) {
  EXPECT_EQ(run(OMBRELLE_BIN, ""), 0);
  EXPECT_EQ(readFile((dir_ / "stderr").string()),
            "question box \"" + kTitle + "\": " + kQuestion + " -> no (default)\n" + "exclamation box \"" + kTitle +
                "\": " + kRefused + " -> ok (default)\n");
}

// Every library that the dynamic loader opened while the command ran in the folder, as LD_DEBUG
// records them.
std::string loadedLibraries(const fs::path& folder, const fs::path& record, const std::string& command) {
  fs::create_directories(record);
  EXPECT_NE(runIn(folder.string(), "LD_DEBUG=files LD_DEBUG_OUTPUT='" + (record / "run").string() + "' " + command), -1);
  std::string all;
  for (const auto& f : fs::directory_iterator(record)) all += readFile(f.path().string());
  fs::remove_all(record);
  return all;
}

// A run without windows loads no GTK: the backend is a module that only a display or //gui:gtk opens.
TEST_F(Program, HeadlessRunsLoadNoGtkAndGtkComesFromTheModuleBesideTheProgram) {
  const std::string exe = "'" + std::string(OMBRELLE_BIN) + "'";
  const fs::path demo = dir_ / "run", record = dir_ / "ld";
  for (const std::string& run : {"env -u DISPLAY -u WAYLAND_DISPLAY " + exe + " //script:no",
                                 "DISPLAY=:4711 " + exe + " //gui:headless //script:no"}) {
    std::string libs = loadedLibraries(demo, record, run + " 2>/dev/null");
    EXPECT_NE(libs.find("file=libc.so"), std::string::npos) << run << "\n" << libs;
    EXPECT_EQ(libs.find("libgtk-3"), std::string::npos) << run;
    EXPECT_EQ(libs.find("qx_gtk.so"), std::string::npos) << run;
  }
  // //gui:gtk opens the module, and with it GTK, even where no display can be opened then.
  std::string libs =
      loadedLibraries(demo, record, "DISPLAY=:4711 " + exe + " //gui:gtk 2>'" + (dir_ / "stderr").string() + "'");
  EXPECT_NE(libs.find("qx_gtk.so"), std::string::npos) << libs;
  EXPECT_NE(libs.find("libgtk-3"), std::string::npos);
  EXPECT_EQ(readFile((dir_ / "stderr").string()), "//gui:gtk: no display can be opened\n");
  // Without //gui: the same display that cannot be opened leaves the run headless, and it says so.
  EXPECT_EQ(runIn(demo.string(), "DISPLAY=:4711 " + exe + " //script:no 2>'" + (dir_ / "stderr").string() + "'"), 0);
  EXPECT_EQ(readFile((dir_ / "stderr").string()).rfind("no display can be opened: running headless\nquestion box \"", 0),
            0u)
      << readFile((dir_ / "stderr").string());
}

// --help prints the usage on standard output and ends with 0 before the program starts, wherever
// it stands among the words: no box, no transcript, no GTK even with //gui:gtk, no log.
TEST_F(Program, HelpTellsTheUsageAndEndsBeforeTheProgramStarts) {
  // A copy of the program with its GTK module beside it, so that its log would land in this test.
  const fs::path exe = dir_ / "bin" / "ombrelle";
  fs::copy_file(OMBRELLE_BIN, exe);
  fs::copy_file(fs::path(OMBRELLE_BIN).parent_path() / "qx_gtk.so", dir_ / "bin" / "qx_gtk.so");
  const fs::path run = dir_ / "run", out = dir_ / "stdout", err = dir_ / "stderr";
  const std::string files = " >'" + out.string() + "' 2>'" + err.string() + "'";
  const std::string gtk = "DISPLAY=:4711 '" + exe.string() + "' //gui:gtk //transcript:" + transcript_;
  for (const char* words : {"--help", "//script:yes --help", "a --help b"}) {
    SCOPED_TRACE(words);
    std::string libs =
        loadedLibraries(run, dir_ / "ld", gtk + " " + words + files + "; echo $? >'" + (dir_ / "code").string() + "'");
    EXPECT_EQ(readFile((dir_ / "code").string()), "0\n");
    EXPECT_NE(libs.find("file=libc.so"), std::string::npos) << libs;
    EXPECT_EQ(libs.find("qx_gtk.so"), std::string::npos);
    EXPECT_EQ(libs.find("libgtk-3"), std::string::npos);
    const std::string said = readFile(out.string());
    EXPECT_EQ(said.rfind("usage: ombrelle ", 0), 0u) << said;
    for (const char* told : {"//gui:gtk", "//gui:headless", "//script:STEPS", "//screen:WIDTHxHEIGHT",
                             "//transcript:FILE", "Exit codes: 0 ", "; 1 ", "; 3 ", "\"Runtime Error\"", "error.log"})
      EXPECT_NE(said.find(told), std::string::npos) << told << "\n" << said;
    EXPECT_NE(said.find((fs::canonical(exe.parent_path()) / "ErrorLog.htm").string()), std::string::npos) << said;
    EXPECT_EQ(readFile(err.string()), "");
    EXPECT_FALSE(fs::exists(transcript_));
    EXPECT_FALSE(fs::exists(dir_ / "bin" / "ErrorLog.htm"));
    EXPECT_FALSE(fs::exists(run / "error.log"));
  }
  // The same command without --help starts the program: the transcript is made, and //gui:gtk opens
  // the module, which finds no display.
  std::string libs = loadedLibraries(run, dir_ / "ld", gtk + files + "; echo $? >'" + (dir_ / "code").string() + "'");
  EXPECT_EQ(readFile((dir_ / "code").string()), "3\n");
  EXPECT_NE(libs.find("qx_gtk.so"), std::string::npos) << libs;
  EXPECT_EQ(readFile(err.string()), "//gui:gtk: no display can be opened\n");
  EXPECT_TRUE(fs::exists(transcript_));
}

// A module that is missing, or cut short as a broken copy leaves it, is no backend: //gui:gtk is a
// clear error, and the default falls back to headless. Each cut ends before the module's loadable
// segments do, whatever the build keeps after them (symbols for debuggers, section headers).
struct ModuleCase {
  const char* name;
  // Bytes of the real module kept, of the `loaded` bytes from its start that its loadable
  // segments reach; nullptr: no module at all.
  std::uintmax_t (*kept)(std::uintmax_t loaded);
};

// Where the loadable segments of a 64-bit ELF file end: the furthest a program header of type
// PT_LOAD reaches in the file. 0 when the file is no such ELF file or its headers lie past its end.
std::uintmax_t loadableEnd(const std::string& file) {
  Elf64_Ehdr h;
  if (file.size() < sizeof h) return 0;
  std::memcpy(&h, file.data(), sizeof h);
  if (std::memcmp(h.e_ident, ELFMAG, SELFMAG) != 0 || h.e_ident[EI_CLASS] != ELFCLASS64 ||
      h.e_phentsize != sizeof(Elf64_Phdr))
    return 0;
  std::uintmax_t end = 0;
  for (std::uintmax_t i = 0; i < h.e_phnum; ++i) {
    std::uintmax_t at = h.e_phoff + i * sizeof(Elf64_Phdr);
    if (at + sizeof(Elf64_Phdr) > file.size()) return 0;
    Elf64_Phdr p;
    std::memcpy(&p, file.data() + at, sizeof p);
    if (p.p_type == PT_LOAD) end = std::max<std::uintmax_t>(end, p.p_offset + p.p_filesz);
  }
  return end;
}

class ProgramModule : public Program, public ::testing::WithParamInterface<ModuleCase> {};

TEST_P(ProgramModule, GtkIsAClearErrorAndTheDefaultFallsBackToHeadless) {
  fs::path exe = dir_ / "bin" / "ombrelle";
  fs::copy_file(OMBRELLE_BIN, exe);
  const std::string err = (dir_ / "stderr").string();
  const std::string module = (dir_ / "bin" / "qx_gtk.so").string();
  if (GetParam().kept) {
    std::string whole = readFile((fs::path(OMBRELLE_BIN).parent_path() / "qx_gtk.so").string());
    std::uintmax_t loaded = loadableEnd(whole);
    ASSERT_GT(loaded, 8192u);
    ASSERT_LE(loaded, whole.size());
    std::uintmax_t kept = GetParam().kept(loaded);
    ASSERT_LT(kept, loaded);
    std::ofstream(module, std::ios::binary) << whole.substr(0, kept);
  }
  EXPECT_EQ(runIn((dir_ / "run").string(), "DISPLAY=:4711 '" + exe.string() + "' //gui:gtk 2>'" + err + "'"), 3);
  const std::string said = readFile(err);
  EXPECT_EQ(said.rfind("//gui:gtk: the GTK backend cannot be loaded: " + module + ": ", 0), 0u) << said;
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
  EXPECT_EQ(runIn((dir_ / "run").string(), "DISPLAY=:4711 '" + exe.string() + "' //script:no 2>'" + err + "'"), 0);
  std::string told = readFile(err);
  EXPECT_EQ(told.rfind("no GTK backend (" + module + ": ", 0), 0u) << told;
  EXPECT_NE(told.find("): running headless\nquestion box \"" + kTitle + "\": " + kQuestion + " -> no (script)\n"),
            std::string::npos)
      << told;
}

INSTANTIATE_TEST_SUITE_P(
    Modules, ProgramModule,
    ::testing::Values(ModuleCase{"missing", nullptr},
                      ModuleCase{"cut_at_1000_bytes", [](std::uintmax_t) -> std::uintmax_t { return 1000; }},
                      ModuleCase{"cut_at_4096_bytes", [](std::uintmax_t) -> std::uintmax_t { return 4096; }},
                      ModuleCase{"a_tenth", [](std::uintmax_t n) { return n / 10; }},
                      ModuleCase{"a_third", [](std::uintmax_t n) { return n / 3; }},
                      ModuleCase{"half", [](std::uintmax_t n) { return n / 2; }}),
    [](const ::testing::TestParamInfo<ModuleCase>& i) { return std::string(i.param.name); });

TEST_F(Program, FrameworkStateJustBeforeTheFirstQuestion) {
  std::string state = (dir_ / "state.txt").string();
  EXPECT_EQ(run(PROBE_BIN, "no,ok a //x b", "QX_PROBE_STATE='" + state + "'"), 0);
  std::string s = readFile(state);
  EXPECT_NE(s.find("SERVERS=1\n"), std::string::npos) << s;
  EXPECT_NE(s.find("AS=1\n"), std::string::npos) << s;
  EXPECT_NE(s.find("RESISTANCES={{1, \"WIN32EVENTS()\", \"WIN32EVENTS\"}, "
                   "{1, \"R8555908324_1()\", \"Circuits\\Main\\Main\\Main\"}}\n"),
            std::string::npos)
      << s;
  EXPECT_NE(s.find("IDLE={{1, \"WIN32EVENTS\"}}\n"), std::string::npos) << s;
  EXPECT_NE(s.find("ESRES={{\"Circuits\\Main\\Main\\Main\", 53}}\n"), std::string::npos) << s;
  EXPECT_NE(s.find("ESGOAL={{\"Circuits\\Main\\Main\\Main\", \"Main\"}}\n"), std::string::npos) << s;
  EXPECT_NE(s.find("ESSTEP=37\n"), std::string::npos) << s;
  EXPECT_NE(s.find("FLAGS={4, 3, 3}\n"), std::string::npos) << s;
  EXPECT_NE(s.find("SP={\"a\", \"b\", NIL, NIL}\n"), std::string::npos) << s;
}

TEST_F(Program, AnErrorInsideTheMessageLoopIsMappedToActivateWindow) {
  // The probe fails at the second question, the one the button's action asks.
  EXPECT_EQ(run(PROBE_BIN, "yes,ok,click:btn1,ok", "QX_PROBE_FAIL_AT=2"), 0);
  std::string log = readFile((dir_ / "bin" / "ErrorLog.htm").string());
  const std::string called =
      "Called From:  Goal: Main Step: Activate window Resistance: Circuits\\Main\\Main\\Main Line: 30 "
      "( R8555908324_1() , 83 ) \r\n<BR>\r\n";
  EXPECT_NE(log.find(called), std::string::npos) << log;
  auto boxes = only(events(), "box");
  ASSERT_FALSE(boxes.empty());
  EXPECT_EQ(boxes.back()["kind"], "stop");
  EXPECT_EQ(boxes.back()["title"], "Runtime Error");
  EXPECT_NE(boxes.back()["text"].find("Bound error"), std::string::npos);
  EXPECT_NE(boxes.back()["text"].find("Step: Activate window"), std::string::npos);
}

}  // namespace

namespace {

TEST(ProgramOnGtk, FirstBoxThenTheCentredOrangeWindow) {
  if (std::system("command -v xvfb-run >/dev/null && command -v xdotool >/dev/null && command -v import >/dev/null") != 0)
    GTEST_SKIP() << "xvfb-run, xdotool or ImageMagick missing";
  fs::path out = fs::path(ARTEFACT_DIR) / "gtk";
  fs::remove_all(out);
  std::string cmd = "xvfb-run -a -s '-screen 0 1024x768x24' '" GTK_SESSION "' '" OMBRELLE_BIN "' '" DEMO_DIR "' '" +
                    out.string() + "'";
  ASSERT_EQ(runIn(".", cmd), 0);
  EXPECT_EQ(readFile((out / "errors").string()), "");
  EXPECT_EQ(readFile((out / "seen").string()), "Vaxo Team Information\nInformation\n");
  std::string geometry = readFile((out / "geometry").string());
  EXPECT_NE(geometry.find("X=259\n"), std::string::npos) << geometry;
  EXPECT_NE(geometry.find("Y=195\n"), std::string::npos) << geometry;
  EXPECT_NE(geometry.find("WIDTH=506\n"), std::string::npos) << geometry;
  EXPECT_NE(geometry.find("HEIGHT=377\n"), std::string::npos) << geometry;
  // A point of the background between the image and the button.
  std::string probe = "convert '" + (out / "screen.png").string() + "' -format '%[pixel:p{269,205}]' info: >'" +
                      (out / "pixel").string() + "'";
  ASSERT_EQ(std::system(probe.c_str()), 0);
  std::string pixel = readFile((out / "pixel").string());
  EXPECT_TRUE(pixel == "srgb(255,128,64)" || pixel == "rgb(255,128,64)") << pixel;
}

}  // namespace
