// The Error system: the process-wide error handler, the HTML error log, the mapping of active
// resistances onto the visual program, and the program's end after an error.
#pragma once

namespace errsys {

// Registers the module "ERRORSYS" with its procedures and static initialiser.
void registerModule();

}  // namespace errsys
