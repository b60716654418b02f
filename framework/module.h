// The framework's module "QXLIB": its table of public procedures.
#pragma once

namespace fw {

// Registers the module with the run time; QX_ON is its first procedure.
void registerModule();

}  // namespace fw
