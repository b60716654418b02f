// The backend: chosen on first use from the switch //gui: (gtk when a display can be opened,
// else headless), the GTK one loaded from its module beside the executable only then.
#include <dlfcn.h>

#include <cstdlib>
#include <iostream>

#include "platform/gui/kitparts.h"
#include "platform/gui/module_file.h"
#include "platform/runtime/program.h"
#include "platform/runtime/texts.h"

namespace gui {

namespace {

std::string besideExecutable(const char* file) {
  const std::string exe = rt::exeHostPath();
  std::size_t slash = exe.rfind('/');
  return (slash == std::string::npos ? std::string(".") : exe.substr(0, slash)) + "/" + file;
}

// The module's entry point, or nullptr with the reason in why. The module stays loaded to the end.
// Binding is lazy: the GTK stack's thousands of symbols, bound at once, would cost more than the
// rest of the start; the tests check that the program exports every symbol the module calls.
MakeBackendFn openGtkModule(std::string& why) {
  std::string path = besideExecutable(kGtkModuleFile);
  // A bad module counts as a missing one: mapped, a cut one would fault later.
  why = moduleFileFault(path);
  if (!why.empty()) return nullptr;
  void* h = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
  if (!h) {
    const char* e = dlerror();
    why = e ? e : path + ": cannot be opened";
    return nullptr;
  }
  auto make = reinterpret_cast<MakeBackendFn>(dlsym(h, kGtkModuleEntry));
  if (!make) why = path + ": has no " + kGtkModuleEntry;
  return make;
}

bool displayNamed() {
  for (const char* var : {"DISPLAY", "WAYLAND_DISPLAY"})
    if (const char* v = std::getenv(var); v && *v) return true;
  return false;
}

}  // namespace

Backend& backend() {
  Kit& k = kit();
  if (!k.backend) {
    bool given = false;
    std::string choice = rt::switchValue("gui", &given);
    std::string c = key(choice);
    std::string why;
    if (!given || c.empty()) {
      if (displayNamed()) {
        if (MakeBackendFn make = openGtkModule(why)) {
          k.backend.reset(make());
          if (!k.backend) std::cerr << "no display can be opened: running headless" << std::endl;
        } else {
          std::cerr << "no GTK backend (" << why << "): running headless" << std::endl;
        }
      }
      if (!k.backend) k.backend = makeHeadlessBackend();
    } else if (c == "GTK") {
      MakeBackendFn make = openGtkModule(why);
      if (!make) scriptFailure("//gui:gtk: the GTK backend cannot be loaded: " + why);
      k.backend.reset(make());
      if (!k.backend) scriptFailure("//gui:gtk: no display can be opened");
    } else if (c == "HEADLESS") {
      k.backend = makeHeadlessBackend();
    } else {
      scriptFailure("//gui: takes gtk or headless, not \"" + choice + "\"");
    }
  }
  return *k.backend;
}

void scriptFailure(const std::string& message) {
  std::cerr << rt::terminalText(message) << std::endl;
  rt::exitNow(3);
}

}  // namespace gui
