// Calls by address resolved ahead: what QX_CALLR of an address would call, found once and made
// again for as long as nothing it was found from has moved. A loop that calls the same addresses
// pass after pass (the idle entries) keeps one per address:
//
//   fw::ResolvedCall& r = entry.resolved;               // the loop's own, one per address
//   if (!fw::holds(r)) fw::resolveCall(address, &r);   // for the active server (QX_AS)
//   fw::callResolved(r, {address});                     // is QX_CALLR({address})
//
// A resolved call holds while the call path's stamp (rt::stamp(), platform/runtime/stamp.h)
// reads what it read when the call was resolved, QX_RESISTANCES holds the same list and QX_AS
// the same server. callResolved() checks that and the restore flag itself and takes QX_CALLR's
// own road whenever either fails, so that it always does what QX_CALLR would.
//
// A CallSite puts the three together for one place that calls addresses again and again (an
// idle entry, a main resistance): it keeps the argument list {address} and the resolved call,
// and notes an address that resolves to nothing, so that neither is looked for again while
// nothing has moved.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string_view>

#include "framework/state.h"
#include "platform/runtime/procs.h"
#include "platform/runtime/stamp.h"
#include "platform/runtime/texts.h"
#include "platform/runtime/value.h"

namespace fw {

struct ResolvedCall {
  std::uint64_t stamp = 0;                  // the rt::stamp() it holds for; 0: nothing resolved
  const rt::Value* asSlot = nullptr;        // QX_AS's slot (a public's slot never moves)
  std::uint64_t server = 0;                 // the bits of the active server it was found for
  const rt::Value* registrySlot = nullptr;  // QX_RESISTANCES's slot
  rt::ListPtr registry;  // the list it was found in, held so that no other takes its address unseen
  rt::ProcFn fn = nullptr;  // the procedure QX_CALLR would call,
  rt::Args args;            // with these arguments (the call text's literals)
};

// The bits of a number, compared as they are: another zero or a NaN is just another server.
inline std::uint64_t numberBits(double d) {
  std::uint64_t b;
  std::memcpy(&b, &d, 8);
  return b;
}

// True while c is still what QX_CALLR would call for the active server.
inline bool holds(const ResolvedCall& c) {
  // The type tested apart, so that the list is read only where it is one, without waiting.
  return c.stamp == rt::stamp() && c.asSlot->isNumber() && numberBits(c.asSlot->number()) == c.server &&
         c.registrySlot->isList() && c.registrySlot->list() == c.registry;
}

// Resolves an address without an argument list for the active server, as QX_CALLR({address})
// would find it, when that call would call one procedure with arguments fixed in its call text
// (literals, or none): true, and *out holds. False, *out left resolving nothing, for every other
// address (no entry, an argument list, a call text of another kind or one that does not compile)
// or when QX_AS or QX_RESISTANCES is not what QX_CALLR needs; only QX_CALLR makes those calls.
// Raises nothing and calls nothing.
bool resolveCall(std::string_view address, ResolvedCall* out);

// QX_CALLR(a), a being {address} of the address c was resolved for: in QX_CALLR's frame,
// straight to c's procedure while c holds and no table is to be restored, else QX_CALLR's own
// road. c must stay where it is until the call returns.
rt::Value callResolved(const ResolvedCall& c, const rt::Args& a);

// QX_CALLR({address}) made from one place, again and again: the argument list made once, the
// call resolved once for as long as it holds. Re-entered (a call it makes reaches the same
// place), it changes nothing of what the outer call uses, and takes QX_CALLR's own road where it
// would have to.
class CallSite {
 public:
  CallSite() : args_(1) {}
  CallSite(const CallSite&) = delete;
  CallSite& operator=(const CallSite&) = delete;

  // The address called, nothing before the first.
  const rt::Value& address() const { return args_[0]; }
  // The site calls the text a, or the texts of parts joined.
  bool calls(std::string_view a) const { return args_[0].isText() && rt::sameBytes(args_[0].text(), a); }
  bool calls(std::initializer_list<std::string_view> parts) const;
  // Calls that address from now on; false, nothing changed, while a call of the site runs.
  bool setAddress(const rt::Value& a);
  // QX_CALLR({address()}).
  rt::Value call();
  // QX_CALLR({a}): through the site when it calls a or can be made to.
  rt::Value callAt(const rt::Value& a) {
    if ((a.isText() && calls(a.text())) || setAddress(a)) return call();
    return callElsewhere(a);
  }

 private:
  bool resolve();
  static rt::Value callElsewhere(const rt::Value& a);

  rt::Args args_;
  ResolvedCall resolved_;
  // Resolving found nothing to call straight while these held and the registry was this long: a
  // later entry may be the first for the address.
  ResolvedCall missed_;
  std::size_t missedLength_ = 0;
  int running_ = 0;  // calls of the site under way
};

// The program's table made current again while the firing loop polls (QX_CALLR and QX_GRFUNC
// begin with it).
void restoreProgramTable(const char* operation);

}  // namespace fw
