// Reading a list's element in place, and the one hazard of it.
//
// A run-time error does not unwind: raise() runs the installed handler right where the error
// happens (errors.h), and the handler may run script code, which may change, shrink or replace
// any list. So a reference into a list may dangle after any call that can raise. A step that
// reads an element of a list again and again reads it in place only where nothing it does before
// its last read of it can raise; anywhere else it holds a copy for as long as it runs, and the
// copy raises what the element would have raised, in the same order.
//
// InPlaceRead is where a step makes that choice, and the only place:
//
//   rt::InPlaceRead r(list, i, quiet, [](const Value& e) { return hasWhatTheStepReads(e); });
//   if (!r.inPlace()) return theStepOnItsCopy(*r);
//
// `quiet` is the step's word that nothing it does besides reading the element can raise while it
// still reads it; `fits` says that the element holds all the step reads of it, so that reading
// it raises nothing either. The checking build holds the step to its word: a read in place
// notes the raises so far, and each use of it asserts that none came since (a raise after the
// last use is no harm); a wrong `quiet` stops the first test that raises there, whether or not
// the handler moved the list.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/runtime/check.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/value.h"

namespace rt {

class InPlaceRead {
 public:
  // Element i of list: in place where quiet and fits(element); else a copy, and where the list
  // has no element i, list[i] as a read of it would yield it ("Bound error").
  template <class Fits>
  InPlaceRead(const Value& list, std::size_t i, bool quiet, Fits fits) {
    const Value* e = list.isList() ? list.list()->peek(i) : nullptr;
    if (e && quiet && fits(*e)) {
      at_ = e;
#ifdef QX_CHECKS
      raisesBefore_ = raiseCount;
#endif
      return;
    }
    held_ = e ? *e : list[i];
    at_ = &held_;
  }
  InPlaceRead(const Value& list, std::size_t i, bool quiet)
      : InPlaceRead(list, i, quiet, [](const Value&) { return true; }) {}
  InPlaceRead(const InPlaceRead&) = delete;
  InPlaceRead& operator=(const InPlaceRead&) = delete;

  bool inPlace() const { return at_ != &held_; }
  const Value& operator*() const {
    checkQuiet();
    return *at_;
  }
  const Value* operator->() const {
    checkQuiet();
    return at_;
  }

 private:
  void checkQuiet() const {
#ifdef QX_CHECKS
    QX_ASSERT(!inPlace() || raiseCount == raisesBefore_);
#endif
  }

  const Value* at_;
  Value held_;
#ifdef QX_CHECKS
  std::uint64_t raisesBefore_ = 0;
#endif
};

}  // namespace rt
