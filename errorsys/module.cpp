/*
 * Registers the error system as the runtime module ERRORSYS, binding each procedure name to its
 * function; DEFERROR and ERRORMESSAGE get flag 0 where the rest get rt::kPublic.
 */
#include "errorsys/module.h"

#include <utility>

#include "errorsys/procedures.h"
#include "platform/runtime/procs.h"

namespace errsys {

void registerModule() {
  rt::Module m;
  m.name = "ERRORSYS";
  m.procs = {
      {"ERRORSYS", ERRORSYS, rt::kPublic},
      {"DEFERROR", DEFERROR, 0},
      {"ERRORMESSAGE", ERRORMESSAGE, 0},
      {"SHOWERROR", SHOWERROR, rt::kPublic},
      {"_LSHOWDETAILERROR", LSHOWDETAILERROR, rt::kPublic},
      {"_SETERRORLOGFILE", SETERRORLOGFILE, rt::kPublic},
      {"HTML_ERRORLOG", HTML_ERRORLOG, rt::kPublic},
      {"HTML_INI", HTML_INI, rt::kPublic},
      {"HTML_LINETEXT", HTML_LINETEXT, rt::kPublic},
      {"HTML_LINE", HTML_LINE, rt::kPublic},
      {"HTML_END", HTML_END, rt::kPublic},
      {"QX_ESMAP", QX_ESMAP, rt::kPublic},
  };
  // resetDetailFlag sets the detail flag back to true, so SHOWERROR puts the whole error text in
  // the stop box until _LSHOWDETAILERROR changes it.
  m.staticInit = resetDetailFlag;
  rt::registerModule(std::move(m));
}

}  // namespace errsys
