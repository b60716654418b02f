// The run-time compiler's parser: any text of the language into an expression tree.
#pragma once

#include <string_view>

#include "platform/runtime/expr.h"

namespace rt {

// The tree of a whole text into `out`; false when the text does not compile.
bool parseText(std::string_view text, Expr& out);

}  // namespace rt
