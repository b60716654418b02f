// Random call texts through the run-time compiler and QX_CALLR, each batch in a child process:
// whatever the text, the child ends by a value, a run-time error through the handler or the
// run time's unrecoverable road, never by a signal or an exception that escaped.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "framework/module.h"
#include "framework/procedures.h"
#include "platform/runtime/runtime.h"
#include "platform/runtime/stdlib.h"
#include "tests/support/raised.h"

namespace fs = std::filesystem;

namespace {

// Exit codes of a batch: 0 every text ran, 1 the unrecoverable road, 3 an escaped exception.
constexpr int kEscaped = 3;

class TextMaker {
 public:
  explicit TextMaker(unsigned seed) : rng_(seed) {}

  std::string text() {
    switch (pick(12)) {
      case 0: return brackets();
      case 1: return garbage();
      case 2: return "AADD(L, L)";
      case 3: return "QX_NEWR(" + quoted(expr(2)) + ", " + quoted(address()) + ")";
      case 4: return "QX_CALLR(" + quoted(address() + (pick(2) ? "(" + args(2) + ")" : "")) + ")";
      default: return expr(4);
    }
  }

 private:
  int pick(int n) { return static_cast<int>(rng_() % static_cast<unsigned>(n)); }

  std::string huge() { return "1" + std::string(300 + pick(200), '0'); }

  std::string number() {
    switch (pick(6)) {
      case 0: return huge();
      case 1: return "(" + huge() + " - " + huge() + ")";  // NaN
      case 2: return "-" + huge();
      case 3: return std::to_string(pick(5)) + "." + std::to_string(pick(100));
      default: return std::to_string(pick(12) - 2);
    }
  }

  std::string address() {
    static const char* const names[] = {"R", "SELF", "DOWN", " r ", "Circuits\\Main\\Main\\Main", "", "X"};
    return names[pick(7)];
  }

  // A text literal holding a text: the inner one in single quotes.
  static std::string quoted(const std::string& s) {
    std::string t;
    for (char c : s) t += c == '"' ? '\'' : c;
    return "\"" + t + "\"";
  }

  std::string args(int depth) {
    std::string out;
    int n = pick(4);
    for (int i = 0; i < n; ++i) {
      if (i) out += ", ";
      if (pick(5)) out += expr(depth);
    }
    return out;
  }

  std::string expr(int depth) {
    if (depth <= 0) return atom();
    static const char* const procs[] = {"LEN",       "VALTYPE",  "EMPTY",     "UPPER",    "ALLTRIM",  "AADD",
                                        "SUBSTR",    "QX_CALLR", "QX_GRFUNC", "QX_NEWR",  "QX_ADDRES", "QX_DOEVENTS",
                                        "QX_RESC",   "QX_AC",    "NOSUCH",    "QX_ON"};
    static const char* const ops[] = {" + ", " - ", " * ", " / ", " % ", " = ", " == ", " <> ", " < ", " >= ",
                                      " $ ", " .AND. ", " .OR. ", " := "};
    switch (pick(7)) {
      case 0: return std::string(procs[pick(16)]) + "(" + args(depth - 1) + ")";
      case 1: return "{" + args(depth - 1) + "}";
      case 2: return expr(depth - 1) + "[" + expr(depth - 1) + "]";
      case 3: return "(" + expr(depth - 1) + ops[pick(14)] + expr(depth - 1) + ")";
      case 4: return (pick(2) ? "-" : ".NOT. ") + expr(depth - 1);
      case 5: return variable() + " := " + expr(depth - 1);
      default: return atom();
    }
  }

  std::string variable() {
    static const char* const names[] = {"X", "L", "QX_RESISTANCES", "QX_AS", "QX_IDLE", "QX_SYSMEM", "QX_SERVERS"};
    return names[pick(7)];
  }

  std::string atom() {
    switch (pick(6)) {
      case 0: return number();
      case 1: return "\"a" + std::to_string(pick(10)) + "\"";
      case 2: return pick(2) ? ".T." : "NIL";
      default: return variable();
    }
  }

