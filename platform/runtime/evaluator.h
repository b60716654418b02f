// The run-time compiler's evaluator: a tree walked against the variables and procedures as
// they stand. The common nodes (literals, variables, calls) are inline here, so that a call from
// a kept tree costs little more than the call; every operation is in evaluator.cpp.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "platform/runtime/check.h"
#include "platform/runtime/expr.h"
#include "platform/runtime/procs.h"
#include "platform/runtime/texts.h"
#include "platform/runtime/vars.h"

namespace rt {

// The procedure of a name (upper-cased), for the modules as they stand; nullptr when none. A
// tree compiled afresh asks for the name the tree before it asked for, as a loop's texts do: the
// last answer is kept beside its stamp.
struct LastNamed {
  std::uint64_t stamp = 0;
  const ProcDef* proc = nullptr;
  std::string name;
};
inline QX_CONSTINIT_TEXT LastNamed lastNamed;
const ProcDef* procedureLookedUp(const std::string& name);
inline const ProcDef* procedureNamed(const std::string& name) {
  if (lastNamed.stamp == stamp() && sameBytes(lastNamed.name, name)) {
    QX_ASSERT(!lastNamed.proc || caseBlindMatch(lastNamed.proc->name, name));
    return lastNamed.proc;
  }
  return procedureLookedUp(name);
}
// The procedure a call node names, found again only when the stamp has moved.
const ProcDef* procedureOf(const Expr& e);

// Argument lists, one per call under way, kept for the next call at that depth so that a call
// allocates nothing.
struct PooledArgs {
  PooledArgs() {
    auto& p = pool();
    if (p.used == p.slots.size()) p.slots.emplace_back();
    args = &p.slots[p.used++];
  }
  ~PooledArgs() {
    args->clear();
    --pool().used;
  }
  PooledArgs(const PooledArgs&) = delete;
  PooledArgs& operator=(const PooledArgs&) = delete;

  struct Pool {
    std::deque<Args> slots;  // a deque: the lists of outer calls stay where they are
    std::size_t used = 0;
  };
  static Pool& pool() {
    static Pool p;
    return p;
  }
  Args* args;
};

// A call node, and every node but the common ones.
[[gnu::noinline]] Value call(const Expr& e);
[[gnu::noinline]] Value evalOperation(const Expr& e);

inline Value eval(const Expr& e) {
  switch (e.op) {
    case Expr::Op::Literal: return e.value;
    case Expr::Op::Omitted: return Value();
    case Expr::Op::Var: return getVar(e.name);
    case Expr::Op::Call:
      // A call without arguments whose procedure is known: straight to it.
      if (e.bareFn && e.procStamp == stamp() &&
          reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0)) >= stackFloor) {
        // Found at this stamp: the entry of the node's own procedure.
        QX_ASSERT(e.kids.empty() && e.proc && e.proc->fn == e.bareFn);
        return e.bareFn(kNoArgs);
      }
      return call(e);
    default: return evalOperation(e);
  }
}

}  // namespace rt
