// A test build of the program: the same modules in the same order, behind a probe module that
// registers first and so shadows the kit's MSGYESNO by name. The probe records the framework's
// state when the first question is asked and, when asked to, raises a run-time error at the
// n-th question; otherwise it hands every question to the kit unchanged.
#include <cstdlib>
#include <fstream>

#include "application/module.h"
#include "platform/runtime/runtime.h"

namespace {

int questions = 0;

const rt::ProcDef* kitProcedure(const std::string& name) {
  for (const rt::Module& m : rt::modules()) {
    if (m.name == "PROBE") continue;
    for (const rt::ProcDef& p : m.procs)
      if (p.name == name) return &p;
  }
  return nullptr;
}

void recordState(const char* path) {
  std::ofstream out(path);
  auto line = [&](const char* name, const rt::Value& v) { out << name << "=" << rt::displayForm(v) << "\n"; };
  line("SERVERS", rt::Value(static_cast<double>(rt::getVar("QX_SERVERS").size())));
  line("AS", rt::getVar("QX_AS"));
  line("RESISTANCES", rt::getVar("QX_RESISTANCES"));
  line("IDLE", rt::getVar("QX_IDLE"));
  line("ESRES", rt::getVar("QX_ESRES"));
  line("ESGOAL", rt::getVar("QX_ESGOAL"));
  line("ESSTEP", rt::Value(static_cast<double>(rt::getVar("QX_ESSTEP").size())));
  line("FLAGS", rt::newList({rt::getVar("QX_FLAG"), rt::getVar("QX_FLAG2"), rt::getVar("QX_FLAG3")}));
  line("SP", rt::newList({rt::getVar("SP1"), rt::getVar("SP2"), rt::getVar("SP3"), rt::getVar("SP8")}));
}

rt::Value probeYesNo(const rt::Args& a) {
  rt::Frame f("MSGYESNO", a);
  ++questions;
  if (questions == 1)
    if (const char* path = std::getenv("QX_PROBE_STATE")) recordState(path);
  if (const char* at = std::getenv("QX_PROBE_FAIL_AT"))
    if (std::atoi(at) == questions) (void)rt::Value(rt::newList())[1];
  return kitProcedure("MSGYESNO")->fn(a);
}

}  // namespace

int main(int argc, char** argv) {
  rt::registerModule({"PROBE", {{"MSGYESNO", probeYesNo}}});
  app::registerProgramModules();
  return rt::runProgram(argc, argv);
}
