// Shared tables and the message-table protocol. At VSL level 2 other programs append message
// records to "QX2.DBF"; each pass of the firing loop examines one of them for the active server
// and delivers it through the server's receive vetoes.
#include "framework/messages.h"

#include <algorithm>
#include <string>

#include "framework/groups.h"
#include "framework/matter.h"
#include "framework/procedures.h"
#include "framework/records.h"
#include "framework/state.h"
#include "framework/vetoes.h"
#include "platform/runtime/console.h"
#include "platform/runtime/inplace.h"
#include "platform/runtime/procs.h"
#include "platform/runtime/texts.h"
#include "platform/tables/tables.h"

namespace fw {

namespace {

// The stored value begins with the searched one, texts compared case-blind; other values as the
// prefix match has them. Copies: the two are often fields of records, and the read of either may
// raise (rt::InPlaceRead).
bool caseBlindPrefix(Value stored, Value searched) {
  if (stored.isText() && searched.isText())
    return rt::prefixMatch(rt::upperAZ(stored.text()), rt::upperAZ(searched.text()));
  return rt::prefixMatch(stored, searched);
}

// A veto record whose address is read raising nothing: its three names are texts. Of any other
// the step reading the address holds a copy, for a name's read raises and the handler may change
// QX_VETOS meanwhile (rt::InPlaceRead).
bool addressReadsQuietly(const Value& veto) {
  return holdsText(veto, kVetoCircuit) && holdsText(veto, kVetoBranch) && holdsText(veto, kVetoResistance);
}

std::string textField(const char* name) {
  Value v = tables::getField(name);
  return v.isText() ? v.text() : std::string();
}

// The record's addressee, trimmed and upper-cased, begins with the active server's name.
bool addressedHere(const std::string& addressee) {
  std::string name = textArg(serverField(kSrvName), "QX_CVSER");
  return rt::prefixMatch(rt::upperAZ(rt::trimmed(addressee)), rt::upperAZ(rt::trimmed(name)));
}

bool acceptedHere(const std::string& number) { return isTrue(QX_VSL2ICA({rt::leadingNumber(number)})); }

// Marks the current record deleted under its own lock.
void deleteUnderLock() {
  if (lockSharedRecord()) {
    tables::markDeleted();
    tables::unlock();
  } else {
    rt::consoleLine("Lock Process Failed");
  }
}

// Calls f with each receive veto of the active server, in list order: the vetoes whose name
// equals its receive veto name, both trimmed and case-blind. Everything is read afresh at each
// step, as a veto may change it.
template <typename F>
void forEachReceiveVeto(F f) {
  for (std::size_t i = 1; i <= get(Var::Vetos).size(); ++i) {
    Value veto = get(Var::Vetos)[i];
    Value name = veto[kVetoName];
    Value wanted = serverField(kSrvReceiveVeto);
    if (sameNumber(veto[kVetoServer], get(Var::As)) && name.isText() && wanted.isText() &&
        rt::trimmedCaseBlindMatch(name.text(), wanted.text()))
      f(veto);
  }
}

// Calls the veto with the shared table closed, so that it may open the table for its own sends,
// then opens it again on the record being delivered. False when it cannot be opened again.
bool callWithTableClosed(const Value& veto) {
  long noted = tables::recordNumber();
  std::string address = vetoAddress(veto, "QX_CVSER");
  QX_CVFILE({});
  QX_CALLR({address});
  QX_OVFILE({kMessageTable});
  if (!tables::isOpen()) return false;
  tables::go(noted);
  return true;
}

void deliverRequest(const Value& sender, const Value& type, const Value& eigenvalue) {
  sysmem(kMemSenderName) = sender;
  sysmem(kMemSenderType) = type;
  sysmem(kMemSenderEigenvalue) = eigenvalue;
  serverField(kSrvPendingRequest) = tables::recordNumber();
  forEachReceiveVeto([](const Value& veto) {
    serverField(kSrvRequestKind) = kConnectionRequest;
    std::string address = vetoAddress(veto, "QX_CVSER");
    QX_CVFILE({});
    QX_CALLR({address});
  });
  // The request stays in the table; its acceptance or refusal marks it.
}

// What a value and data share: the connection it came by, the sender as the one to reply to,
// and the receive vetoes. False when the table could not be opened again after a veto.
bool deliverToReceiveVetoes(RequestKind kind, const std::string& sender, const std::string& number) {
  serverField(kSrvCurrentConnection) = rt::leadingNumber(number);
  sysmem(kMemTargets) = rt::newList({sender});
  bool open = true;
  forEachReceiveVeto([&](const Value& veto) {
    if (!open) return;
    serverField(kSrvRequestKind) = kind;
    open = callWithTableClosed(veto);
  });
  return open;
}

void deliverValue(const std::string& sender, const std::string& value, const std::string& number) {
  std::string text = rt::trimmed(value);
  // As the memory transport does, so that a receive veto reads the value on either transport.
  serverField(kSrvValueReceived) = text;
  if (!deliverToReceiveVetoes(kValueRequest, sender, number)) return;
  // The value names the veto to run; with none, nothing runs.
  if (std::size_t pos = lastVetoBeginningWith(get(Var::As), text)) {
    rt::InPlaceRead veto(slot(Var::Vetos), pos, true, addressReadsQuietly);
    if (!callWithTableClosed(*veto)) return;
  }
  deleteUnderLock();
}

void deliverData(const std::string& sender, const std::string& data, const std::string& number) {
  if (!deliverToReceiveVetoes(kDataRequest, sender, number)) return;
  storeDataBlock(rt::trimmed(data));
  deleteUnderLock();
}

void deliverDisconnection(const std::string& number) {
  QX_VSL2DFCA({rt::leadingNumber(number)});
  deleteUnderLock();
}

// The first record of the list that pred accepts, or nothing. pred's reads and comparisons may
// raise: it is given a copy of each record (rt::InPlaceRead).
template <typename Pred>
Value firstRecord(Var list, Pred pred) {
  Value records = get(list);
  for (std::size_t i = 1; i <= records.size(); ++i) {
    rt::InPlaceRead r(records, i, false);
    if (pred(*r)) return records[i];
  }
  return {};
}

// The file of the message table that each server, by its position, polled last: its cursor
// counts the records of that file. A table made anew at the path is another file, whatever it
// holds.
std::vector<tables::FileId>& polledFiles() {
  static std::vector<tables::FileId> files;
  return files;
}
tables::FileId& polledFile(std::size_t server) {
  std::vector<tables::FileId>& files = polledFiles();
  if (files.size() <= server) files.resize(server + 1);
  return files[server];  // 0: no server, whose poll fails on its fields
}

// Nothing new for the active server, told without opening the table: the table unchanged since
// a poll closed it, the file the one the server polled last, the server past its first poll and
// its cursor at the table's end. What the poll's opening and closing of the table leave is left
// then, as when it opens the table and finds nothing new. False, with nothing changed, when only
// opening the table can tell.
bool nothingNewUnopened() {
  tables::FileId file;
  const long count = sharedRecordCountUnopened(kMessageTable, &file);
  if (count < 0) return false;
  const Value* as = slotIfAny(Var::As);
  const std::size_t at = as ? position(*as) : 0;
  const Value* server = at ? peekElement(slotIfAny(Var::Servers), at) : nullptr;
  const Value* firstPoll = peekElement(server, kSrvFirstPoll);
  const Value* cursor = peekElement(server, kSrvPollCursor);
  if (!firstPoll || !cursor || isTrue(*firstPoll) || cursor->number() != static_cast<double>(count) ||
      !(polledFile(at) == file))
    return false;
  leaveAsAfterOpenAndClose();
  return true;
}

}  // namespace

std::string vetoAddress(const Value& veto, const char* operation) {
  return "Circuits\\" + textArg(veto[kVetoCircuit], operation) + "\\" + textArg(veto[kVetoBranch], operation) +
         "\\" + textArg(veto[kVetoResistance], operation);
}

std::string vetoAddressAt(std::size_t pos, const char* operation) {
  rt::InPlaceRead veto(slot(Var::Vetos), pos, true, addressReadsQuietly);
  return vetoAddress(*veto, operation);
}

std::size_t lastVetoBeginningWith(const Value& server, const std::string& name) {
  Value vetoes = get(Var::Vetos);
  std::size_t last = 0;
  for (std::size_t i = 1; i <= vetoes.size(); ++i) {
    const Value& v = vetoes[i];
    if (sameNumber(v[kVetoServer], server) && caseBlindPrefix(v[kVetoName], name)) last = i;
  }
  return last;
}

void storeDataBlock(const Value& data) {
  Value as = get(Var::As);
  Value input = serverField(kSrvInputChannel);
  Value ch = firstRecord(Var::Channels, [&](const Value& c) {
    return sameNumber(c[kChannelServer], as) && caseBlindPrefix(c[kChannelName], input);
  });
  if (ch.isNil()) return;

  // The ids are looked for among the records of every server.
  // An id that is not found is nothing.
  auto idOf = [](const Value& record, std::size_t field) { return record.isNil() ? Value() : record[field]; };
  Value atomId = idOf(
      firstRecord(Var::Atoms, [&](const Value& r) { return caseBlindPrefix(r[kAtomName], ch[kChannelAtom]); }),
      kAtomId);
  Value shellId = idOf(firstRecord(Var::Shells,
                                   [&](const Value& r) {
                                     return sameNumber(r[kShellAtom], atomId) &&
                                            caseBlindPrefix(r[kShellName], ch[kChannelShell]);
                                   }),
                       kShellId);
  Value subshellId = idOf(firstRecord(Var::Subshells,
                                      [&](const Value& r) {
                                        return sameNumber(r[kSubshellAtom], atomId) &&
                                               sameNumber(r[kSubshellShell], shellId) &&
                                               caseBlindPrefix(r[kSubshellName], ch[kChannelSubshell]);
                                      }),
                          kSubshellId);

  Value id = bumpCounter(kSrvElectrons);
  appendRecord(Var::Vars, rt::newList({as, atomId, shellId, subshellId, id, kDataBlock, "DATA_BLOCK", data}),
               "QX_CVSER");
}

Value QX_CVSER(const Args& a) {
  rt::Frame f("QX_CVSER", a);
  if (!atSharedLevel()) return {};
  if (nothingNewUnopened()) return {};
  QX_OVFILE({kMessageTable});
  // An open that the error handler let pass: nothing to read, and the cursor stays.
  if (!tables::isOpen()) {
    QX_CVFILE({});
    return {};
  }
  long count = tables::recordCount();
  // No count (its error raised and let pass): nothing is known of the table, and the cursor stays.
  if (count < 0) {
    QX_CVFILE({});
    return {};
  }
  // Found afresh at each use: a field's read may raise, and the handler may poll for another server.
  const std::size_t server = position(get(Var::As));
  const tables::FileId file = tables::fileId();
  // What the table holds at the first poll is never examined for this server.
  if (isTrue(serverField(kSrvFirstPoll))) {
    serverField(kSrvPollCursor) = count;
    serverField(kSrvFirstPoll) = false;
    polledFile(server) = file;
  }
  double cursor = serverField(kSrvPollCursor).number();
  // Another file than the one polled last, or fewer records than the cursor has passed: the table
  // was made anew since, and what it holds came after this server began to poll. It is examined
  // from record 1.
  if (!(polledFile(server) == file) || count < cursor) {
    cursor = 0;
    serverField(kSrvPollCursor) = cursor;
    polledFile(server) = file;
  }
  if (count == cursor) {
    QX_CVFILE({});
    return {};
  }
  cursor += 1;
  // The last record may be one that another program is still writing: every writer holds the
  // append lock or the whole-table lock until its record is whole and counted, and one that
  // appends a blank record first writes its fields after. While another program writes, the
  // record is looked at again by the next poll. Once nobody does, it is read as it is then: one
  // still blank was left by a program that died while it appended, and is passed over.
  if (cursor == count && tables::othersWriting()) {
    QX_CVFILE({});
    return {};
  }
  serverField(kSrvPollCursor) = cursor;
  // Deleted or not; read when its first field is.
  tables::go(recordNumber(cursor));

  std::string op = textField(kOpCode);
  std::string r1 = textField(kMsgR1), r2 = textField(kMsgR2), r3 = textField(kMsgR3), r4 = textField(kMsgR4);
  if (rt::prefixMatch(op, "1") && addressedHere(r4))
    deliverRequest(r1, r2, r3);
  else if (rt::prefixMatch(op, "2") && addressedHere(r2) && acceptedHere(r4))
    deliverValue(r1, r3, r4);
  else if (rt::prefixMatch(op, "3") && addressedHere(r2) && acceptedHere(r4))
    deliverData(r1, r3, r4);
  else if (rt::prefixMatch(op, "4") && addressedHere(r2) && acceptedHere(r4))
    deliverDisconnection(r4);
  // Anything else is passed over and stays as it is.
  QX_CVFILE({});
  return {};
}

Value QX_VSL2ICA(const Args& a) {
  rt::Frame f("QX_VSL2ICA", a);
  Value accepted = serverField(kSrvAcceptedConnections);
  for (std::size_t i = 1; i <= accepted.size(); ++i)
    if (sameNumber(accepted[i], f.arg(1))) return true;
  return false;
}

Value QX_VSL2DFCA(const Args& a) {
  rt::Frame f("QX_VSL2DFCA", a);
  long noted = tables::recordNumber();
  Value accepted = serverField(kSrvAcceptedConnections);
  if (accepted.isList()) {
    auto& items = accepted.list()->items;
    items.erase(std::remove_if(items.begin(), items.end(), [&](const Value& v) { return sameNumber(v, f.arg(1)); }),
                items.end());
  }
  // The connection's request record.
  tables::go(recordNumber(f.arg(1).number()));
  deleteUnderLock();
  tables::go(noted);
  return {};
}

Value QX_SMSR(const Args& a) {
  rt::Frame f("QX_SMSR", a);
  serverField(kSrvMainResistance) = f.arg(1);
  return {};
}

void addMessageProcedures(std::vector<rt::ProcDef>& table) {
  table.insert(table.end(), {
                                {"QX_CVSER", QX_CVSER},
                                {"QX_VSL2ICA", QX_VSL2ICA},
                                {"QX_VSL2DFCA", QX_VSL2DFCA},
                                {"QX_SMSR", QX_SMSR},
                            });
}

}  // namespace fw
