// The run time's own module: the standard procedures scripts and call texts use.
#pragma once

namespace rt {

// Registers the module; it comes last in link order.
void registerRuntimeModule();

}  // namespace rt
