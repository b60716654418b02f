// The run-time compiler: texts compiled into expressions and evaluated against the variables and
// procedures.
//
// Grammar: number, text ("..." and '...', no escapes) and logical (.T. .F.) literals, NIL,
// variable names, calls NAME(args), list literals {a, b}, indexing a[i], parentheses, unary and
// binary + - * / %, comparisons = (prefix match) == != <> # < <= > >=, $ (contained in),
// .AND. .OR. .NOT. !, and the inline assignment :=.
//
// Its files: expr.h the tree; lexer.h/.cpp the lexical rules and tokens; parser.cpp any text;
// callreader.h/.cpp plain call texts, without tokens; evaluator.h/.cpp evaluation; textcache.cpp
// these entry points and every tree kept for a text (its opening comment lists them).
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/runtime/procs.h"
#include "platform/runtime/value.h"

namespace rt {

struct Expr;
using ExprPtr = std::shared_ptr<const Expr>;

// Compiles a text; "Syntax error" when it does not compile (nullptr when the handler returns).
ExprPtr compile(const std::string& text);
// The same; when the text does not compile, *failed receives the handler's result.
ExprPtr compile(const std::string& text, Value* failed);
// The same raising nothing: nullptr when the text does not compile.
ExprPtr compileQuietly(const std::string& text);
// Evaluates a compiled expression. The tree may be given up while it runs, if that goes
// through release().
Value evaluate(const ExprPtr& e);
// Gives up a tree that an evaluation may still be running; it lasts until that has ended.
void release(ExprPtr e);
// The procedure a tree calls when the tree is a call whose arguments are all literals (or that
// has none) and whose procedure is found for the modules as they stand; *args receives those
// arguments. Calling the procedure with them is evaluating the tree: literals have no effects.
// nullptr for any other tree.
ProcFn knownCall(const ExprPtr& e, Args* args);
// Compiles and evaluates a text. Trees are kept by their text (the one evaluated last, plain
// calls in a small table by hash, other texts up to a limit, the least recently used given up
// first); a kept tree evaluates exactly as the text compiled afresh would.
Value evalText(const std::string& text);
// The same for a text that is new at nearly every call (an argument list that changes): a plain
// call is read for this evaluation only and not kept.
Value evalFresh(const std::string& text);
// The name of a call text that is a name followed by "()" and nothing more (blanks before and
// after the name allowed), upper-cased; "" for any other text.
std::string plainCallName(const std::string& text);
// For such a call text and its name: evaluates the text with its last two characters replaced by
// the argument list (which begins with "("), as evalFresh of that text would.
Value evalCallWith(const std::string& name, const std::string& callText, std::string_view arguments);

}  // namespace rt
