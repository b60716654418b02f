// The resistance registry's procedures (QX_NEWR, QX_GRFUNC) and the idle resistances (QX_ADDRES,
// QX_DOEVENTS, QX_SLEEPT). QX_CALLR, the call by address, is callr.cpp's.
#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "framework/callindex.h"
#include "framework/calls.h"
#include "framework/procedures.h"
#include "framework/state.h"
#include "platform/files/files.h"
#include "platform/runtime/console.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/inplace.h"
#include "platform/runtime/procs.h"
#include "platform/runtime/texts.h"
#include "platform/runtime/vars.h"

namespace fw {

namespace {

// Fields of an idle entry.
constexpr std::size_t kIdleServer = 1, kIdleAddress = 2;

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
    Value* as = slotIfAny(Var::As);
    if (!as) return;
    if (noted.isNumber()) as->setNumber(noted.number());
    else *as = noted;
  }
};

// Each idle entry's calls, by its position in the idle list: the address it called last and its
// resolved call. Kept by position, whatever list QX_IDLE holds: a site checks the address it is
// given against its own at each call. Each site stays where it is while a call it makes reaches
// a later position.
std::vector<std::unique_ptr<CallSite>>& idleCalls() {
  static std::vector<std::unique_ptr<CallSite>> sites;
  return sites;
}

CallSite& idleCall(std::size_t i) {
  std::vector<std::unique_ptr<CallSite>>& sites = idleCalls();
  if (i > sites.size()) [[unlikely]] {
    sites.reserve(std::max(i, 2 * sites.size()));
    while (sites.size() < i) sites.push_back(std::make_unique<CallSite>());
  }
  return *sites[i - 1];
}

// A step of the idle run on its copy of the entry (rt::InPlaceRead), where something is not as a
// well-formed entry has it and reading it raises. The entry's own server's shut-down flag
// decides.
void runIdleEntryCopied(const Value& entry) {
  Value server = entry[kIdleServer];
  // An entry made while no server was active names no server record: reading its flag is out of
  // bounds, and the entry does not run.
  Value servers = get(Var::Servers);
  std::size_t pos = position(server);
  if (!pos || pos > servers.size()) {
    rt::raiseBound("QX_DOEVENTS");
    return;
  }
  if (isTrue(servers[pos][kSrvShutdown])) return;
  set(Var::As, server);
  QX_CALLR({entry[kIdleAddress]});
}

// Step i, i within the list: read in place and called through the entry's call site when all it
// reads is there, so that nothing raises; else on a copy.
void runIdleEntry(std::size_t i) {
  const Value& idle = slot(Var::Idle);
  const Value* server = nullptr;
  const Value* address = nullptr;
  const Value* shutDown = nullptr;
  const Value* servers = slotIfAny(Var::Servers);
  Value* as = slotIfAny(Var::As);
  rt::InPlaceRead entry(idle, i, as != nullptr, [&](const Value& e) {
    server = field(e, kIdleServer);
    address = field(e, kIdleAddress);
    const Value* record = server ? peekElement(servers, position(*server)) : nullptr;
    shutDown = record ? field(*record, kSrvShutdown) : nullptr;
    return address && shutDown;
  });
  if (!entry.inPlace()) return runIdleEntryCopied(*entry);
  if (isTrue(*shutDown)) return;
  as->setNumber(server->number());
  // The address is copied into the call's arguments before anything runs.
  idleCall(i).callAt(*address);
}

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
  restoreProgramTable("QX_GRFUNC");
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

Value QX_ADDRES(const Args& a) {
  rt::Frame f("QX_ADDRES", a);
  Value idle = get(Var::Idle);
  if (!idle.isList()) return rt::raiseArgument("QX_ADDRES");
  idle.list()->push(rt::newList({get(Var::As), f.arg(1)}));
  return {};
}

Value QX_DOEVENTS(const Args& a) {
  rt::Frame f("QX_DOEVENTS", a);
  if (slot(Var::Idle).size() == 0) return {};
  ActiveServerKept kept;
  // The length is read again before each entry: entries added by an idle resistance run too.
  for (std::size_t i = 1; i <= slot(Var::Idle).size(); ++i) runIdleEntry(i);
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
