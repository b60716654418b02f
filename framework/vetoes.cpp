// Vetoes, channels and connection definitions. Vetoes and channels are defined while QX_FLAG3 is
// 3, connections while it is 4; under any other value every call here does nothing.
#include "framework/vetoes.h"

#include <initializer_list>
#include <string>

#include "framework/groups.h"
#include "framework/records.h"
#include "framework/state.h"
#include "platform/runtime/console.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/procs.h"

namespace fw {

namespace {

bool definingVetoes() { return flagIs(Var::Flag3, 3); }
bool definingConnections() { return flagIs(Var::Flag3, 4); }

// Raises the kind's counter, appends {active server, new id, name, defaults...} and shows the
// kind's trace screen, name and id read back from the record as stored. Every kind keeps its
// name in field 3.
void define(Var list, int counter, const Value& name, std::initializer_list<Value> defaults, const std::string& kind,
            const char* operation) {
  Value id = bumpCounter(counter);
  rt::ListPtr record = rt::newList({get(Var::As), id, name});
  for (const Value& v : defaults) record->push(v);
  Value r = appendRecord(list, std::move(record), operation);
  if (!tracing()) return;
  rt::traceScreen(" Creating New " + kind + "...", {{" " + kind + " NAME       : ", traceValue(r[3])},
                                                    {" " + kind + " ID         : ", traceValue(r[2])}});
}

void setCurrentVeto(std::size_t field, const Value& v) { setCurrent(Var::Vetos, kVetoId, kSrvVetos, field, v); }

Value* currentConnection() { return currentRecord(Var::Connections, kConnId, kSrvConnections); }

}  // namespace

void setCurrentChannel(std::size_t field, const Value& v) {
  setCurrent(Var::Channels, kChannelId, kSrvChannels, field, v);
}

Value QX_NEWVETO(const Args& a) {
  rt::Frame f("QX_NEWVETO", a);
  if (!definingVetoes()) return {};
  define(Var::Vetos, kSrvVetos, f.arg(1), {Value(), Value(), Value(), Value()}, "VETO", "QX_NEWVETO");
  return {};
}

Value QX_VTYPE(const Args& a) {
  rt::Frame f("QX_VTYPE", a);
  if (definingVetoes()) setCurrentVeto(kVetoType, f.arg(1));
  return {};
}

Value QX_NEWCHANNEL(const Args& a) {
  rt::Frame f("QX_NEWCHANNEL", a);
  if (!definingVetoes()) return {};
  define(Var::Channels, kSrvChannels, f.arg(1), {Value(), Value(), Value(), Value()}, "CHANNEL", "QX_NEWCHANNEL");
  return {};
}

Value QX_CHTYPE(const Args& a) {
  rt::Frame f("QX_CHTYPE", a);
  if (definingVetoes()) setCurrentChannel(kChannelType, f.arg(1));
  return {};
}

Value QX_NEWCONNECTION(const Args& a) {
  rt::Frame f("QX_NEWCONNECTION", a);
  if (!definingConnections()) return {};
  define(Var::Connections, kSrvConnections, f.arg(1), {0, 0, 0, 0, 0, 0, 0, 0, 0, rt::newList()}, "CONNECTION",
         "QX_NEWCONNECTION");
  return {};
}

Value QX_CONTYPE(const Args& a) {
  rt::Frame f("QX_CONTYPE", a);
  if (!definingConnections()) return {};
  if (Value* r = currentConnection()) (*r)[kConnType] = f.arg(1);
  return {};
}

Value QX_CONSET(const Args& a) {
  rt::Frame f("QX_CONSET", a);
  if (!definingConnections()) return {};
  // A setting number outside 1 to 8 would reach the type or the target list: refused.
  std::size_t n = position(f.arg(2));
  if (n < 1 || n > kConnSettingCount) {
    rt::raiseArgument("QX_CONSET");
    return {};
  }
  if (Value* r = currentConnection()) (*r)[kConnSettings + n] = f.arg(1);
  return {};
}

Value QX_CONSERVER(const Args& a) {
  rt::Frame f("QX_CONSERVER", a);
  if (!definingConnections()) return {};
  Value* r = currentConnection();
  if (!r) return {};
  Value targets = (*r)[kConnTargets];
  if (!targets.isList()) {
    rt::raiseArgument("QX_CONSERVER");
    return {};
  }
  targets.list()->push(f.arg(1));
  return {};
}

void addVetoProcedures(std::vector<rt::ProcDef>& table) {
  table.insert(table.end(), {
                                {"QX_NEWVETO", QX_NEWVETO},
                                {"QX_VTYPE", QX_VTYPE},
                                {"QX_NEWCHANNEL", QX_NEWCHANNEL},
                                {"QX_CHTYPE", QX_CHTYPE},
                                {"QX_NEWCONNECTION", QX_NEWCONNECTION},
                                {"QX_CONTYPE", QX_CONTYPE},
                                {"QX_CONSET", QX_CONSET},
                                {"QX_CONSERVER", QX_CONSERVER},
                            });
}

}  // namespace fw
