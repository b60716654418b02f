// A fresh framework for each test: the module registered, QX_ON run, a throwing error handler,
// and a few procedures of a test module that call texts can name; with a folder of shared tables
// of its own too (SharedFolder).
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "framework/module.h"
#include "framework/procedures.h"
#include "framework/state.h"
#include "platform/runtime/runtime.h"
#include "platform/tables/tables.h"
#include "tests/support/raised.h"

namespace fwtest {

using rt::Args;
using rt::Value;
using testing_support::Raised;

// What the test procedures saw.
struct Call {
  std::string proc;
  double activeServer;
  Args args;
};
inline std::vector<Call>& calls() {
  static std::vector<Call> c;
  return c;
}

// ECHO(...) returns the list of its arguments.
inline Value ECHO(const Args& a) {
  rt::Frame f("ECHO", a);
  calls().push_back({"ECHO", fw::get(fw::Var::As).number(), a});
  rt::ListPtr l = rt::newList();
  for (const Value& v : a) l->push(v);
  return l;
}

// SEEN() returns the private MYOUT of whichever active procedure has it.
inline Value SEEN(const Args& a) {
  rt::Frame f("SEEN", a);
  return rt::getVar("MYOUT");
}

// TICK() notes the active server; an idle resistance.
inline Value TICK(const Args& a) {
  rt::Frame f("TICK", a);
  calls().push_back({"TICK", fw::get(fw::Var::As).number(), a});
  return 1;
}

// ADDIDLE() adds the idle entry "TICK" while the idle list runs.
inline Value ADDIDLE(const Args& a) {
  rt::Frame f("ADDIDLE", a);
  calls().push_back({"ADDIDLE", fw::get(fw::Var::As).number(), a});
  // The first ADDIDLE since the list was cleared adds an entry.
  std::size_t adds = 0;
  for (const Call& c : calls()) adds += c.proc == "ADDIDLE";
  if (adds == 1) fw::QX_ADDRES({"TICK"});
  return {};
}

// SWITCH2() makes server 2 active, as a resistance may.
inline Value SWITCH2(const Args& a) {
  rt::Frame f("SWITCH2", a);
  calls().push_back({"SWITCH2", fw::get(fw::Var::As).number(), a});
  fw::set(fw::Var::As, 2);
  return {};
}

inline Value NOOP(const Args& a) {
  rt::Frame f("NOOP", a);
  return {};
}

class Framework : public ::testing::Test {
 protected:
  void SetUp() override {
    rt::clearModules();
    rt::clearPublics();
    calls().clear();
    testing_support::installThrowingHandler();
    rt::registerModule({"TESTAPP",
                        {{"ECHO", ECHO},
                         {"SEEN", SEEN},
                         {"TICK", TICK},
                         {"ADDIDLE", ADDIDLE},
                         {"SWITCH2", SWITCH2},
                         {"NOOP", NOOP}}});
    fw::registerModule();
    fw::QX_ON({});
  }
  void TearDown() override {
    fw::setClock({});
    rt::clearModules();
  }

  static Value var(fw::Var v) { return fw::get(v); }
  static Value& sysmem(int n) { return fw::sysmem(n); }
  // Runs a text as a script line would.
  static Value run(const std::string& text) { return rt::evalText(text); }
  static void newServer(const char* name) { fw::QX_NEWSERVER({name, "Slave", "000"}); }
  // The definition flags QX_FLAG, QX_FLAG2 and QX_FLAG3, as generated code sets them.
  static void flags(int flag, int flag2, int flag3) {
    rt::setPublic("QX_FLAG", flag);
    rt::setPublic("QX_FLAG2", flag2);
    rt::setPublic("QX_FLAG3", flag3);
  }
};

// A fresh framework and a folder of the test's own (named from `prefix`) holding QX1.DBF and
// QX2.DBF made by the table tool, as they are for real programs; every table closed and work area
// 1 current before and after.
class SharedFolder : public Framework {
 protected:
  explicit SharedFolder(const char* prefix) : prefix_(prefix) {}
  void SetUp() override {
    Framework::SetUp();
    std::string tmpl = (std::filesystem::temp_directory_path() / (std::string(prefix_) + ".XXXXXX")).string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
    std::string command = std::string(QXTABLES_TOOL) + " create " + dir + " >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    tables::closeAll();
    tables::selectArea(1);
  }
  void TearDown() override {
    testing_support::installThrowingHandler();
    tables::closeAll();
    tables::selectArea(1);
    std::filesystem::remove_all(dir);
    Framework::TearDown();
  }

  std::string dir;

 private:
  const char* prefix_;
};

// The error a call raises, or a failure when it raises none.
template <typename F>
rt::ErrorObject raisedBy(F&& f) {
  try {
    f();
  } catch (const Raised& r) {
    return r.error;
  }
  ADD_FAILURE() << "no error raised";
  return {};
}

// The descriptions of the errors that `step` raises under a handler that returns `result` and
// makes `change` at its first call, as its script code may change any list; the throwing handler
// is back afterwards.
template <typename F>
std::vector<std::string> raisedWhileChanging(Value result, std::function<void()> change, F&& step) {
  std::vector<rt::ErrorObject> seen;
  testing_support::installChangingHandler(std::move(result), &seen, std::move(change));
  step();
  testing_support::installThrowingHandler();
  std::vector<std::string> descriptions;
  for (const rt::ErrorObject& e : seen) descriptions.push_back(e.description.text());
  return descriptions;
}

}  // namespace fwtest
