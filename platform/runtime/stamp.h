// The call path's one validity stamp, and the whole invariant of its caches.
//
// stamp() moves whenever something that any cache of the call path was built from may have
// changed:
//   - a module registered, or the modules forgotten (procs.cpp);
//   - any write into a watched list: every access that can change or remove an element of a
//     list watched for changes, and every append too where it is watched for appends; on a list
//     watched for its shape, whatever can move its elements or change their number (Items,
//     value.h). Which lists are watched is said below.
// A cache keeps the stamp it was built at and is trusted only while stamp() still reads the
// same. Nothing else moves it: the system memory (QX_SYSMEM), written all the time, is watched
// for its shape only, so that its writes never drop the call index.
//
// Where a cache can check cheaply that what it trusts is still so (the procedure it holds is the
// one of its name, the indexed part no longer than the list, a call site unchanged while its call
// runs), it does so with QX_ASSERT (check.h) as it trusts it.
//
// Every cache of the call path, and exactly what makes it stale:
//
// Run time (platform/runtime)
//   1. A call node's procedure and, without arguments, its entry (Expr::proc, Expr::bareFn;
//      expr.h): the stamp.
//   2. The procedure of the name looked up last (lastNamed; evaluator.h): the stamp.
//   3. The tree evaluated last by text, plain calls by a hash of their text, other texts by their
//      text (textcache.cpp): never stale, for a tree holds names, never what they name (1 is
//      the only thing a tree keeps of what a name meant). A tree given up while it is being
//      evaluated lives until the evaluation ends (pins).
// Framework (framework/)
//   4. The slot of each framework variable (slotCache; state.h): never stale, for a public's slot
//      keeps its address for good; one that reads as nothing is looked up again.
//   5. The call index of QX_CALLR (CallIndex; callindex.h): the first entry for each server and
//      address of the QX_RESISTANCES list. Stale at the stamp, or when QX_RESISTANCES holds
//      another list, or when the list is shorter than the part indexed; a list that only grew
//      is indexed on from where it stopped. The index watches the registry list for changes and
//      each entry it reads for changes and appends, so that every write into them moves the
//      stamp. Held with each winner, and dropped with it: the address asked for last, the compiled
//      call text, whether it is a plain NAME() and its name.
//   6. A winner's procedure and literal arguments (Winner::fn, ::args; callindex.h): the stamp.
//   7. A resolved call (ResolvedCall; framework/calls.h), and QX_CALLR's call made last, which is
//      one (ArmedCall; callr.cpp): the stamp, another list in QX_RESISTANCES, another active
//      server (QX_AS). It is made only while the restore flag (system memory slot 42) reads false,
//      and that is read afresh at every call: the call made last watches the QX_SYSMEM list for
//      its shape and keeps where the flag is in it, and reads it there while QX_SYSMEM holds that
//      list; the stamp says the flag has not moved.
//   8. A call site's resolved call (CallSite; framework/calls.h), made and kept as 7 is, with the
//      argument list {address}; and its note that the address resolved to nothing it can call
//      straight: stale as 7 is, or once QX_RESISTANCES has grown (a later entry may be the first
//      for the address). While that note stands the site takes QX_CALLR's own road, which finds
//      the same answer. While a call of the site is under way nothing of it is changed: a call
//      that reaches the site again takes QX_CALLR's road where it would have to change it.
//   9. The call sites themselves: the idle run's, one per position in QX_IDLE (registry.cpp), and
//      the firing loop's, one per run for the server main resistance, for the circuit main
//      resistance and for each position in QX_RES (firing.cpp): never stale, for each compares
//      the address it is to call with its own at every call and takes the new one (then resolved
//      anew) where they differ.
#pragma once

#include <cstdint>

namespace rt {

inline std::uint64_t stampCount = 1;

// The stamp as it stands; never 0, so that 0 can mean "built at no stamp".
inline std::uint64_t stamp() { return stampCount; }
inline void moveStamp() { ++stampCount; }

}  // namespace rt
