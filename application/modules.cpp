#include "application/module.h"

#if __has_include("framework/module.h")
#include "framework/module.h"
#define QX_HAVE_FRAMEWORK 1
#endif
#if __has_include("errorsys/module.h")
#include "errorsys/module.h"
#define QX_HAVE_ERRORSYS 1
#endif
#if __has_include("platform/gui/module.h")
#include "platform/gui/module.h"
#define QX_HAVE_GUI 1
#endif
#if __has_include("platform/runtime/stdlib.h")
#include "platform/runtime/stdlib.h"
#define QX_HAVE_STDLIB 1
#endif

namespace app {

void registerProgramModules() {
  registerModule();
#ifdef QX_HAVE_FRAMEWORK
  fw::registerModule();
#endif
#ifdef QX_HAVE_ERRORSYS
  errsys::registerModule();
#endif
#ifdef QX_HAVE_GUI
  gui::registerModule();
#endif
#ifdef QX_HAVE_STDLIB
  rt::registerRuntimeModule();
#endif
}

}  // namespace app
