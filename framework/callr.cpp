// QX_CALLR and its shortcuts: the roads a call by address takes, shortest first, each of them
// doing exactly what the long one does. What each shortcut keeps, and what makes it stale, is
// listed in platform/runtime/stamp.h.
//
//   restore flag       a table to restore first while the firing loop polls; read in place
//   armed              the call made last, a ResolvedCall (calls.h) with its address
//   callLookedUp()     the call index (callindex.h) and the winner's kept call
//   resolveCall() ...  resolved calls for a loop that keeps them (calls.h)
//   CallSite           a resolved call kept with its argument list, for one calling place
//   QX_CALLR           the armed call, else the rest
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "framework/callindex.h"
#include "framework/calls.h"
#include "framework/procedures.h"
#include "framework/state.h"
#include "platform/runtime/check.h"
#include "platform/runtime/compiler.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/procs.h"
#include "platform/runtime/texts.h"
#include "platform/tables/tables.h"

namespace fw {

namespace {

// ---------------------------------------------------------------------------------------------
// The restore flag

// While the firing loop polls the shared tables, the resistance it calls runs on the table that
// was current before the poll.
[[gnu::noinline]] void restoreTableNow(const char* operation) {
  if (!isTrue(sysmem(kMemRestoreFlag))) return;
  Value alias = sysmem(kMemRestoreAlias);
  if (rt::isEmpty(alias)) return;
  Value record = sysmem(kMemRestoreRecord);
  selectProgramAlias(textArg(alias, operation));
  tables::go(recordNumber(record.number()));
}

// The flag reads false: read where the variable's slot is known, raising nothing.
inline bool restoreFlagFalse() {
  const Value* mem = slotCache[static_cast<int>(Var::SysMem)];
  if (!mem || !mem->isList()) return false;
  const Value* flag = mem->list()->peek(kMemRestoreFlag);
  return flag && flag->isLogical() && !flag->logical();
}

[[gnu::noinline]] void restoreTableRead(const char* operation) {
  const rt::ListPtr& mem = slot(Var::SysMem).list();
  const Value* flag = mem ? mem->peek(kMemRestoreFlag) : nullptr;
  if (flag && flag->isLogical() && !flag->logical()) return;
  restoreTableNow(operation);
}

inline void restoreTable(const char* operation) {
  if (!restoreFlagFalse()) restoreTableRead(operation);
}

// ---------------------------------------------------------------------------------------------
// The call made last

// The call by address made last, when it was a winner's procedure called without arguments and
// no table was to be restored: the same address calls the same procedure while the call holds
// (calls.h) and the restore flag still reads false.
struct ArmedCall {
  // Addresses up to 64 bytes. From 8 to 32 bytes: four words, at 0, 8 and 16 or as far as fits,
  // the last one ending where the address ends, compared all at once.
  static constexpr std::size_t kWords = 8, kShort = 32, kRoom = 64;
  ResolvedCall call;  // its stamp 0: not armed
  // QX_SYSMEM's slot, the list it held, watched for its shape, and where the restore flag is in
  // it: while the stamp stands the flag is where it was, and it is read there while the slot is
  // checked, the one read not waiting for the other.
  const Value* memSlot = nullptr;
  rt::ListPtr mem;
  const Value* flag = nullptr;
  std::size_t length = 0;
  std::size_t at[4] = {};
  std::uint64_t words[4] = {};
  char text[kRoom] = {};

  void setAddress(std::string_view a) {
    length = a.size();
    std::memcpy(text, a.data(), a.size());
    if (a.size() < kWords) return;
    for (std::size_t k = 0; k < 4; ++k) {
      at[k] = 8 * k < a.size() - 8 ? 8 * k : a.size() - 8;
      words[k] = rt::loadWord(a.data() + at[k]);
    }
  }

