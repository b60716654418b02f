// The expression tree the run-time compiler builds: what both readers (parser.cpp and
// callreader.cpp) produce, the evaluator (evaluator.cpp) walks and the text caches
// (textcache.cpp) keep. A tree holds names, never what they name: variables are looked up at
// each evaluation, and a call's procedure is kept only beside the stamp it was found at.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/runtime/procs.h"
#include "platform/runtime/value.h"

namespace rt {

struct Expr {
  enum class Op : unsigned char {
    Literal,    // value
    Omitted,    // an argument or element left out: nothing
    Var,        // name
    Call,       // name, kids = arguments
    MakeList,   // kids = elements
    Index,      // kids = container, position
    Assign,     // name, kids = value
    AssignAt,   // kids = container, position, value
    Neg,
    Plus,
    Not,
    Add,
    Sub,
    Mul,
    Div,
    Mod,
    Eq,         // prefix match
    Ne,
    Exact,
    Lt,
    Le,
    Gt,
    Ge,
    In,         // $
    And,
    Or,
  };

  Op op = Op::Literal;
  int height = 1;  // of the tree below, this node included
  Value value;
  std::string name;  // upper case
  std::vector<Expr> kids;
  // A call's procedure as last found, and the stamp it was found at (stamp.h): found again
  // whenever the stamp has moved since.
  mutable const ProcDef* proc = nullptr;
  mutable std::uint64_t procStamp = 0;
  // For a call without arguments: that procedure's entry, found with it.
  mutable ProcFn bareFn = nullptr;
  // Evaluations of this tree under way: a holder that gives it up meanwhile hands it to
  // release(), which keeps it until they have ended.
  mutable int pins = 0;
};

}  // namespace rt
