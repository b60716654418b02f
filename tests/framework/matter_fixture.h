// A framework fixture for tests that build matter: one server, the flags that make matter, and
// short names for the constructors and the selection.
#pragma once

#include <string>

#include "framework/matter.h"
#include "framework/selection.h"
#include "tests/framework/fixture.h"

namespace fwtest {

class MatterFramework : public Framework {
 protected:
  void SetUp() override {
    Framework::SetUp();
    newServer("Server1");
    makingMatter();
  }
  static void makingMatter() {
    rt::setPublic("QX_FLAG", 1);
    rt::setPublic("QX_FLAG2", 1);
    rt::setPublic("QX_FLAG3", 0);
  }
  using Framework::var;
  static std::string shown(const Value& v) { return rt::displayForm(v); }
  static void atom(const char* n) { fw::QX_NEWATOM({n}); }
  static void shell(const char* n) { fw::QX_NEWSHELL({n}); }
  static void subshell(const char* n) { fw::QX_NEWSUBSHELL({n}); }
  static void var(const char* n, Value v) { fw::QX_NEWVAR({n, 1, v}); }
  static void block(const char* n, Value v) { fw::QX_NEWVAR({n, 2, v}); }
  static void select(Value atomName, Value shellName, Value subshellName) {
    fw::QX_SELECT({1, atomName});
    fw::QX_SELECT({2, shellName});
    fw::QX_SELECT({3, subshellName});
  }
};

}  // namespace fwtest
