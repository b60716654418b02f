// The plain call-text reader: call texts as generated programs write them, a name and an
// argument list of literals, names and omitted places ("R8555908324_1( 5, MYNAME )"), read
// straight into the tree the parser would build, or into an argument list, without tokens. Any
// other text it gives up on (false) and leaves to the parser. It reads numbers, texts, names and
// logicals by the lexer's own rules (lexer.h); tests/runtime/callreader_test.cpp holds it to the
// parser's tree for every text it takes.
#pragma once

#include <string>
#include <string_view>

#include "platform/runtime/expr.h"

namespace rt {

// A whole text NAME(arguments), blanks around allowed, into `out`, a fresh node or a scratch
// tree read before: its argument nodes are written over in place.
bool readPlainCall(std::string_view text, Expr& out);
// An argument list, from its "(" to the end of the text, into the arguments of the call node
// `call` (its name already set), as readPlainCall does.
bool readPlainArguments(std::string_view arguments, Expr& call);
// The same list when it holds literals only (a name other than NIL gives up), into an argument
// list: calling the procedure with them is evaluating the call, literals having no effects.
bool readLiteralArguments(std::string_view arguments, Args& out);

}  // namespace rt
