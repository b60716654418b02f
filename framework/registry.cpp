// Resistance registry, calls by address and the idle resistances.
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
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

bool wellFormed(const Value& entry) {
  return entry.size() >= kEntryAddress && entry[kEntryAddress].isText();
}

// The first entry of QX_CALLR's lookup: the active server's, address trimmed and case-blind.
// Kept per (server, normalised address) for the registry list it was built from; entries are
// only ever appended, so a grown list is indexed from where the index stopped, and another list
// (a second QX_ON, or generated code assigning one) is indexed anew.
class CallIndex {
 public:
  std::size_t find(const Value& registry, const Value& as, const std::string& address) {
    const rt::ListPtr& list = registry.list();
    if (!list || !as.isNumber()) return 0;
    sync(list);
    auto it = first_.find(Key{as.number(), rt::upperAZ(rt::trimmed(address))});
    if (it == first_.end()) return 0;
    const auto& [pos, indexedAs] = it->second;
    const Value& entry = list->items[pos - 1];
    if (wellFormed(entry) && sameNumber(entry[kEntryServer], as) && entry[kEntryAddress].text() == indexedAs)
      return pos;
    // An entry was changed in place: start again from the list as it stands.
    reset(list);
    sync(list);
    return scan(list, as, address);
  }

  static bool matches(const Value& entry, const Value& as, const std::string& address) {
    return wellFormed(entry) && sameNumber(entry[kEntryServer], as) &&
           rt::trimmedCaseBlindMatch(entry[kEntryAddress].text(), address);
  }

 private:
  struct Key {
    double server;
    std::string address;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& k) const {
      return std::hash<std::string>()(k.address) ^ (std::hash<double>()(k.server) * 31);
    }
  };

  static std::size_t scan(const rt::ListPtr& list, const Value& as, const std::string& address) {
    for (std::size_t i = 1; i <= list->size(); ++i)
      if (matches(list->items[i - 1], as, address)) return i;
    return 0;
  }

  void reset(const rt::ListPtr& list) {
    of_ = list;
    indexed_ = 0;
    first_.clear();
  }

  void sync(const rt::ListPtr& list) {
    bool same = !of_.owner_before(list) && !list.owner_before(of_) && !of_.expired();
    if (!same || list->size() < indexed_) reset(list);
    for (; indexed_ < list->size(); ++indexed_) {
      const Value& e = list->items[indexed_];
      if (!wellFormed(e) || !e[kEntryServer].isNumber()) continue;
      const std::string& address = e[kEntryAddress].text();
      first_.emplace(Key{e[kEntryServer].number(), rt::upperAZ(rt::trimmed(address))},
                     std::make_pair(indexed_ + 1, address));
    }
  }

  std::weak_ptr<rt::List> of_;
  std::size_t indexed_ = 0;
  // The first position, and its address as it was when indexed.
  std::unordered_map<Key, std::pair<std::size_t, std::string>, KeyHash> first_;
};

CallIndex& callIndex() {
  static CallIndex index;
  return index;
}

// While the firing loop polls the shared tables, the resistance it calls runs on the table that
// was current before the poll.
void restoreTable(const char* operation) {
  if (!isTrue(sysmem(kMemRestoreFlag))) return;
  Value alias = sysmem(kMemRestoreAlias);
  if (rt::isEmpty(alias)) return;
  Value record = sysmem(kMemRestoreRecord);
  selectProgramAlias(textArg(alias, operation));
  tables::go(static_cast<long>(record.number()));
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
  Value as = get(Var::As);
  Value registry = get(Var::Resistances);
  for (std::size_t i = 1; i <= registry.size(); ++i) {
    const Value& e = registry[i];
    if (wellFormed(e) && sameNumber(e[kEntryServer], as) && rt::caseBlindMatch(e[kEntryAddress].text(), address))
      return e[kEntryCall];
  }
  return {};
}

Value QX_CALLR(const Args& a) {
  rt::Frame f("QX_CALLR", a);
  restoreTable("QX_CALLR");
  std::string address = textArg(f.arg(1), "QX_CALLR");
  std::string arguments;
  if (auto open = address.find('('); open != std::string::npos) {
    arguments = address.substr(open);
    address.resize(open);
  }
  Value registry = get(Var::Resistances);
  std::size_t winner = callIndex().find(registry, slot(Var::As), address);
  if (!winner) return {};
  std::string text = textArg(registry[winner][kEntryCall], "QX_CALLR");
  if (!arguments.empty()) {
    text.resize(text.size() >= 2 ? text.size() - 2 : 0);
    text += rt::trimRight(arguments);
  }
  return rt::evalText(text);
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
