// The Error system's procedures, for calls inside the module and from tests. Each one is also
// registered by name (module.cpp); the kit reaches them only by name.
#pragma once

#include <cstddef>

#include "platform/runtime/value.h"

namespace errsys {

// Installs the handler closure and starts the GUI kit.
rt::Value ERRORSYS(const rt::Args& a);
// The handler: (error object) -> 0, false, or does not return. Not callable by name.
rt::Value DEFERROR(const rt::Args& a);
// (error object) -> the error message. Not callable by name.
rt::Value ERRORMESSAGE(const rt::Args& a);
// (text, error object or nothing): releases, closes, shows the stop box, ends the process.
rt::Value SHOWERROR(const rt::Args& a);
// _LSHOWDETAILERROR (new value or nothing) -> the detail flag before the call.
rt::Value LSHOWDETAILERROR(const rt::Args& a);

// _SETERRORLOGFILE (file).
rt::Value SETERRORLOGFILE(const rt::Args& a);
rt::Value HTML_ERRORLOG(const rt::Args& a);
rt::Value HTML_INI(const rt::Args& a);
rt::Value HTML_LINETEXT(const rt::Args& a);
rt::Value HTML_LINE(const rt::Args& a);
rt::Value HTML_END(const rt::Args& a);

// (procedure name, line) -> the "Called From: " line, a goal-only text, or "".
rt::Value QX_ESMAP(const rt::Args& a);

// The detail flag's load value.
void resetDetailFlag();

// Element i of the kit's state array `_KITSTATE`; nothing when the kit has not made it or it is
// shorter. The program's end and the log must not raise errors of their own over a missing kit.
rt::Value kitElement(std::size_t i);
// Element i of a list value; nothing for a non-list or a position outside it.
rt::Value elementOf(const rt::Value& list, std::size_t i);

}  // namespace errsys
