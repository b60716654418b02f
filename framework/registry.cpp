// Resistance registry, calls by address and the idle resistances.
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>
#include <utility>

#include "framework/procedures.h"
#include "framework/state.h"
#include "platform/files/files.h"
#include "platform/runtime/compiler.h"
#include "platform/runtime/console.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/procs.h"
#include "platform/runtime/texts.h"
#include "platform/runtime/vars.h"
#include "platform/tables/tables.h"

namespace fw {

namespace {

// Fields of a resistance function entry and of an idle entry.
constexpr std::size_t kEntryServer = 1, kEntryCall = 2, kEntryAddress = 3;
constexpr std::size_t kIdleServer = 1, kIdleAddress = 2;

// Reads that never count as writes of a watched list.
const Value* field(const Value& record, std::size_t n) { return record.isList() ? record.list()->peek(n) : nullptr; }

bool wellFormed(const Value& entry) {
  const Value* address = field(entry, kEntryAddress);
  return address && address->isText();
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The trimmed form of an address, as a view into it.
std::string_view trimmedView(std::string_view s) {
  std::size_t b = 0;
  while (b < s.size() && isSpace(s[b])) ++b;
  std::size_t e = s.size();
  while (e > b && s[e - 1] == ' ') --e;
  return s.substr(b, e - b);
}

// The last n (< 8) bytes of s, as a word of n bytes loaded there would hold them: a whole word
// read ending at the same place and shifted, never a store of a few bytes read back.
std::uint64_t tail(std::string_view s, std::size_t n) {
  if (s.size() >= 8) return rt::loadWord(s.data() + s.size() - 8) >> (8 * (8 - n));
  std::uint64_t w = 0;
  for (std::size_t k = 0; k < n; ++k) w |= std::uint64_t(static_cast<unsigned char>(s[s.size() - n + k])) << (8 * k);
  return w;
}

// Eight bytes at a time, letters a to z upper-cased in place.
std::uint64_t upperWord(std::uint64_t w) {
  constexpr std::uint64_t ones = 0x0101010101010101ull, high = 0x8080808080808080ull;
  std::uint64_t low7 = w & ~high;
  std::uint64_t fromA = low7 + (0x80 - 'a') * ones;      // high bit: byte >= 'a'
  std::uint64_t pastZ = low7 + (0x80 - 'z' - 1) * ones;  // high bit: byte > 'z'
  std::uint64_t lower = fromA & ~pastZ & ~w & high;      // bytes of 128 and more stay
  return w ^ (lower >> 2);
}

std::uint64_t mix(std::uint64_t h, std::uint64_t w) { return (h ^ w) * 0xFF51AFD7ED558CCDull; }

// Of a server number and an address, the address case-blind; never 0.
std::uint64_t entryHash(double server, std::string_view s) {
  if (server == 0) server = 0;  // -0 and 0 are one server
  std::uint64_t bits;
  std::memcpy(&bits, &server, 8);
  std::uint64_t h = mix(0x9E3779B97F4A7C15ull ^ s.size(), bits);
  std::size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) h = mix(h, upperWord(rt::loadWord(s.data() + i)));
  if (i < s.size()) h = mix(h, upperWord(tail(s, s.size() - i)));
  // Every bit into the low ones, which pick the slot.
  h = (h ^ (h >> 33)) * 0xC4CEB9FE1A85EC53ull;
  h ^= h >> 33;
  return h ? h : 1;
}

// a as it is, b already upper-cased.
bool caseBlindEqual(std::string_view a, std::string_view upperB) {
  if (a.size() != upperB.size()) return false;
  std::size_t i = 0;
  for (; i + 8 <= a.size(); i += 8)
    if (upperWord(rt::loadWord(a.data() + i)) != rt::loadWord(upperB.data() + i)) return false;
  if (i < a.size()) return upperWord(tail(a, a.size() - i)) == tail(upperB, a.size() - i);
  return true;
}

// The winner of QX_CALLR's scan, per (server, address trimmed and case-blind), for the registry
// list it was built from. Its lists are watched: any write into the registry list or into an
// entry it has seen makes the index start again from the list as it stands, so it always gives
// the scan's answer; a list that only grew is indexed from where the index stopped. With each
// winner the compiled call text is kept; a rebuild drops it.
class CallIndex {
 public:
  // The key first and what a kept call needs next, so that finding it and calling it touches
  // as little memory as can be.
  struct Winner {
    static constexpr std::size_t kKeyRoom = 36;
    // Found by: the server and the address trimmed and upper-cased, here when it fits, else in
    // longKey.
    double server = 0;
    std::uint32_t length = 0;
    char shortKey[kKeyRoom] = {};
    // When the call text is a call whose arguments are all literals: its procedure, for the
    // module generation, and those arguments.
    rt::ProcFn fn = nullptr;  // set only with the tree
    std::uint64_t fnGeneration = 0;
    rt::Args args;
    rt::ExprPtr call;  // compiled call text, once called without arguments
    std::size_t pos = 0;
    std::string longKey;
    // Once called with arguments: whether the call text is a name and "()", and the name.
    bool plainKnown = false;
    std::string plainName;