  bool sameAddress(const std::string& s) const {
    std::size_t n = s.size();
    if (n != length) return false;
    const char* p = s.data();
    if (n < kWords || n > kShort) return std::memcmp(p, text, n) == 0;
    using rt::loadWord;
    return ((loadWord(p) ^ words[0]) | (loadWord(p + at[1]) ^ words[1]) | (loadWord(p + at[2]) ^ words[2]) |
            (loadWord(p + at[3]) ^ words[3])) == 0;
  }
};

constinit ArmedCall armed;

// The call made last is this call again, with nothing moved since and the flag still false.
inline bool armedFor(const Args& a) {
  if (armed.call.stamp != rt::stamp() || a.empty() || !a[0].isText()) return false;
  if (!armed.sameAddress(a[0].text()) || !holds(armed.call)) return false;
  if (!armed.memSlot->isList() || armed.memSlot->list() != armed.mem) return false;
  return armed.flag->isLogical() && !armed.flag->logical();
}

// ---------------------------------------------------------------------------------------------
// The call index and the winners' kept calls

[[gnu::always_inline]] inline CallIndex& callIndex() {
  static CallIndex index;
  return index;
}

// A winner of a call of literals or none, as a resolved call; false for any other. The registry
// and the active server are the variables' own slots.
bool resolved(CallIndex::Winner& winner, const Value& registry, const Value& as, ResolvedCall* out) {
  // Not a scratch value standing in for a variable that does not exist.
  if (&as != slotCache[static_cast<int>(Var::As)] || &registry != slotCache[static_cast<int>(Var::Resistances)])
    return false;
  if (!winner.call) return false;
  winner.noteKnownCall();
  if (!winner.fn) return false;
  out->asSlot = &as;
  out->server = numberBits(as.number());
  out->registrySlot = &registry;
  out->registry = registry.list();
  out->fn = winner.fn;
  out->args = winner.args;
  out->stamp = rt::stamp();
  return true;
}

// The winner's kept tree evaluated; its procedure and arguments noted first, once for the stamp
// as it stands, for the calls after.
Value evaluateKept(CallIndex::Winner& winner) {
  winner.noteKnownCall();
  return rt::evaluate(winner.call);
}

// Called as QX_CALLR has just checked the restore flag and the index has just answered.
void arm(CallIndex::Winner& winner, const Value& registry, const Value& as, std::string_view address) {
  armed.call.stamp = 0;
  if (address.size() > ArmedCall::kRoom || !restoreFlagFalse()) return;
  armed.setAddress(address);
  armed.memSlot = slotCache[static_cast<int>(Var::SysMem)];
  armed.mem = armed.memSlot->list();
  armed.mem->items.watch(rt::Items::kWatchShape);
  armed.flag = armed.mem->peek(kMemRestoreFlag);
  resolved(winner, registry, as, &armed.call);
}

// QX_CALLR past its shortest road; its frame is the caller's.
[[gnu::noinline]] Value callLookedUp(const Value& arg) {
  if (!arg.isText()) rt::raiseArgument("QX_CALLR");
  std::string_view address = arg.text();
  std::string_view arguments;
  CallIndex& index = callIndex();
  const Value& registry = slot(Var::Resistances);
  const Value& as = slot(Var::As);
  // The same address as the call before, with no arguments: nothing to split, trim or look up.
  CallIndex::Winner* winner = index.again(registry, as, address);
  if (!winner) {
    if (std::size_t open = address.find('('); open != std::string_view::npos) {
      arguments = address.substr(open);
      address = address.substr(0, open);
    }
    winner = index.find(registry, as, address);
    if (!winner) return {};
  }
  QX_ASSERT(winner->pos >= 1 && winner->pos <= registry.size());
  // The tree holds names only: evaluating it again is evaluating the text afresh. The entry is
  // as it was when the tree was made, or the index would have started again.
  if (arguments.empty() && winner->call) {
    // A call of a procedure with literals or nothing is that procedure's call with them.
    if (winner->fn && winner->fnStamp == rt::stamp() &&
        reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0)) >= rt::stackFloor) {
      QX_ASSERT(winner->call);  // fn is found only with the tree
      if (winner->args.empty()) {
        arm(*winner, registry, as, address);
        return winner->fn(rt::kNoArgs);
      }
      CallIndex::Running running(index);
      return winner->fn(winner->args);
    }
    return evaluateKept(*winner);
  }
  const Value& call = *registry.list()->peek(winner->pos);
  const Value& callText = *field(call, kEntryCall);
  if (!callText.isText()) return rt::raiseArgument("QX_CALLR");
  if (arguments.empty()) {
    if (!winner->call) {
      Value failed;
      rt::ExprPtr e = rt::compile(callText.text(), &failed);
      if (!e) return failed;
      winner->call = std::move(e);
    }
    return evaluateKept(*winner);
  }
  arguments = rt::trimRightView(arguments);
  if (!winner->plainKnown) {
    winner->plainName = rt::plainCallName(callText.text());
    winner->plainKnown = true;
  }
  // NAME() called with (args): the call NAME(args), its name already read.
  if (!winner->plainName.empty()) return rt::evalCallWith(winner->plainName, callText.text(), arguments);
  std::string text = callText.text();
  text.resize(text.size() >= 2 ? text.size() - 2 : 0);
  text.append(arguments);
  return rt::evalFresh(text);
}

