// The run-time compiler's evaluator: every operation of the language, and calls.
//
//   opText, position       what an operation is called in its errors; a subscript's position
//   arithmetic, ordering   + - * / % and < <= > >= of two values
//   procedureNamed/Of      a call's procedure, kept beside the stamp it was found at
//   call, evalOperation    the nodes eval() (evaluator.h) leaves to this file
//   knownCall              a call of literals, as the procedure and its arguments
#include "platform/runtime/evaluator.h"

#include <cmath>
#include <cstdint>
#include <string>

#include "platform/runtime/compiler.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/texts.h"

namespace rt {

namespace {

using Op = Expr::Op;

const char* opText(Op op) {
  switch (op) {
    case Op::Neg: return "-";
    case Op::Plus: return "+";
    case Op::Not: return ".NOT.";
    case Op::Add: return "+";
    case Op::Sub: return "-";
    case Op::Mul: return "*";
    case Op::Div: return "/";
    case Op::Mod: return "%";
    case Op::Lt: return "<";
    case Op::Le: return "<=";
    case Op::Gt: return ">";
    case Op::Ge: return ">=";
    case Op::In: return "$";
    case Op::And: return ".AND.";
    case Op::Or: return ".OR.";
    default: return "";
  }
}

// 1-based list position of a subscript; 0 (never a position) for anything unusable.
std::size_t position(const Value& v) {
  if (!v.isNumber()) return 0;
  double d = v.number();
  if (!(d >= 1)) return 0;
  if (d >= 9e18) return SIZE_MAX;
  return static_cast<std::size_t>(d);
}

Value arithmetic(Op op, const Value& l, const Value& r) {
  if (l.isNumber() && r.isNumber()) {
    double a = l.number(), b = r.number();
    switch (op) {
      case Op::Add: return a + b;
      case Op::Sub: return a - b;
      case Op::Mul: return a * b;
      case Op::Div:
        if (b == 0) return raiseZeroDivision("/");
        return a / b;
      case Op::Mod:
        if (b == 0) return raiseZeroDivision("%");
        return std::fmod(a, b);
      default: break;
    }
  }
  if (l.isText() && r.isText()) {
    if (op == Op::Add) return l.text() + r.text();
    if (op == Op::Sub) {
      // The left text's trailing blanks move to the end.
      const std::string& a = l.text();
      std::string out(trimRightView(a));
      std::size_t blanks = a.size() - out.size();
      out += r.text();
      out.append(blanks, ' ');
      return out;
    }
  }
  // Days added to a date: a count beyond any calendar (or NaN) is a wrong argument.
  auto days = [](double d, long* n) {
    if (!(std::fabs(d) < 1e15)) return false;
    *n = static_cast<long>(d);
    return true;
  };
  long n = 0;
  if (l.isDate() && r.isNumber() && (op == Op::Add || op == Op::Sub) && days(r.number(), &n))
    return Date{op == Op::Add ? l.date().day + n : l.date().day - n};
  if (l.isNumber() && r.isDate() && op == Op::Add && days(l.number(), &n)) return Date{r.date().day + n};
  if (l.isDate() && r.isDate() && op == Op::Sub) return static_cast<double>(l.date().day - r.date().day);
  return raiseArgument(opText(op));
}

Value ordering(Op op, const Value& l, const Value& r) {
  int c;
  if (l.isNumber() && r.isNumber()) {
    double a = l.number(), b = r.number();
    c = a < b ? -1 : (a > b ? 1 : 0);
  } else if (l.isText() && r.isText()) {
    c = l.text().compare(r.text());  // bytes compared as unsigned
  } else if (l.isDate() && r.isDate()) {
    c = l.date().day < r.date().day ? -1 : (l.date().day > r.date().day ? 1 : 0);
  } else {
    return raiseArgument(opText(op));
  }
  switch (op) {
    case Op::Lt: return c < 0;
    case Op::Le: return c <= 0;
    case Op::Gt: return c > 0;
    default: return c >= 0;
  }
}

}  // namespace

const ProcDef* procedureLookedUp(const std::string& name) {
  lastNamed.proc = findProcedure(name);
  lastNamed.name = name;
  lastNamed.stamp = stamp();
  return lastNamed.proc;
}

const ProcDef* procedureOf(const Expr& e) {
  std::uint64_t now = stamp();
  if (e.procStamp == now && e.proc) {
    QX_ASSERT(caseBlindMatch(e.proc->name, e.name) && e.bareFn == (e.kids.empty() ? e.proc->fn : nullptr));
    return e.proc;
  }
  e.proc = procedureNamed(e.name);
  e.bareFn = e.proc && e.kids.empty() ? e.proc->fn : nullptr;
  e.procStamp = now;
  return e.proc;
}

[[gnu::noinline]] Value call(const Expr& e) {
  checkStack();
  if (e.kids.empty()) {
    if (!procedureOf(e)) return raiseUndefinedFunction(e.name);
    return e.proc->fn(kNoArgs);
  }
  PooledArgs pooled;
  Args& args = *pooled.args;
  for (const Expr& k : e.kids) {
    if (k.op == Op::Literal)
      args.push_back(k.value);
    else
      args.push_back(eval(k));
  }
  // Found after the arguments ran, as a fresh evaluation finds it.
  if (!procedureOf(e)) return raiseUndefinedFunction(e.name);
  ProcFn fn = e.proc->fn;
  return fn(args);
}

[[gnu::noinline]] Value evalOperation(const Expr& e) {
  switch (e.op) {
    case Op::MakeList: {
      // A new list at every evaluation, as a freshly compiled text would give.
      ListPtr l = newList();
      l->items.reserve(e.kids.size());
      for (const Expr& k : e.kids) l->push(eval(k));
      return l;
    }
    case Op::Index: {
      Value container = eval(e.kids[0]);
      Value pos = eval(e.kids[1]);
      return container[position(pos)];
    }
    case Op::Assign: {
      Value v = eval(e.kids[0]);
      assignVar(e.name, v);
      return v;
    }
    case Op::AssignAt: {
      Value container = eval(e.kids[0]);
      Value pos = eval(e.kids[1]);
      Value v = eval(e.kids[2]);
      container[position(pos)] = v;
      return v;
    }
    case Op::Neg:
    case Op::Plus: {
      Value v = eval(e.kids[0]);
      if (!v.isNumber()) return raiseArgument(opText(e.op));
      return e.op == Op::Neg ? Value(-v.number()) : v;
    }
    case Op::Not: {
      Value v = eval(e.kids[0]);
      if (!v.isLogical()) return raiseArgument(opText(e.op));
      return !v.logical();
    }
    case Op::And:
    case Op::Or: {
      // Short-circuit: the right side runs only when the left does not decide.
      Value l = eval(e.kids[0]);
      if (!l.isLogical()) return raiseArgument(opText(e.op));
      if (l.logical() == (e.op == Op::Or)) return l;
      Value r = eval(e.kids[1]);
      if (!r.isLogical()) return raiseArgument(opText(e.op));
      return r;
    }
    case Op::Add:
    case Op::Sub:
    case Op::Mul:
    case Op::Div:
    case Op::Mod: {
      Value l = eval(e.kids[0]);
      Value r = eval(e.kids[1]);
      return arithmetic(e.op, l, r);
    }
    case Op::Eq:
    case Op::Ne: {
      Value l = eval(e.kids[0]);
      Value r = eval(e.kids[1]);
      bool m = prefixMatch(l, r);
      return e.op == Op::Eq ? m : !m;
    }
    case Op::Exact: {
      Value l = eval(e.kids[0]);
      Value r = eval(e.kids[1]);
      return l.identical(r);
    }
    case Op::Lt:
    case Op::Le:
    case Op::Gt:
    case Op::Ge: {
      Value l = eval(e.kids[0]);
      Value r = eval(e.kids[1]);
      return ordering(e.op, l, r);
    }
    case Op::In: {
      Value l = eval(e.kids[0]);
      Value r = eval(e.kids[1]);
      if (!l.isText() || !r.isText()) return raiseArgument(opText(e.op));
      return r.text().find(l.text()) != std::string::npos;
    }
    // Literals, omitted places, variables and calls are eval()'s own and never come here.
    default: break;
  }
  return Value();
}

ProcFn knownCall(const ExprPtr& e, Args* args) {
  args->clear();
  if (!e || e->op != Op::Call) return nullptr;
  for (const Expr& k : e->kids)
    if (k.op != Op::Literal && k.op != Op::Omitted) return nullptr;
  if (!procedureOf(*e)) return nullptr;
  for (const Expr& k : e->kids) args->push_back(k.op == Op::Literal ? k.value : Value());
  return e->proc->fn;
}

}  // namespace rt
