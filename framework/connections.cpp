// Connections and channels at run time. A sender selects a connection by its address, opens it
// to the connection's targets, sends values and data and closes it; each receiver's receive veto
// learns what arrived, and answers a connection request by accepting or refusing it.
//
// At every VSL level but 2 the targets are servers of this process and their vetoes run at once,
// each with its own server active. At level 2 every send is one message record per target in the
// shared table "QX2.DBF", which the receiving programs poll; once the L3 client is switched on, a
// send may be handed to it instead.
#include "framework/connections.h"

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "framework/elements.h"
#include "framework/groups.h"
#include "framework/messages.h"
#include "framework/procedures.h"
#include "framework/selection.h"
#include "framework/state.h"
#include "framework/vetoes.h"
#include "platform/runtime/console.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/procs.h"
#include "platform/runtime/texts.h"
#include "platform/tables/tables.h"

namespace fw {

namespace {

bool sharedLevel() { return sameNumber(QX_GVSL({}), 2); }

bool l3Switch() { return isTrue(sysmem(kMemL3Switch)); }
bool l3Link() { return isTrue(sysmem(kMemL3Open)); }

// The target list. Anything but a list (the 0 a disconnection leaves) has no elements.
Value targetList() { return sysmem(kMemTargets); }

// Position in QX_SERVERS of the first server whose name passes the test against the target
// name; 0 when none does.
std::size_t findServer(const Value& target, NameTest test, const char* operation) {
  Value servers = get(Var::Servers);
  for (std::size_t i = 1; i <= servers.size(); ++i)
    if (test(servers[i][kSrvName], target, operation)) return i;
  return 0;
}

// The target's receive veto: its last veto whose name begins with its receive veto name; 0 none.
std::size_t receiveVeto(std::size_t server, const char* operation) {
  Value name = get(Var::Servers)[server][kSrvReceiveVeto];
  return lastVetoBeginningWith(static_cast<double>(server), textArg(name, operation));
}

// With the target server active: `write` fills its record, then the veto (a position in
// QX_VETOS, 0 for none) runs. The active server is set back whatever the veto did.
template <typename W>
void runAs(std::size_t server, std::size_t veto, W write, const char* operation) {
  Value noted = get(Var::As);
  set(Var::As, static_cast<double>(server));
  write();
  if (veto) QX_CALLR({vetoAddressAt(veto, operation)});
  set(Var::As, noted);
}

// The first pass of a send in memory: each target found gets the request kind (and the value)
// in its record and its receive veto called.
void deliverToTargets(const Value& targets, NameTest find, RequestKind kind, const Value* value,
                      const char* operation) {
  for (std::size_t i = 1; i <= targets.size(); ++i) {
    Value target = targets[i];
    std::size_t server = findServer(target, find, operation);
    if (!server) continue;
    std::size_t veto = receiveVeto(server, operation);
    runAs(
        server, veto,
        [&] {
          serverField(kSrvRequestKind) = kind;
          if (value) serverField(kSrvValueReceived) = *value;
        },
        operation);
  }
}

struct Field {
  const char* name;
  Value value;
};

// One message record per target, each under the whole-table lock: lock, append, fields in the
// order given, commit, unlock. A target whose lock fails, the whole-table lock or the append
// lock, is skipped; `written` is told the number of each record written.
template <typename Fields, typename Written>
void writeMessages(const Value& targets, Fields fieldsFor, Written written, const char* operation) {
  QX_OVFILE({kMessageTable});
  // An open that the error handler let pass leaves no table to write to.
  if (tables::isOpen()) {
    for (std::size_t i = 1; i <= targets.size(); ++i) {
      Value target = targets[i];
      // A name that is no text cannot go into the record; nothing is appended for it.
      if (!target.isText()) {
        rt::raiseArgument(operation);
        continue;
      }
      // A table that cannot hold the record is told before anything is appended to it.
      std::vector<Field> fields = fieldsFor(target);
      bool fit = true;
      for (const Field& field : fields)
        if (fit && !tables::fits(field.name, field.value)) fit = false;
      if (!fit) continue;
      if (!lockSharedTable()) {
        rt::consoleLine("Lock Process Failed");
        continue;
      }
      bool appendLockRefused = false;
      if (!tables::append(&appendLockRefused)) {
        if (appendLockRefused) rt::consoleLine("Lock Process Failed");
        tables::unlock();
        continue;
      }
      long number = tables::recordNumber();
      for (const Field& field : fields) tables::putField(field.name, field.value);
      // A record whose write failed (and was let pass) is not in the table: nothing to tell.
      const bool committed = tables::commitAll();
      tables::unlock();
      if (committed) written(number);
    }
  }
  QX_CVFILE({});
}

// The sender's fields of a value, data or disconnection record.
Value senderName() { return serverField(kSrvName); }
Value connectionNumberText() { return rt::numberText(serverField(kSrvCurrentConnection).number()); }

// Records a value or data record: op code, sender, target, what is sent, connection, "FALSE".
void writeSends(const Value& targets, const char* opCode, const Value& sent, const char* operation) {
  writeMessages(
      targets,
      [&](const Value& target) {
        return std::vector<Field>{{kOpCode, opCode},
                                  {kMsgR1, senderName()},
                                  {kMsgR2, target},
                                  {kMsgR3, sent},
                                  {kMsgR4, connectionNumberText()},
                                  {kMsgR5, "FALSE"}};
      },
      [](long) {}, operation);
}

// Asks QX_SSAP for one target after the other until one has an access point, which the L3
// client then holds.
bool targetWithAccessPoint(const Value& targets) {
  for (std::size_t i = 1; i <= targets.size(); ++i)
    if (isTrue(rt::callByName("QX_SSAP", {Value(targets[i])}))) return true;
  return false;
}

void pushNumber(int field, long number, const char* operation) {
  Value list = serverField(field);
  if (!list.isList()) {
    rt::raiseArgument(operation);
    return;
  }
  list.list()->push(number);
}

// At the memory transport: the sender's accepted flag, on the first server whose name begins
// with the sender name.
void markSender(bool accepted, const char* operation) {
  // A copy: the name tests may raise, and the handler change system memory (rt::InPlaceRead).
  Value sender = sysmem(kMemSenderName);
  std::size_t server = findServer(sender, caseBlindPrefixName, operation);
  if (server) get(Var::Servers)[server][kSrvAccepted] = accepted;
}

// At level 2: opens the table on the pending request. False, with the table closed again, when
// there is no request to answer (none pending, or none of that number in the table).
bool openPendingRequest() {
  std::size_t pending = position(serverField(kSrvPendingRequest));
  if (!pending) return false;
  QX_OVFILE({kMessageTable});
  if (tables::isOpen()) {
    tables::go(static_cast<long>(pending));
    if (!tables::eof()) return true;
  }
  QX_CVFILE({});
  return false;
}

// Marks the pending request under its record lock; the close that follows writes and unlocks.
void markRequest(const char* mark) {
  if (lockSharedRecord())
    tables::putField(kMsgR5, mark);
  else
    rt::consoleLine("Lock Process Failed");
}

// Field 9 + n of a connection against the n-th argument: begins with it, case-blind. A field
// that was never set (the number 0) matches only an empty argument.
bool addressMatches(const Value& field, const Value& wanted) {
  if (!wanted.isText()) {
    rt::raiseArgument("QX_SCC");
    return false;
  }
  if (!field.isText()) return wanted.text().empty();
  return rt::prefixMatch(rt::upperAZ(field.text()), rt::upperAZ(wanted.text()));
}

}  // namespace

Value QX_SCC(const Args& a) {
  rt::Frame f("QX_SCC", a);
  Value connections = get(Var::Connections);
  for (std::size_t i = 1; i <= connections.size(); ++i) {
    Value c = connections[i];
    if (addressMatches(c[kConnAtom], f.arg(1)) && addressMatches(c[kConnShell], f.arg(2)) &&
        addressMatches(c[kConnSubshell], f.arg(3)) && addressMatches(c[kConnVariable], f.arg(4))) {
      sysmem(kMemConnection) = static_cast<double>(i);
      return true;
    }
  }
  return false;
}

Value QX_CCONNECT(const Args& a) {
  rt::Frame f("QX_CCONNECT", a);
  // No connection selected: there is nothing to open.
  std::size_t selected = position(sysmem(kMemConnection));
  if (!selected) return {};
  // The connection's own list: names added to it later are targets too. Each value is a copy
  // before its slot is reached, which may raise, and the handler change the lists (rt::InPlaceRead).
  sysmem(kMemTargets) = Value(get(Var::Connections)[selected][kConnTargets]);
  sysmem(kMemSenderName) = Value(serverField(kSrvName));
  sysmem(kMemSenderType) = Value(serverField(kSrvType));
  sysmem(kMemSenderEigenvalue) = Value(serverField(kSrvEigenvalue));

  Value targets = targetList();
  if (!sharedLevel()) {
    deliverToTargets(targets, trimmedCaseBlindName, kConnectionRequest, nullptr, "QX_CCONNECT");
    return {};
  }
  if (targets.size() == 0) {
    QX_CVFILE({});
    return {};
  }
  if (l3Link()) {
    rt::callByName("QX_L3CON");
    return {};
  }
  if (l3Switch() && targetWithAccessPoint(targets)) {
    rt::callByName("QX_L3CON");
    sysmem(kMemL3Open) = true;
    return {};
  }
  writeMessages(
      targets,
      [](const Value& target) {
        return std::vector<Field>{{kOpCode, "1"},
                                  {kMsgR1, sysmem(kMemSenderName)},
                                  {kMsgR2, sysmem(kMemSenderType)},
                                  {kMsgR3, sysmem(kMemSenderEigenvalue)},
                                  {kMsgR4, target},
                                  {kMsgR5, "FALSE"}};
      },
      [](long number) {
        serverField(kSrvCurrentConnection) = number;
        pushNumber(kSrvAcceptedConnections, number, "QX_CCONNECT");
      },
      "QX_CCONNECT");
  return {};
}

Value QX_CSV(const Args& a) {
  rt::Frame f("QX_CSV", a);
  if (!isTrue(QX_CONACC({}))) return false;
  Value value = f.arg(1);
  Value targets = targetList();
  if (sharedLevel()) {
    if (targets.size() == 0) {
      QX_CVFILE({});
      return {};
    }
    if (l3Link() ? l3Switch() : l3Switch() && targetWithAccessPoint(targets)) {
      rt::callByName("QX_L3SV", {value});
      return {};
    }
  }
  if (targets.size() == 0) return {};
  // A value is a text: it goes into a text field, or is compared with veto names. Refused before
  // anything is sent.
  if (!value.isText()) {
    rt::raiseArgument("QX_CSV");
    return {};
  }
  if (sharedLevel()) {
    writeSends(targets, "2", value, "QX_CSV");
    return {};
  }
  deliverToTargets(targets, caseBlindPrefixName, kValueRequest, &value, "QX_CSV");
  // A veto may have changed the target list. Each target then runs the veto named after the
  // value; a target without one runs nothing.
  targets = targetList();
  for (std::size_t i = 1; i <= targets.size(); ++i) {
    Value target = targets[i];
    std::size_t server = findServer(target, caseBlindPrefixName, "QX_CSV");
    if (!server) continue;
    if (std::size_t veto = lastVetoBeginningWith(static_cast<double>(server), value.text()))
      runAs(server, veto, [] {}, "QX_CSV");
  }
  return {};
}

Value QX_CSD(const Args& a) {
  rt::Frame f("QX_CSD", a);
  if (!isTrue(QX_CONACC({}))) return false;
  Value data = f.arg(1);
  Value targets = targetList();
  if (sharedLevel()) {
    if (targets.size() == 0) {
      QX_CVFILE({});
      return {};
    }
    if (l3Link() ? l3Switch() : l3Switch() && targetWithAccessPoint(targets)) {
      rt::callByName("QX_L3SD", {data});
      return {};
    }
    // Data in the table is a text field.
    if (!data.isText()) {
      rt::raiseArgument("QX_CSD");
      return {};
    }
    writeSends(targets, "3", data, "QX_CSD");
    return {};
  }
  deliverToTargets(targets, caseBlindPrefixName, kDataRequest, nullptr, "QX_CSD");
  // Stored only now, after every receive veto has run.
  targets = targetList();
  for (std::size_t i = 1; i <= targets.size(); ++i) {
    Value target = targets[i];
    std::size_t server = findServer(target, caseBlindPrefixName, "QX_CSD");
    if (!server) continue;
    Value noted = get(Var::As);
    set(Var::As, static_cast<double>(server));
    storeDataBlock(data);
    set(Var::As, noted);
  }
  return {};
}

Value QX_CDISCONNECT(const Args& a) {
  rt::Frame f("QX_CDISCONNECT", a);
  if (!sharedLevel()) {
    // Only the selection and the targets are forgotten; the accepted flags stay.
    sysmem(kMemConnection) = 0;
    sysmem(kMemTargets) = 0;
    return {};
  }
  Value targets = targetList();
  if (targets.size() == 0) {
    QX_CVFILE({});
    return {};
  }
  if (l3Link()) {
    sysmem(kMemL3Open) = false;
    rt::callByName("QX_L3DIS");
    return {};
  }
  if (l3Switch() && targetWithAccessPoint(targets)) {
    rt::callByName("QX_L3DIS");
    return {};
  }
  writeMessages(
      targets,
      [](const Value& target) {
        return std::vector<Field>{
            {kOpCode, "4"}, {kMsgR1, senderName()}, {kMsgR2, target}, {kMsgR4, connectionNumberText()}};
      },
      [](long) {}, "QX_CDISCONNECT");
  return {};
}

Value QX_ACCCON(const Args& a) {
  rt::Frame f("QX_ACCCON", a);
  if (!sharedLevel()) {
    markSender(true, "QX_ACCCON");
    return {};
  }
  if (!openPendingRequest()) return {};
  long number = tables::recordNumber();
  markRequest("TRUE");
  // Entered whether or not the mark was written.
  pushNumber(kSrvAcceptedConnections, number, "QX_ACCCON");
  serverField(kSrvCurrentConnection) = number;
  // Replies go back to the sender, named as the table holds it.
  sysmem(kMemTargets) = rt::newList({tables::getField(kMsgR1)});
  QX_CVFILE({});
  return {};
}

Value QX_REFCON(const Args& a) {
  rt::Frame f("QX_REFCON", a);
  if (!sharedLevel()) {
    markSender(false, "QX_REFCON");
    return {};
  }
  if (!openPendingRequest()) return {};
  markRequest("FALSE");
  QX_CVFILE({});
  return {};
}

Value QX_CONACC(const Args& a) {
  rt::Frame f("QX_CONACC", a);
  // At level 2 the receiving side tests acceptance.
  if (sharedLevel()) return true;
  return serverField(kSrvAccepted);
}

Value QX_RECVETO(const Args& a) {
  rt::Frame f("QX_RECVETO", a);
  serverField(kSrvReceiveVeto) = f.arg(1);
  return {};
}

Value QX_SENVETO(const Args& a) {
  rt::Frame f("QX_SENVETO", a);
  serverField(kSrvSendVeto) = f.arg(1);
  return {};
}

Value QX_RTCON(const Args& a) {
  rt::Frame f("QX_RTCON", a);
  return sameNumber(serverField(kSrvRequestKind), kConnectionRequest);
}

Value QX_RTSD(const Args& a) {
  rt::Frame f("QX_RTSD", a);
  return sameNumber(serverField(kSrvRequestKind), kDataRequest);
}

Value QX_RTSV(const Args& a) {
  rt::Frame f("QX_RTSV", a);
  return sameNumber(serverField(kSrvRequestKind), kValueRequest);
}

Value QX_RVNAME(const Args& a) {
  rt::Frame f("QX_RVNAME", a);
  return serverField(kSrvValueReceived);
}

Value QX_GSSNAME(const Args& a) {
  rt::Frame f("QX_GSSNAME", a);
  return sysmem(kMemSenderName);
}

Value QX_GSSTYPE(const Args& a) {
  rt::Frame f("QX_GSSTYPE", a);
  return sysmem(kMemSenderType);
}

Value QX_GSSEV(const Args& a) {
  rt::Frame f("QX_GSSEV", a);
  return sysmem(kMemSenderEigenvalue);
}

Value QX_SICH(const Args& a) {
  rt::Frame f("QX_SICH", a);
  serverField(kSrvInputChannel) = f.arg(1);
  return {};
}

Value QX_OPCH(const Args& a) {
  rt::Frame f("QX_OPCH", a);
  Value channels = get(Var::Channels);
  Value as = get(Var::As);
  for (std::size_t i = 1; i <= channels.size(); ++i) {
    Value c = channels[i];
    if (!sameNumber(c[kChannelServer], as) || !caseBlindPrefixName(c[kChannelName], f.arg(1), "QX_OPCH")) continue;
    QX_SELECT({1, c[kChannelAtom]});
    QX_SELECT({2, c[kChannelShell]});
    QX_SELECT({3, c[kChannelSubshell]});
    QX_LOADSUBSHELL({});
    return true;
  }
  return false;
}

Value QX_CLOSECH(const Args& a) {
  rt::Frame f("QX_CLOSECH", a);
  QX_UPLOADSUBSHELL({});
  return {};
}

Value QX_CLEARCH(const Args& a) {
  rt::Frame f("QX_CLEARCH", a);
  QX_DAAE({});
  return {};
}

#define QX_IGNORED(NAME)              \
  Value NAME(const Args& a) {         \
    rt::Frame f(#NAME, a);            \
    return {};                        \
  }
QX_IGNORED(QX_SIC)
QX_IGNORED(QX_CBT)
QX_IGNORED(QX_CET)
QX_IGNORED(QX_CSIC)
QX_IGNORED(QX_CSOC)
QX_IGNORED(QX_CCPF)
QX_IGNORED(QX_CCGF)
QX_IGNORED(QX_GVDEC)
#undef QX_IGNORED

void addConnectionProcedures(std::vector<rt::ProcDef>& table) {
  table.insert(table.end(), {
                                {"QX_SCC", QX_SCC},
                                {"QX_CCONNECT", QX_CCONNECT},
                                {"QX_CSV", QX_CSV},
                                {"QX_CSD", QX_CSD},
                                {"QX_CDISCONNECT", QX_CDISCONNECT},
                                {"QX_ACCCON", QX_ACCCON},
                                {"QX_REFCON", QX_REFCON},
                                {"QX_CONACC", QX_CONACC},
                                {"QX_RECVETO", QX_RECVETO},
                                {"QX_SENVETO", QX_SENVETO},
                                {"QX_RTCON", QX_RTCON},
                                {"QX_RTSD", QX_RTSD},
                                {"QX_RTSV", QX_RTSV},
                                {"QX_RVNAME", QX_RVNAME},
                                {"QX_GSSNAME", QX_GSSNAME},
                                {"QX_GSSTYPE", QX_GSSTYPE},
                                {"QX_GSSEV", QX_GSSEV},
                                {"QX_SICH", QX_SICH},
                                {"QX_OPCH", QX_OPCH},
                                {"QX_CLOSECH", QX_CLOSECH},
                                {"QX_CLEARCH", QX_CLEARCH},
                                {"QX_SIC", QX_SIC},
                                {"QX_CBT", QX_CBT},
                                {"QX_CET", QX_CET},
                                {"QX_CSIC", QX_CSIC},
                                {"QX_CSOC", QX_CSOC},
                                {"QX_CCPF", QX_CCPF},
                                {"QX_CCGF", QX_CCGF},
                                {"QX_GVDEC", QX_GVDEC},
                            });
}

}  // namespace fw
