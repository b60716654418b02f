// Copying, moving and marking the variable electrons of a subshell, without loading it.
#pragma once

#include "platform/runtime/value.h"

namespace fw {

using rt::Args;
using rt::Value;

// From the selected address to the subshell named by the three arguments.
Value QX_COPYTA(const Args& a);
Value QX_MOVETA(const Args& a);
// From the subshell named by arguments 1-3 to the one named by arguments 4-6.
Value QX_ACOPYTA(const Args& a);
Value QX_AMOVETA(const Args& a);
// Prefixes the names of a subshell's variables with a mark.
Value QX_ADDMARK(const Args& a);

}  // namespace fw