    std::string_view address() const {
      return length <= kKeyRoom ? std::string_view(shortKey, length) : std::string_view(longKey);
    }
    void setAddress(const std::string& upper) {
      length = static_cast<std::uint32_t>(upper.size());
      if (upper.size() <= kKeyRoom) std::memcpy(shortKey, upper.data(), upper.size());
      else longKey = upper;
    }
  };

  // The winner for the address asked for last, when `whole` is that address as it was given,
  // without arguments, and the index still holds; else nullptr.
  Winner* again(const Value& registry, const Value& as, std::string_view whole) {
    if (!last_ || registry.list() != of_ || rt::watchedWrites() != writesSeen_ || !as.isNumber()) return nullptr;
    return lastServer_ == as.number() && rt::sameBytes(lastAddress_, whole) ? last_ : nullptr;
  }

  // While a procedure runs on a winner's arguments, the winners a rebuild drops are kept.
  class Running {
   public:
    explicit Running(CallIndex& index) : index_(index) { ++index_.running_; }
    ~Running() {
      if (--index_.running_ == 0) index_.dropped_.clear();
    }
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;

   private:
    CallIndex& index_;
  };

  Winner* find(const Value& registry, const Value& as, std::string_view address) {
    const rt::ListPtr& list = registry.list();
    if (!list || !as.isNumber()) return nullptr;
    if (list != of_ || rt::watchedWrites() != writesSeen_ || list->size() < indexed_) rebuild(list);
    if (list->size() > indexed_) extend();
    if (last_ && lastServer_ == as.number() && rt::sameBytes(lastAddress_, address)) return last_;
    Winner* w = lookUp(as.number(), trimmedView(address));
    if (!w) return nullptr;
    last_ = w;
    lastServer_ = as.number();
    lastAddress_.assign(address);
    return last_;
  }

 private:
  // Open addressing over a power of two, at most half full: a slot holds the high half of the
  // hash and the winner's number plus one (0: empty), so that a miss costs one probe of 8 bytes.
  struct Slot {
    std::uint32_t tag = 0;
    std::uint32_t winner = 0;
  };

  static std::uint32_t tagOf(std::uint64_t h) { return static_cast<std::uint32_t>(h >> 32); }

  Winner* lookUp(double server, std::string_view address) {
    if (slots_.empty()) return nullptr;
    std::uint64_t h = entryHash(server, address);
    std::uint32_t tag = tagOf(h);
    for (std::size_t i = h & mask_;; i = (i + 1) & mask_) {
      const Slot& s = slots_[i];
      if (!s.winner) return nullptr;
      if (s.tag != tag) continue;
      Winner& w = winners_[s.winner - 1];
      // A NaN server is never equal: never found, as in the scan.
      if (w.server == server && caseBlindEqual(address, w.address())) return &w;
    }
  }

  void place(std::uint64_t h, std::uint32_t winner) {
    std::size_t i = h & mask_;
    while (slots_[i].winner) i = (i + 1) & mask_;
    slots_[i] = Slot{tagOf(h), winner};
  }

  void grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(old.empty() ? 64 : old.size() * 2, Slot{});
    mask_ = slots_.size() - 1;
    for (std::size_t i = 0; i < winners_.size(); ++i)
      place(entryHash(winners_[i].server, winners_[i].address()), static_cast<std::uint32_t>(i + 1));
  }

  void rebuild(const rt::ListPtr& list) {
    last_ = nullptr;
    for (Winner& winner : winners_)
      if (winner.call) rt::release(std::move(winner.call));
    if (running_) dropped_.push_back(std::move(winners_));
    winners_.clear();
    slots_.assign(slots_.size(), Slot{});
    of_ = list;
    of_->items.watch(rt::Items::kWatchChanges);
    indexed_ = 0;
    writesSeen_ = rt::watchedWrites();
  }

  void extend() {
    const rt::Items& items = of_->items;
    for (; indexed_ < items.size(); ++indexed_) {
      const Value& e = items[indexed_];
      if (!e.isList()) continue;
      e.list()->items.watch(rt::Items::kWatchAppends);
      const Value* server = field(e, kEntryServer);
      if (!wellFormed(e) || !server->isNumber() || server->number() != server->number()) continue;
      std::string_view address = trimmedView(field(e, kEntryAddress)->text());
      // The first entry for a server and address wins.
      if (lookUp(server->number(), address)) continue;
      Winner& w = winners_.emplace_back();
      w.pos = indexed_ + 1;
      w.server = server->number();
      w.setAddress(rt::upperAZ(std::string(address)));
      if (winners_.size() * 2 > slots_.size()) grow();
      else place(entryHash(w.server, w.address()), static_cast<std::uint32_t>(winners_.size()));
    }
  }