// Apart, so that the short road keeps few registers.
[[gnu::noinline]] Value callPast(const Args& a) {
  restoreTable("QX_CALLR");
  return callLookedUp(rt::argAt(a, 1));
}

}  // namespace

void restoreProgramTable(const char* operation) { restoreTable(operation); }

bool resolveCall(std::string_view address, ResolvedCall* out) {
  out->stamp = 0;
  if (address.find('(') != std::string_view::npos) return false;
  const Value* registry = slotIfAny(Var::Resistances);
  const Value* as = slotIfAny(Var::As);
  if (!registry || !registry->isList() || !as || !as->isNumber()) return false;
  CallIndex::Winner* winner = callIndex().find(*registry, *as, address);
  if (!winner) return false;
  if (!winner->call) {
    const Value* callText = field(*registry->list()->peek(winner->pos), kEntryCall);
    if (!callText || !callText->isText()) return false;
    winner->call = rt::compileQuietly(callText->text());
  }
  return resolved(*winner, *registry, *as, out);
}

Value callResolved(const ResolvedCall& c, const Args& a) {
  rt::Frame f("QX_CALLR", a);
  if (holds(c) && restoreFlagFalse()) {
    QX_ASSERT(c.fn);
    return c.fn(c.args);
  }
  return callPast(a);
}

bool CallSite::calls(std::initializer_list<std::string_view> parts) const {
  if (!args_[0].isText()) return false;
  std::string_view text = args_[0].text();
  std::size_t length = 0;
  for (std::string_view p : parts) length += p.size();
  if (length != text.size()) return false;
  for (std::string_view p : parts) {
    if (!rt::sameBytes(text.substr(0, p.size()), p)) return false;
    text.remove_prefix(p.size());
  }
  return true;
}

bool CallSite::setAddress(const Value& a) {
  if (running_) return false;
  args_[0] = a;
  resolved_.stamp = 0;
  missed_.stamp = 0;
  return true;
}

bool CallSite::resolve() {
  // Only where no outer call of the site uses what it holds.
  QX_ASSERT(running_ == 1);
  if (holds(missed_) && missed_.registry->size() == missedLength_) return false;
  if (args_[0].isText() && resolveCall(args_[0].text(), &resolved_)) return true;
  // Noted where QX_CALLR could find an entry at all.
  missed_.stamp = 0;
  const Value* registry = slotIfAny(Var::Resistances);
  const Value* as = slotIfAny(Var::As);
  if (!registry || !registry->isList() || !as || !as->isNumber()) return false;
  missed_.asSlot = as;
  missed_.server = numberBits(as->number());
  missed_.registrySlot = registry;
  missed_.registry = registry->list();
  missed_.stamp = rt::stamp();
  missedLength_ = registry->list()->size();
  return false;
}

namespace {

struct Under {
  explicit Under(int& n) : n_(n) { ++n_; }
  ~Under() {
    QX_ASSERT(n_ > 0);
    --n_;
  }
  Under(const Under&) = delete;
  Under& operator=(const Under&) = delete;
  int& n_;
};

}  // namespace

Value CallSite::call() {
  rt::Frame f("QX_CALLR", args_);
  Under running(running_);
  // Resolved again only where no outer call of the site uses what it holds.
  bool straight = (holds(resolved_) || (running_ == 1 && resolve())) && restoreFlagFalse();
#ifdef QX_CHECKS
  // Nothing of the site changes while the call runs, whatever calls it makes.
  struct Unchanged {
    const CallSite& site;
    Value address = site.args_[0];
    std::size_t arguments = site.args_.size();
    std::uint64_t stamp = site.resolved_.stamp, missed = site.missed_.stamp;
    rt::ProcFn fn = site.resolved_.fn;
    ~Unchanged() {
      QX_ASSERT(site.args_.size() == arguments && site.args_[0].identical(address));
      QX_ASSERT(site.resolved_.stamp == stamp && site.resolved_.fn == fn && site.missed_.stamp == missed);
    }
  } unchanged{*this};
#endif
  if (straight) return resolved_.fn(resolved_.args);
  return callPast(args_);
}

Value CallSite::callElsewhere(const Value& a) { return QX_CALLR({a}); }

Value QX_CALLR(const Args& a) {
  rt::Frame f("QX_CALLR", a);
  // Straight to its procedure; the stack was checked by the frame, at this same depth.
  if (armedFor(a)) {
    // While the stamp stands QX_SYSMEM's list has kept its shape: the flag is where it was.
    QX_ASSERT(armed.call.fn && armed.flag == armed.mem->peek(kMemRestoreFlag));
    return armed.call.fn(rt::kNoArgs);
  }
  return callPast(a);
}

}  // namespace fw
