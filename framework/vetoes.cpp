// Vetoes, channels and connection definitions. Vetoes and channels are defined while QX_FLAG3 is
// 3, connections while it is 4; under any other value every call here does nothing.
#include "framework/vetoes.h"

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

// The kind's trace screen, its name and id read back from the record as stored.
void trace(const std::string& kind, const Value& record, std::size_t nameField) {
  if (!tracing()) return;
  rt::traceScreen(" Creating New " + kind + "...", {{" " + kind + " NAME       : ", traceValue(record[nameField])},
                                                    {" " + kind + " ID         : ", traceValue(record[2])}});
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
  Value id = bumpCounter(kSrvVetos);
  Value r = appendRecord(Var::Vetos, rt::newList({get(Var::As), id, f.arg(1), Value(), Value(), Value(), Value()}),
                         "QX_NEWVETO");
  trace("VETO", r, kVetoName);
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
  Value id = bumpCounter(kSrvChannels);
  Value r = appendRecord(Var::Channels,
                         rt::newList({get(Var::As), id, f.arg(1), Value(), Value(), Value(), Value()}),
                         "QX_NEWCHANNEL");
  trace("CHANNEL", r, kChannelName);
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
  Value id = bumpCounter(kSrvConnections);
  Value r = appendRecord(Var::Connections,
                         rt::newList({get(Var::As), id, f.arg(1), 0, 0, 0, 0, 0, 0, 0, 0, 0, rt::newList()}),
                         "QX_NEWCONNECTION");
  trace("CONNECTION", r, kConnName);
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