  rt::ListPtr of_;  // held, so that no other list takes its place unseen
  std::size_t indexed_ = 0;
  std::uint64_t writesSeen_ = 0;
  std::deque<Winner> winners_;  // a deque: a winner stays where it is while others are added
  int running_ = 0;
  std::vector<std::deque<Winner>> dropped_;
  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
  Winner* last_ = nullptr;
  double lastServer_ = 0;
  std::string lastAddress_;
};

const Args kNoArguments;

// The winner's kept tree evaluated; its procedure and arguments noted first, once for the
// modules as they stand, for the calls after.
Value evaluateKept(CallIndex::Winner& winner) {
  if (winner.fnGeneration != rt::moduleGeneration()) {
    winner.fn = rt::knownCall(winner.call, &winner.args);
    winner.fnGeneration = rt::moduleGeneration();
  }
  return rt::evaluate(winner.call);
}

[[gnu::always_inline]] inline CallIndex& callIndex() {
  static CallIndex index;
  return index;
}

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

// The system memory list in which the restore flag was read false last, held so that no other
// list takes its address unseen, and the count of its writes then.
struct FlagFalse {
  rt::ListPtr of;
  std::uint64_t writes = 0;
};
FlagFalse flagFalse;

[[gnu::noinline]] void restoreTableRead(const char* operation) {
  const rt::ListPtr& mem = slot(Var::SysMem).list();
  const Value* flag = mem ? mem->peek(kMemRestoreFlag) : nullptr;
  if (flag && flag->isLogical() && !flag->logical()) {
    mem->items.watch(rt::Items::kWatchApart);
    flagFalse.of = mem;
    flagFalse.writes = rt::apartWrites();
    return;
  }
  flagFalse.of.reset();
  restoreTableNow(operation);
}

// The call by address made last, when nothing in its way could have moved since: the restore
// flag read false, the index current, the address's winner a procedure called without
// arguments. While no counted write or module change happened (rt::changes()) and the
// variables hold the same lists, the same address calls the same procedure.
struct ArmedCall {
  // Addresses up to 64 bytes. From 8 to 32 bytes: four words, at 0, 8 and 16 or as far as fits,
  // the last one ending where the address ends, compared all at once.
  static constexpr std::size_t kWords = 8, kShort = 32, kRoom = 64;
  std::uint64_t changes = 0;  // 0: not armed
  rt::ListPtr registry, sysmem;  // held, so that no other list takes their address unseen
  std::uint64_t server = 0;      // the number's bits: another zero or NaN just takes the long road
  rt::ProcFn fn = nullptr;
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

std::uint64_t bitsOf(double d) {
  std::uint64_t b;
  std::memcpy(&b, &d, 8);
  return b;
}
constinit ArmedCall armed;

inline bool holds(const Value* slot, const rt::ListPtr& list) {
  return slot && slot->isList() && slot->list() == list;
}

inline void restoreTable(const char* operation) {
  // The flag is false but while the firing loop polls: still false while the variable holds the
  // same list and nothing was written into it.
  const Value* mem = slotCache[static_cast<int>(Var::SysMem)];
  if (mem && mem->isList() && flagFalse.of && mem->list() == flagFalse.of && rt::apartWrites() == flagFalse.writes)
    return;
  restoreTableRead(operation);
}

std::function<double()>& clock() {
  static std::function<double()> c;
  return c;
}

double now() { return clock() ? clock()() : files::secondsSinceMidnight(); }

// Sets the active server back however the idle call ends.
struct ActiveServerKept {
  Value noted = get(Var::As);
  ~ActiveServerKept() {
    // Never raises: this may run while an error unwinds.
    if (Value* as = rt::findPublic(varName(Var::As))) *as = noted;
  }
};

}  // namespace

void setClock(std::function<double()> c) { clock() = std::move(c); }

Value QX_NEWR(const Args& a) {
  rt::Frame f("QX_NEWR", a);
  Value registry = get(Var::Resistances);
  if (!registry.isList()) return rt::raiseArgument("QX_NEWR");
  registry.list()->push(rt::newList({get(Var::As), f.arg(1), f.arg(2)}));
  if (tracing()) {
    auto shown = [](const Value& v) { return v.isText() ? v.text() : rt::displayForm(v); };
    rt::traceScreen(" Creating New RESISTANCE...", {{" FUNCTION NAME                : ", shown(f.arg(1))},
                                                     {" RESISTANCE ADDRESS           : ", shown(f.arg(2))}});
  }
  return {};
}

Value QX_GRFUNC(const Args& a) {
  rt::Frame f("QX_GRFUNC", a);
  restoreTable("QX_GRFUNC");
  std::string address = textArg(f.arg(1), "QX_GRFUNC");
  const Value& as = slot(Var::As);
  const Value& registry = slot(Var::Resistances);
  for (std::size_t i = 1; i <= registry.size(); ++i) {
    const Value& e = *registry.list()->peek(i);
    if (wellFormed(e) && sameNumber(*field(e, kEntryServer), as) &&
        rt::caseBlindMatch(field(e, kEntryAddress)->text(), address))
      return *field(e, kEntryCall);
  }
  return {};
}

namespace {

// Called as QX_CALLR has just checked the restore flag and the index has just answered.
void arm(const CallIndex::Winner& winner, const Value& registry, const Value& as, std::string_view address) {
  armed.changes = 0;
  const Value* mem = slotCache[static_cast<int>(Var::SysMem)];
  if (address.size() > ArmedCall::kRoom || !flagFalse.of || !holds(mem, flagFalse.of) ||
      rt::apartWrites() != flagFalse.writes)
    return;
  armed.registry = registry.list();
  armed.sysmem = flagFalse.of;
  armed.server = bitsOf(as.number());
  armed.fn = winner.fn;
  armed.setAddress(address);
  armed.changes = rt::changes();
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
  // The tree holds names only: evaluating it again is evaluating the text afresh. The entry is
  // as it was when the tree was made, or the index would have started again.
  if (arguments.empty() && winner->call) {
    // A call of a procedure with literals or nothing is that procedure's call with them.
    if (winner->fn && winner->fnGeneration == rt::moduleGeneration() &&
        reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0)) >= rt::stackFloor) {
      if (winner->args.empty()) {
        arm(*winner, registry, as, address);
        return winner->fn(kNoArguments);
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
  std::size_t keep = arguments.find_last_not_of(' ');
  arguments = arguments.substr(0, keep == std::string_view::npos ? 0 : keep + 1);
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

// The call made last is this call again, with nothing moved since.
inline bool armedFor(const Args& a) {
  if (armed.changes != rt::changes() || a.empty() || !a[0].isText()) return false;
  const Value* as = slotCache[static_cast<int>(Var::As)];
  return armed.sameAddress(a[0].text()) && as && as->isNumber() && bitsOf(as->number()) == armed.server &&
         holds(slotCache[static_cast<int>(Var::Resistances)], armed.registry) &&
         holds(slotCache[static_cast<int>(Var::SysMem)], armed.sysmem);
}

// Apart, so that the short road keeps few registers.
[[gnu::noinline]] Value callPast(const Args& a) {
  restoreTable("QX_CALLR");
  return callLookedUp(rt::argAt(a, 1));
}

}  // namespace

Value QX_CALLR(const Args& a) {
  rt::Frame f("QX_CALLR", a);
  // Straight to its procedure; the stack was checked by the frame, at this same depth.
  if (armedFor(a)) return armed.fn(kNoArguments);
  return callPast(a);
}

Value QX_ADDRES(const Args& a) {
  rt::Frame f("QX_ADDRES", a);
  Value idle = get(Var::Idle);
  if (!idle.isList()) return rt::raiseArgument("QX_ADDRES");
  idle.list()->push(rt::newList({get(Var::As), f.arg(1)}));
  return {};
}

Value QX_DOEVENTS(const Args& a) {
  rt::Frame f("QX_DOEVENTS", a);
  if (get(Var::Idle).size() == 0) return {};
  ActiveServerKept kept;
  // The length is read again before each entry: entries added by an idle resistance run too.
  for (std::size_t i = 1; i <= get(Var::Idle).size(); ++i) {
    Value entry = get(Var::Idle)[i];
    Value server = entry[kIdleServer];
    // The entry's own server's shut-down flag decides. An entry made while no server was active
    // names no server record: reading its flag is out of bounds, and the entry does not run.
    Value servers = get(Var::Servers);
    std::size_t pos = position(server);
    if (!pos || pos > servers.size()) {
      rt::raiseBound("QX_DOEVENTS");
      continue;
    }
    if (isTrue(servers[pos][kSrvShutdown])) continue;
    set(Var::As, server);
    QX_CALLR({entry[kIdleAddress]});
  }
  return {};
}

Value QX_SLEEPT(const Args& a) {
  rt::Frame f("QX_SLEEPT", a);
  double seconds = rt::leadingNumber(textArg(f.arg(1), "QX_SLEEPT"));
  if (seconds <= 0) return {};
  constexpr double kDay = 24 * 60 * 60;
  double start = now();
  for (;;) {
    double elapsed = now() - start;
    // The clock starts again at 0 at midnight.
    if (elapsed < 0) elapsed += kDay;
    if (elapsed >= seconds) break;
    QX_DOEVENTS({});
  }
  return {};
}

}  // namespace fw