  // Nested brackets of every kind, most of them closed, far deeper than the compiler takes.
  std::string brackets() {
    static const char* const opens[] = {"(", "L[", "{", "LEN("};
    static const char closes[] = ")]})";
    int n = 50 + pick(400);
    std::string out, tail;
    for (int i = 0; i < n; ++i) {
      int k = pick(4);
      out += opens[k];
      tail.insert(tail.begin(), closes[k]);
    }
    return out + "1" + (pick(4) ? tail : tail.substr(0, tail.size() / 2));
  }

  std::string garbage() {
    static const char chars[] = "()[]{},.:=+-*/%$#<>!\"' \tAZaz09_.T.F.";
    std::string out;
    int n = pick(40);
    for (int i = 0; i < n; ++i) out += chars[pick(sizeof chars - 1)];
    return out;
  }

  std::mt19937 rng_;
};

// One batch: the framework set up, then every text evaluated; errors through the handler are
// caught here and the next text runs.
[[noreturn]] void runBatch(unsigned seed, int texts) {
  alarm(60);
  try {
    testing_support::installThrowingHandler();
    rt::registerRuntimeModule();
    fw::registerModule();
    fw::QX_ON({});
    fw::QX_NEWSERVER({"Server1", "Slave", "000"});
    rt::setPublic("L", rt::newList());
    rt::setPublic("X", 0);
    // Resistances that call themselves, directly and by the idle list.
    fw::QX_NEWR({"QX_CALLR('SELF')", "SELF"});
    fw::QX_NEWR({"(X := X + 1) < 50 .AND. QX_CALLR('DOWN')", "DOWN"});
    fw::QX_NEWR({"QX_DOEVENTS()", "R"});
    TextMaker make(seed);
    for (int i = 0; i < texts; ++i) {
      std::string t = make.text();
      try {
        rt::Value v = rt::evalText(t);
        (void)rt::displayForm(v);
      } catch (const testing_support::Raised&) {
      }
    }
    // At the end, the recursion without end, directly or by the idle list.
    if (seed % 2) {
      fw::QX_ON({});
      fw::QX_NEWSERVER({"Server1", "Slave", "000"});
      fw::QX_NEWR({"QX_CALLR('SELF')", "SELF"});
      fw::QX_NEWR({"QX_DOEVENTS()", "R"});
      fw::QX_ADDRES({"R"});
      fw::QX_CALLR({seed % 4 == 1 ? "R" : "SELF"});
    }
  } catch (const testing_support::Raised&) {
  } catch (...) {
    std::_Exit(kEscaped);
  }
  std::_Exit(0);
}

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(CallFuzz, NoTextEndsTheProcessBySignalOrEscapedException) {
  std::string tmpl = (fs::path(::testing::TempDir()) / "callfuzz_XXXXXX").string();
  ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
  const fs::path dir = tmpl;
  constexpr int kBatches = 8;
  constexpr int kTexts = 250;
  std::vector<pid_t> children;
  for (int b = 0; b < kBatches; ++b) {
    fs::create_directory(dir / std::to_string(b));
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      if (chdir((dir / std::to_string(b)).c_str()) != 0) std::_Exit(120);
      // The unrecoverable box writes to standard error.
      if (!std::freopen("stderr.txt", "w", stderr)) std::_Exit(121);
      runBatch(static_cast<unsigned>(1000 + b), kTexts);
    }
    children.push_back(pid);
  }
  for (int b = 0; b < kBatches; ++b) {
    int status = 0;
    ASSERT_EQ(waitpid(children[b], &status, 0), children[b]);
    const fs::path folder = dir / std::to_string(b);
    ASSERT_TRUE(WIFEXITED(status)) << "batch " << b << " ended by signal " << WTERMSIG(status);
    int code = WEXITSTATUS(status);
    EXPECT_TRUE(code == 0 || code == 1) << "batch " << b << " exit code " << code;
    if (code == 1) {
      EXPECT_NE(readFile(folder / "error.log").find("Unrecoverable error "), std::string::npos) << "batch " << b;
    }
    // The batches that end on a recursion without end take the unrecoverable road.
    if (b % 2) {
      EXPECT_EQ(code, 1) << "batch " << b;
    }
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
}

}  // namespace
