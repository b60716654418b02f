/*
 * Registers every module the program links: this application's first, then the framework, error
 * system, GUI kit and run time.
 */
#include "application/module.h"
#include "errorsys/module.h"
#include "framework/module.h"
#include "platform/gui/module.h"
#include "platform/runtime/stdlib.h"

namespace app {

void registerProgramModules() {
  registerModule();
  fw::registerModule();
  errsys::registerModule();
  gui::registerModule();
  rt::registerRuntimeModule();
}

}  // namespace app
