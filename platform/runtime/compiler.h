// The run-time compiler: texts compiled into expressions and evaluated against the variables and
// procedures.
//
// Grammar: number, text ("..." and '...', no escapes) and logical (.T. .F.) literals, NIL,
// variable names, calls NAME(args), list literals {a, b}, indexing a[i], parentheses, unary and
// binary + - * / %, comparisons = (prefix match) == != <> # < <= > >=, $ (contained in),
// .AND. .OR. .NOT. !, and the inline assignment :=.
#pragma once

#include <memory>
#include <string>

#include "platform/runtime/value.h"

namespace rt {

struct Expr;
using ExprPtr = std::shared_ptr<const Expr>;

// Compiles a text; "Syntax error" when it does not compile (nullptr when the handler returns).
ExprPtr compile(const std::string& text);
// Evaluates a compiled expression.
Value evaluate(const ExprPtr& e);
// Compiles and evaluates a text.
Value evalText(const std::string& text);

}  // namespace rt
