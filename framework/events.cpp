// Server types, networks and system events.
#include "framework/events.h"

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "framework/groups.h"
#include "framework/procedures.h"
#include "framework/state.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/inplace.h"
#include "platform/runtime/procs.h"
#include "platform/runtime/texts.h"

namespace fw {

namespace {

// Fields of a system event entry, a net record and a net member.
constexpr std::size_t kEntryAddress = 1, kEntryType = 2, kEntryNet = 3, kEntryServer = 4;
constexpr std::size_t kNetName = 1, kNetType = 2, kNetMembers = 3;
constexpr std::size_t kMemberName = 1;

// The server types, numbered from 1 in this order; any other type text is type 0.
constexpr const char* kTypeTexts[] = {
    "PROCEDURE", "CLASS", "SLAVE",      "MASTER",     "NETWORK",    "CONNECTION", "DATA",
    "CODE",      "VETO",  "SUPER DATA", "SUPER CODE", "SUPER VETO", "KORVANE",
};
enum ServerType : int {
  kProcedure = 1,
  kClass,
  kSlave,
  kMaster,
  kNetwork,
  kConnection,
  kData,
  kCode,
  kVeto,
  kSuperData,
  kSuperCode,
  kSuperVeto,
  kKorvane,
};

// The handler address of each system event, event 1 first.
constexpr const char* kHandlers[] = {
    "Circuits\\networks_data_events\\Atoms_Events\\atom_open",
    "Circuits\\networks_data_events\\Atoms_Events\\atom_close",
    "Circuits\\networks_data_events\\Shells_Events\\shell_open",
    "Circuits\\networks_data_events\\Shells_Events\\shell_close",
    "Circuits\\networks_data_events\\SubShells_Events\\subshell_open",
    "Circuits\\networks_data_events\\SubShells_Events\\subshell_close",
    "Circuits\\networks_data_events\\SubShells_Events\\electron_add",
    "Circuits\\networks_data_events\\SubShells_Events\\electron_delete",
    "Circuits\\networks_data_events\\SubShells_Events\\electron_read",
    "Circuits\\networks_data_events\\SubShells_Events\\electron_change",
    "Circuits\\networks_data_events\\Vessels_Events\\vessel_open",
    "Circuits\\networks_data_events\\Vessels_Events\\vessel_close",
    "Circuits\\networks_data_events\\Reactions_Events\\Reaction_open",
    "Circuits\\networks_data_events\\Reactions_Events\\Reaction_close",
    "Circuits\\networks_Code_events\\Circuit_Events\\Circuit_Start",
    "Circuits\\networks_Code_events\\Circuit_Events\\Circuit_end",
    "Circuits\\networks_Code_events\\Branch_Events\\Branch_Start",
    "Circuits\\networks_Code_events\\Branch_Events\\Branch_end",
    "Circuits\\networks_Code_events\\Resistances_Events\\Resistance_Start",
    "Circuits\\networks_Code_events\\Resistances_Events\\Resistance_end",
    "Circuits\\networks_veto_events\\Veto_Events\\Veto_request",
    "Circuits\\networks_veto_events\\Veto_Events\\Veto_accepted",
    "Circuits\\networks_veto_events\\Veto_Events\\Veto_refused",
};

// The events each kind of event server registers handlers for.
struct EventGroup {
  int first, last;
};
constexpr EventGroup kDataEvents{1, 14}, kCodeEvents{15, 20}, kVetoEvents{21, 23};

// How names are compared here: trimmed and upper-cased.
std::string nameKey(const Value& v, const char* operation) {
  return rt::upperAZ(rt::trimmed(textArg(v, operation)));
}

// The list held in v, which the operation appends to or removes from.
rt::List* listIn(const Value& v, const char* operation) {
  if (v.isList()) return v.list().get();
  rt::raiseArgument(operation);
  return nullptr;
}

// The entries of system event n ("Bound error" outside 1 to 23).
Value eventEntries(const Value& n) { return get(Var::QxSys)[position(n)]; }

void registerHandlers(EventGroup group) {
  Value type = QX_SERTYPE({});
  for (int n = group.first; n <= group.last; ++n) QX_SYSADD({n, kHandlers[n - 1], type, sysmem(kMemNetName)});
}

// The first net that lists the active server among its members; nothing when none does.
Value netOfActiveServer(const char* operation) {
  std::string server = nameKey(serverField(kSrvName), operation);
  Value nets = get(Var::Nets);
  for (std::size_t i = 1; i <= nets.size(); ++i) {
    Value net = nets[i];
    Value members = net[kNetMembers];
    for (std::size_t j = 1; j <= members.size(); ++j)
      if (nameKey(members[j][kMemberName], operation) == server) return net;
  }
  return {};
}

// A start procedure is named by a plain name: a letter or underscore, then letters, digits and
// underscores; trailing blanks are allowed.
bool isPlainName(const std::string& name) {
  auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (name.empty() || !letter(name[0])) return false;
  for (char c : name)
    if (!letter(c) && !digit(c)) return false;
  return true;
}

void callStartProcedure(const Value& slotValue) {
  std::string text = textArg(slotValue, "QX_SYSWORK");
  std::string name = rt::trimRight(text);
  if (!isPlainName(name)) {
    rt::raiseSyntax(text);
    return;
  }
  rt::callByName(name);
}

// A "NETWORK" server runs the start procedures named beforehand, each once, each with the
// network server active.
void runStartProcedures() {
  for (int n : {kMemDataServerStart, kMemCodeServerStart, kMemVetoServerStart, kMemSuperServerStart}) {
    Value name = sysmem(n);
    if (rt::isEmpty(name)) continue;
    Value noted = get(Var::As);
    callStartProcedure(name);
    set(Var::As, noted);
    sysmem(n) = "";
  }
}

Value setSlot(const char* operation, const Args& a, int n, Value v) {
  rt::Frame f(operation, a);
  sysmem(n) = std::move(v);
  return {};
}

}  // namespace

Value QX_SYSON(const Args& a) { return setSlot("QX_SYSON", a, kMemEventsOn, true); }
Value QX_SYSOFF(const Args& a) { return setSlot("QX_SYSOFF", a, kMemEventsOn, false); }

Value QX_SYSSTATUS(const Args& a) {
  rt::Frame f("QX_SYSSTATUS", a);
  return sysmem(kMemEventsOn);
}

Value QX_SYSADD(const Args& a) {
  rt::Frame f("QX_SYSADD", a);
  // Held until the entry is in: reading QX_AS may raise, and the handler change QX_QXSYS.
  Value entries = eventEntries(f.arg(1));
  if (rt::List* l = listIn(entries, "QX_SYSADD")) l->push(rt::newList({f.arg(2), f.arg(3), f.arg(4), get(Var::As)}));
  return {};
}

Value QX_SYSDEL(const Args& a) {
  rt::Frame f("QX_SYSDEL", a);
  Value entries = eventEntries(f.arg(1));
  rt::List* l = listIn(entries, "QX_SYSDEL");
  if (!l) return {};
  // Every entry is matched before any is removed, so that a comparison that fails removes none.
  // A prefix comparison raises only for values of two kinds, neither of them nothing: an entry
  // is read in place where its address and net and the two looked for are texts or nothing; else
  // it is a copy, whose reads raise as the entry's would (rt::InPlaceRead).
  auto quiet = [](const Value& v) { return v.isText() || v.isNil(); };
  std::vector<Value> kept;
  for (std::size_t i = 1; i <= l->size(); ++i) {
    rt::InPlaceRead e(entries, i, quiet(f.arg(2)) && quiet(f.arg(4)), [&](const Value& r) {
      return r.size() >= kEntryNet && quiet(*r.list()->peek(kEntryAddress)) && quiet(*r.list()->peek(kEntryNet));
    });
    bool matches = rt::prefixMatch((*e)[kEntryAddress], f.arg(2)) && (*e)[kEntryType].identical(f.arg(3)) &&
                   rt::prefixMatch((*e)[kEntryNet], f.arg(4));
    if (!matches) kept.push_back(*e);
  }
  l->items = std::move(kept);
  return {};
}

Value QX_SYSRUN(const Args& a) {
  rt::Frame f("QX_SYSRUN", a);
  Value verdict = true;
  if (!isTrue(sysmem(kMemEventsOn))) return verdict;
  std::string net = nameKey(QX_GETNETNAME({}), "QX_SYSRUN");
  // By position, the length read at every step: a handler may add or remove entries of this event.
  for (std::size_t i = 1; i <= eventEntries(f.arg(1)).size(); ++i) {
    Value entry = eventEntries(f.arg(1))[i];
    if (nameKey(entry[kEntryNet], "QX_SYSRUN") != net) continue;
    Value noted = get(Var::As);
    set(Var::As, entry[kEntryServer]);
    QX_CALLR({entry[kEntryAddress]});
    set(Var::As, noted);
    verdict = sysmem(kMemVerdict);
    sysmem(kMemVerdict) = true;
  }
  return verdict;
}

Value QX_GETNETNAME(const Args& a) {
  rt::Frame f("QX_GETNETNAME", a);
  Value net = netOfActiveServer("QX_GETNETNAME");
  return net.isNil() ? Value("") : net[kNetName];
}

Value QX_GETNETTYPE(const Args& a) {
  rt::Frame f("QX_GETNETTYPE", a);
  Value net = netOfActiveServer("QX_GETNETTYPE");
  return net.isNil() ? Value() : net[kNetType];
}

Value QX_SERTYPE(const Args& a) {
  rt::Frame f("QX_SERTYPE", a);
  std::string type = nameKey(serverField(kSrvType), "QX_SERTYPE");
  for (int n = 1; n <= kKorvane; ++n)
    if (rt::exactMatch(type, kTypeTexts[n - 1])) return n;
  return 0;
}

Value QX_SERNAME(const Args& a) {
  rt::Frame f("QX_SERNAME", a);
  return nameKey(serverField(kSrvName), "QX_SERNAME");
}

Value QX_SEREIGEN(const Args& a) {
  rt::Frame f("QX_SEREIGEN", a);
  return serverField(kSrvEigenvalue);
}

Value QX_SNEWNET(const Args& a) {
  rt::Frame f("QX_SNEWNET", a);
  Value name = QX_SERNAME({});
  Value eigenvalue = QX_SEREIGEN({});
  // Held until the record is in: reading system memory may raise, and the handler change QX_NETS.
  Value held = get(Var::Nets);
  rt::List* nets = listIn(held, "QX_SNEWNET");
  if (!nets) return {};
  nets->push(rt::newList({name, sysmem(kMemNetType), rt::newList({rt::newList({name, kNetwork, eigenvalue})})}));
  sysmem(kMemNetName) = name;
  return {};
}

Value QX_SASER(const Args& a) {
  rt::Frame f("QX_SASER", a);
  Value current = sysmem(kMemNetName);
  if (rt::isEmpty(current)) return {};
  std::string net = nameKey(current, "QX_SASER");
  Value nets = get(Var::Nets);
  for (std::size_t i = 1; i <= nets.size(); ++i) {
    Value record = nets[i];
    if (nameKey(record[kNetName], "QX_SASER") != net) continue;
    if (rt::List* members = listIn(record[kNetMembers], "QX_SASER"))
      members->push(rt::newList({f.arg(1), f.arg(2), f.arg(3)}));
  }
  return {};
}

Value QX_SRDATA(const Args& a) {
  rt::Frame f("QX_SRDATA", a);
  registerHandlers(kDataEvents);
  return {};
}

Value QX_SRCODE(const Args& a) {
  rt::Frame f("QX_SRCODE", a);
  registerHandlers(kCodeEvents);
  return {};
}

Value QX_SRVETO(const Args& a) {
  rt::Frame f("QX_SRVETO", a);
  registerHandlers(kVetoEvents);
  return {};
}

Value QX_SFON(const Args& a) { return setSlot("QX_SFON", a, kMemVerdict, true); }
Value QX_SFOFF(const Args& a) { return setSlot("QX_SFOFF", a, kMemVerdict, false); }

Value QX_SYSWORK(const Args& a) {
  rt::Frame f("QX_SYSWORK", a);
  int type = static_cast<int>(recordNumber(QX_SERTYPE({}).number()));
  switch (type) {
    case kProcedure:
    case kClass:
    case kSlave:
    case kMaster:
      QX_SASER({QX_SERNAME({}), type, QX_SEREIGEN({})});
      return true;
    case kNetwork:
      QX_SNEWNET({});
      runStartProcedures();
      return true;
    // Event servers fire no circuits: they register their handlers and their loop ends.
    case kData:
    case kSuperData:
      QX_SRDATA({});
      return false;
    case kCode:
    case kSuperCode:
      QX_SRCODE({});
      return false;
    case kVeto:
    case kSuperVeto:
      QX_SRVETO({});
      return false;
    case kKorvane:
      QX_SRDATA({});
      QX_SRCODE({});
      QX_SRVETO({});
      return false;
    default:  // "CONNECTION" and the texts of no type
      return true;
  }
}

Value QX_SETDS(const Args& a) { return setSlot("QX_SETDS", a, kMemDataServerStart, rt::argAt(a, 1)); }
Value QX_SETCS(const Args& a) { return setSlot("QX_SETCS", a, kMemCodeServerStart, rt::argAt(a, 1)); }
Value QX_SETVS(const Args& a) { return setSlot("QX_SETVS", a, kMemVetoServerStart, rt::argAt(a, 1)); }
Value QX_SETSS(const Args& a) { return setSlot("QX_SETSS", a, kMemSuperServerStart, rt::argAt(a, 1)); }

void addEventProcedures(std::vector<rt::ProcDef>& table) {
  table.insert(table.end(), {
                                {"QX_SYSON", QX_SYSON},
                                {"QX_SYSOFF", QX_SYSOFF},
                                {"QX_SYSSTATUS", QX_SYSSTATUS},
                                {"QX_SYSADD", QX_SYSADD},
                                {"QX_SYSDEL", QX_SYSDEL},
                                {"QX_SYSRUN", QX_SYSRUN},
                                {"QX_GETNETNAME", QX_GETNETNAME},
                                {"QX_GETNETTYPE", QX_GETNETTYPE},
                                {"QX_SERTYPE", QX_SERTYPE},
                                {"QX_SERNAME", QX_SERNAME},
                                {"QX_SEREIGEN", QX_SEREIGEN},
                                {"QX_SNEWNET", QX_SNEWNET},
                                {"QX_SASER", QX_SASER},
                                {"QX_SRDATA", QX_SRDATA},
                                {"QX_SRCODE", QX_SRCODE},
                                {"QX_SRVETO", QX_SRVETO},
                                {"QX_SFON", QX_SFON},
                                {"QX_SFOFF", QX_SFOFF},
                                {"QX_SYSWORK", QX_SYSWORK},
                                {"QX_SETDS", QX_SETDS},
                                {"QX_SETCS", QX_SETCS},
                                {"QX_SETVS", QX_SETVS},
                                {"QX_SETSS", QX_SETSS},
                            });
}

}  // namespace fw
