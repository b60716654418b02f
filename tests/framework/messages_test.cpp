/*
 * Tests QX_CVSER, the server's poll over the shared message table. The MessageTable fixture
 * defines vetoes, names the receive veto, accepts connection numbers and sends records from
 * OtherProgram processes. Op code 1 is a connection request, 2 a value, 3 a data block and 4 a
 * disconnection. The first poll only sets the server's cursor to the last record; each later poll
 * examines new records once. It calls the matching receive vetoes, and for a value also the veto
 * the value names, then marks the record deleted. Records addressed elsewhere stay, and the table
 * must be closed again after every poll.
 */
#include <cstdlib>
#include <string>
#include <vector>

#include "framework/matter.h"
#include "framework/messages.h"
#include "tests/framework/messagetable.h"
#include "tests/tables/faults.h"
#include "tests/tables/helpers.h"

namespace fwtest {
namespace {

using Strings = std::vector<std::string>;

// Adds helpers that read the active server's poll state and build an input channel's matter.
class Messages : public MessageTable {
 protected:
  // Polls once for the server so that what follows is new to it.
  void firstPoll() {
    fw::QX_CVSER({});
    // Confirms the first poll has happened; otherwise the records each test sends next would only
    // move the cursor.
    ASSERT_FALSE(fw::isTrue(fw::serverField(fw::kSrvFirstPoll)));
  }
  // The number of the last record the poll examined for the active server.
  static double cursor() { return fw::serverField(fw::kSrvPollCursor).number(); }
  // Copies the server's 1-based accepted-connection list into doubles, so tests can compare it
  // with a std::vector.
  static std::vector<double> accepted() {
    std::vector<double> out;
    Value l = fw::serverField(fw::kSrvAcceptedConnections);
    for (std::size_t i = 1; i <= l.size(); ++i) out.push_back(l[i].number());
    return out;
  }
  // The matter of the input channel "IN": atom DATA, shell K, subshell S in the active server.
  static void inputChannel() {
    // Makes the matter records under FLAG 1, then opens channel IN under FLAG 4 and FLAG3 3. The
    // second DATA, K and S calls only name the channel. FLAG3 ends at 0 so later calls no longer
    // write into it, while FLAG is left at 4.
    fw::set(fw::Var::Flag, 1);
    fw::set(fw::Var::Flag2, 1);
    fw::QX_NEWATOM({"DATA"});
    fw::QX_NEWSHELL({"K"});
    fw::QX_NEWSUBSHELL({"S"});
    fw::set(fw::Var::Flag, 4);
    fw::set(fw::Var::Flag3, 3);
    fw::QX_NEWCHANNEL({"IN"});
    fw::QX_NEWATOM({"DATA"});
    fw::QX_NEWSHELL({"K"});
    fw::QX_NEWSUBSHELL({"S"});
    fw::set(fw::Var::Flag3, 0);
  }
};

// At any level other than the fixture's, the poll returns at once: the selected area is not
// changed, the table is not opened, and the first-poll flag and the cursor stay as they were.
TEST_F(Messages, AtOtherLevelsThePollTouchesNothing) {
  OtherProgram& sender = program();
  send(sender, "2", "Sender", "Server1", "PING", number(5));
  for (const char* level : {"1", "abc", "4"}) {
    SCOPED_TRACE(level);
    fw::QX_SVSL({level});
    // Area 3 is selected beforehand so that the test can see the poll leaves the selection alone.
    tables::selectArea(3);
    fw::QX_CVSER({});
    EXPECT_EQ(tables::currentArea(), 3);
    EXPECT_FALSE(fw::isTrue(sysmem(fw::kMemSharedOpen)));
    EXPECT_TRUE(fw::isTrue(fw::serverField(fw::kSrvFirstPoll)));
    EXPECT_EQ(cursor(), 0);
  }
}

// The first poll moves the cursor to record 2 without calling a veto or marking anything, and a
// poll with no new record does nothing. Record 3 is then delivered to R and marked, exactly once.
TEST_F(Messages, FirstPollExaminesNothingAndThenEachNewRecordOnce) {
  veto("RECV", "R");
  receiveVeto("RECV");
  accept(5);
  OtherProgram& sender = program();
  send(sender, "2", "Sender", "Server1", "PING", number(5));
  send(sender, "3", "Sender", "Server1", "DATA", number(5));

  fw::QX_CVSER({});
  EXPECT_TRUE(vetoCalls().empty());
  EXPECT_FALSE(fw::isTrue(fw::serverField(fw::kSrvFirstPoll)));
  EXPECT_EQ(cursor(), 2);
  EXPECT_FALSE(message(1).deleted);
  EXPECT_FALSE(message(2).deleted);
  EXPECT_FALSE(fw::isTrue(sysmem(fw::kMemSharedOpen)));
  fw::QX_CVSER({});
  EXPECT_TRUE(vetoCalls().empty());
  EXPECT_EQ(cursor(), 2);

  long n = send(sender, "2", "Sender", "Server1", "PING", number(5));
  EXPECT_EQ(n, 3);
  fw::QX_CVSER({});
  EXPECT_EQ(vetoesCalled(), Strings{"R"});
  EXPECT_EQ(cursor(), 3);
  EXPECT_TRUE(message(3).deleted);
  fw::QX_CVSER({});
  EXPECT_EQ(vetoCalls().size(), 1u);
  EXPECT_FALSE(fw::isTrue(sysmem(fw::kMemSharedOpen)));
}

// An external tool remakes the table while the cursor stands at 4. The next poll starts again at
// record 1: the request goes to R and becomes the pending request, and the next poll sends value
// record 2 to R and then P. Record 2 names connection 1, which accept(1) took.
TEST_F(Messages, AfterTheTablesAreMadeAnewThePollDeliversWhatTheNewTableHoldsFromRecordOne) {
  veto("RECV", "R");
  veto("PING", "P");
  receiveVeto("RECV");
  accept(1);
  OtherProgram& sender = program();
  for (int i = 0; i < 4; ++i) send(sender, "2", "Sender", "Elsewhere", "PING", number(9));
  firstPoll();
  ASSERT_EQ(cursor(), 4);

  // Another program makes the folder's tables anew; a request and a value are written to them.
  const std::string remake = std::string(QXTABLES_TOOL) + " create --force " + dir + " >/dev/null";
  ASSERT_EQ(std::system(remake.c_str()), 0);
  EXPECT_EQ(send(sender, "1", "Sender", "Master", "123", "Server1", "FALSE"), 1);
  EXPECT_EQ(send(sender, "2", "Sender", "Server1", "PING", number(1)), 2);

  fw::QX_CVSER({});
  EXPECT_EQ(vetoesCalled(), Strings{"R"});
  EXPECT_EQ(fw::serverField(fw::kSrvPendingRequest).number(), 1);
  EXPECT_EQ(cursor(), 1);
  vetoCalls().clear();
  fw::QX_CVSER({});
  EXPECT_EQ(vetoesCalled(), (Strings{"R", "P"}));
  EXPECT_EQ(cursor(), 2);
  EXPECT_TRUE(message(2).deleted);
  vetoCalls().clear();
  for (int i = 0; i < 20; ++i) fw::QX_CVSER({});
  EXPECT_TRUE(vetoCalls().empty());
  EXPECT_EQ(cursor(), 2);
  EXPECT_EQ(send(sender, "2", "Sender", "Server1", "PING", number(1)), 3);
  fw::QX_CVSER({});
  EXPECT_EQ(vetoesCalled(), (Strings{"R", "P"}));
}

// A table made anew whose file got the inode of the one polled last (that one was removed, and
// nothing held it open): its birth tells it from the other, where the file system tells births.
TEST_F(Messages, AFileMadeAnewWithTheInodeOfTheOnePolledLastIsStillAnother) {
  // Faults lets the test choose the birth time the table file reports; the two values used differ,
  // which is all that tells the rewritten file from the old one.
  veto("RECV", "R");
  receiveVeto("RECV");
  OtherProgram& sender = program();
  tabletest::Faults faults;
  faults.birth(1000000000LL * 1700000000);
  firstPoll();
  for (int i = 1; i <= 2; ++i) send(sender, "1", "S" + std::to_string(i), "Slave", "000", "Server1");
  fw::QX_CVSER({});
  fw::QX_CVSER({});
  ASSERT_EQ(cursor(), 2);

  // The new file in the old one's place: its header and two requests of its own.
  const std::string host = dir + "/QX2.DBF";
  const std::string bytes = tabletest::readBytes(host);
  // A dBASE header: a 32-byte block, one 32-byte descriptor for each of six fields, and a
  // terminator byte.
  const std::size_t headerLen = 32 + 6 * 32 + 1;
  {
    // The header with no records, followed by the end-of-file byte; the record count in bytes 4 to
    // 7 is zeroed, so the table is empty.
    std::string empty = bytes.substr(0, headerLen) + "\x1A";
    empty.replace(4, 4, std::string(4, '\0'));
    tabletest::writeBytes(host, empty);
  }
  // The new birth is in place before S3 and S4 are sent, so the poll reads the file as another
  // table and starts from its record 1 again, even though its cursor already stands at 2.
  faults.birth(1000000000LL * 1700000001);
  for (int i = 3; i <= 4; ++i) send(sender, "1", "S" + std::to_string(i), "Slave", "000", "Server1");
  vetoCalls().clear();
  fw::QX_CVSER({});
  EXPECT_EQ(vetoesCalled(), Strings{"R"});
  // The table pads the sender name, so only its first two characters are compared.
  EXPECT_EQ(fw::sysmem(fw::kMemSenderName).text().substr(0, 2), "S3");
  fw::QX_CVSER({});
  EXPECT_EQ(fw::sysmem(fw::kMemSenderName).text().substr(0, 2), "S4");
  EXPECT_EQ(cursor(), 2);
}

// Receive vetoes match case-blind with outer blanks ignored, but not by prefix: " recv " and
// "RECV" are called, in the order they were defined, and RECVX is not. Each call sees a connection
// request with the table closed.
TEST_F(Messages, ConnectionRequestReachesEveryReceiveVetoWithTheTableClosed) {
  veto(" recv ", "A");
  veto("OTHER", "B");
  veto("RECVX", "C");
  veto("RECV", "D");
  receiveVeto("Recv");
  firstPoll();
  OtherProgram& sender = program();
  long n = send(sender, "1", "Sender", "Master", "123", "SERVER1", "FALSE");

  fw::QX_CVSER({});
  EXPECT_EQ(vetoesCalled(), (Strings{"A", "D"}));
  for (const VetoCall& c : vetoCalls()) {
    EXPECT_EQ(c.requestKind, fw::kConnectionRequest);
    EXPECT_FALSE(c.sharedOpen);
  }
  // The sender as the table returns it, trailing blanks and all.
  for (auto [slot, text] : {std::pair{fw::kMemSenderName, "Sender"}, {fw::kMemSenderType, "Master"},
                            {fw::kMemSenderEigenvalue, "123"}}) {
    const std::string& read = sysmem(slot).text();
    EXPECT_EQ(rt::trimRight(read), text);
    // Longer than the sent text, so the padding the table adds is kept.
    EXPECT_GT(read.size(), std::string(text).size());
  }
  // The pending request is the request's record number, and no reply target is set.
  EXPECT_EQ(fw::serverField(fw::kSrvPendingRequest).number(), n);
  EXPECT_EQ(sysmem(fw::kMemTargets).size(), 0u);
  // The request stays as it was: only its answer marks it.
  Message m = message(n);
  EXPECT_FALSE(m.deleted);
  EXPECT_EQ(m.r5, "FALSE");
  EXPECT_FALSE(fw::isTrue(sysmem(fw::kMemSharedOpen)));
}

// An empty or blank receive name matches only a blank-named veto; otherwise matching is case-blind
// and trims blanks. R4 belongs to Server2 and is never called, because polling happens after As is
// set back to 1. Each case sends its own request.
TEST_F(Messages, WhichVetoesAreReceiveVetoes) {
  struct Case {
    Value receive;
    Strings called;
  };
  // Vetoes "V", "   " and "v" of server 1, and "V" of server 2.
  const std::vector<Case> cases = {
      {"V", {"R1", "R3"}},
      {" v ", {"R1", "R3"}},
      {"", {"R2"}},  // only a veto whose name is empty or blanks
      {"   ", {"R2"}},
      {"W", {}},
  };
  veto("V", "R1");
  veto("   ", "R2");
  veto("v", "R3");
  newServer("Server2");
  veto("V", "R4");
  fw::set(fw::Var::As, 1);
  firstPoll();
  OtherProgram& sender = program();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.receive.text());
    vetoCalls().clear();
    receiveVeto(c.receive);
    long n = send(sender, "1", "Sender", "Slave", "000", "Server1");
    fw::QX_CVSER({});
    EXPECT_EQ(vetoesCalled(), c.called);
    // Unanswered or not, the sender and the request are noted.
    EXPECT_EQ(rt::trimRight(sysmem(fw::kMemSenderName).text()), "Sender");
    EXPECT_EQ(fw::serverField(fw::kSrvPendingRequest).number(), n);
  }
}

// The addressee "server1 " matches case-blind with blanks. The value veto is the last one whose
// name begins with the trimmed value, case-blind: "pinger" comes after "PING", so P2 runs and P1
// does not.
TEST_F(Messages, ValueGoesToTheReceiveVetoThenToTheLastVetoItNames) {
  veto("RECV", "R");
  veto("PING", "P1");
  veto("pinger", "P2");
  veto("PONG", "P3");
  receiveVeto("RECV");
  accept(5);
  firstPoll();
  OtherProgram& sender = program();
  long n = send(sender, "2", "Sender", "server1 ", "  PING  ", number(5), "FALSE");

  fw::QX_CVSER({});
  EXPECT_EQ(vetoesCalled(), (Strings{"R", "P2"}));
  EXPECT_EQ(vetoCalls()[0].requestKind, fw::kValueRequest);
  for (const VetoCall& c : vetoCalls()) EXPECT_FALSE(c.sharedOpen);
  // The record's connection number and trimmed value are stored for the vetoes to read.
  EXPECT_EQ(fw::serverField(fw::kSrvCurrentConnection).number(), 5);
  EXPECT_EQ(fw::serverField(fw::kSrvValueReceived).text(), "PING");
  // A reply goes back to the sender, named as the table returns it.
  ASSERT_EQ(sysmem(fw::kMemTargets).size(), 1u);
  EXPECT_EQ(rt::trimRight(sysmem(fw::kMemTargets)[1].text()), "Sender");
  EXPECT_TRUE(message(n).deleted);
  EXPECT_FALSE(fw::isTrue(sysmem(fw::kMemSharedOpen)));
}

// A value that begins no veto name reaches only R. Every name begins with an empty value, so ""
// picks the server's last veto, P.
TEST_F(Messages, ValueThatNamesNoVetoReachesOnlyTheReceiveVeto) {
  veto("RECV", "R");
  veto("PONG", "P");
  receiveVeto("RECV");
  accept(5);
  firstPoll();
  OtherProgram& sender = program();
  long n = send(sender, "2", "Sender", "Server1", "PING", number(5));
  fw::QX_CVSER({});
  EXPECT_EQ(vetoesCalled(), Strings{"R"});
  EXPECT_TRUE(message(n).deleted);

  // An empty value makes the server's last veto the value veto.
  vetoCalls().clear();
  n = send(sender, "2", "Sender", "Server1", "", number(5));
  fw::QX_CVSER({});
  EXPECT_EQ(vetoesCalled(), (Strings{"R", "P"}));
  EXPECT_TRUE(message(n).deleted);
}

// The veto runs the code WANDER(); afterwards the delivered record is still marked deleted, and
// the unrelated record 1 is left as it was.
TEST_F(Messages, AVetoThatMovesTheTableLeavesTheDeliveredRecordToBeDeleted) {
  veto("RECV", "W", "WANDER()");
  receiveVeto("RECV");
  accept(5);
  OtherProgram& sender = program();
  send(sender, "1", "Sender", "Slave", "000", "Other");
  firstPoll();
  long n = send(sender, "2", "Sender", "Server1", "PING", number(5));
  fw::QX_CVSER({});
  EXPECT_EQ(vetoesCalled(), Strings{"WANDER"});
  EXPECT_TRUE(message(n).deleted);
  EXPECT_FALSE(message(1).deleted);
  EXPECT_FALSE(fw::isTrue(sysmem(fw::kMemSharedOpen)));
}

// A data record goes to the receive veto first; the veto sees the electron count from before, so
// the block does not exist yet. Then a type-2 DATA_BLOCK electron is added with the trimmed value,
// under the channel's atom, shell and subshell ids 1, 1, 1.
TEST_F(Messages, DataIsStoredTrimmedAfterTheReceiveVetoes) {
  inputChannel();
  veto("RECV", "R");
  receiveVeto("RECV");
  // Lower case on purpose: the channel is found case-blind.
  fw::serverField(fw::kSrvInputChannel) = "in";
  accept(5);
  firstPoll();
  OtherProgram& sender = program();
  long n = send(sender, "3", "Sender", "Server1", "  hello world  ", number(5));
  std::size_t before = var(fw::Var::Vars).size();

  fw::QX_CVSER({});
  ASSERT_EQ(vetoesCalled(), Strings{"R"});
  EXPECT_EQ(vetoCalls()[0].requestKind, fw::kDataRequest);
  EXPECT_EQ(vetoCalls()[0].electrons, before);  // the block is not there yet
  ASSERT_EQ(var(fw::Var::Vars).size(), before + 1);
  Value e = var(fw::Var::Vars)[before + 1];
  const std::vector<Value> expected = {1, 1, 1, 1, 1, 2, "DATA_BLOCK", "hello world"};
  ASSERT_EQ(e.size(), expected.size());
  // identical compares type as well as value, so ids must be numbers and the value text.
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_TRUE(e[i + 1].identical(expected[i])) << "field " << i + 1;
  EXPECT_EQ(fw::QX_EC({}).number(), 1);
  EXPECT_EQ(fw::serverField(fw::kSrvCurrentConnection).number(), 5);
  EXPECT_EQ(rt::trimRight(sysmem(fw::kMemTargets)[1].text()), "Sender");
  EXPECT_TRUE(message(n).deleted);
}

// The input channel is the first whose name begins with the server's input channel field,
// case-blind. When none matches, the record is still marked but nothing is stored and the electron
// counter stays. For a stored block, the atom id comes from Server2's DATABASE (id 3), and the
// electron id is the counter plus one.
TEST_F(Messages, DataBlockChannelAndIds) {
  // Server 2 owns atoms "A", "B", "DATABASE" (ids 1 to 3), made before server 1's matter.
  newServer("Server2");
  fw::set(fw::Var::Flag, 1);
  fw::set(fw::Var::Flag2, 1);
  for (const char* atom : {"A", "B", "DATABASE"}) fw::QX_NEWATOM({atom});
  // Switches As back to 1, so that the channel and the poll below belong to server 1.
  fw::set(fw::Var::As, 1);
  inputChannel();
  accept(5);
  firstPoll();
  OtherProgram& sender = program();

  struct Case {
    Value input;
    bool stored;
  };
  // The channel's name begins with the input channel name, case-blind; "" takes the first.
  for (const Case& c : std::vector<Case>{{"IN", true}, {"i", true}, {"", true}, {"INPUT", false}, {"OUT", false}}) {
    SCOPED_TRACE(c.input.text());
    fw::serverField(fw::kSrvInputChannel) = c.input;
    std::size_t before = var(fw::Var::Vars).size();
    double counter = fw::QX_EC({}).number();
    long n = send(sender, "3", "Sender", "Server1", "D", number(5));
    fw::QX_CVSER({});
    EXPECT_TRUE(message(n).deleted);
    if (!c.stored) {
      EXPECT_EQ(var(fw::Var::Vars).size(), before);
      EXPECT_EQ(fw::QX_EC({}).number(), counter);
      continue;
    }
    ASSERT_EQ(var(fw::Var::Vars).size(), before + 1);
    Value e = var(fw::Var::Vars)[before + 1];
    // The first atom of any server whose name begins with "DATA" is server 2's; no shell of
    // that atom id is named K, so the shell and subshell ids are nothing.
    EXPECT_EQ(e[1].number(), 1);
    EXPECT_EQ(e[fw::kElectronAtom].number(), 3);
    EXPECT_TRUE(e[fw::kElectronShell].isNil());
    EXPECT_TRUE(e[fw::kElectronSubshell].isNil());
    EXPECT_EQ(e[fw::kElectronId].number(), counter + 1);
    EXPECT_EQ(e[fw::kElectronValue].text(), "D");
  }
}

// A disconnection names the request's record number. All three accepted entries for it are removed
// and only 9 stays; both the request and the disconnection are marked, and no veto runs.
TEST_F(Messages, DisconnectionForgetsTheConnectionAndMarksTwoRecords) {
  firstPoll();
  OtherProgram& sender = program();
  long request = send(sender, "1", "Server1", "Slave", "000", "Other", "TRUE");
  accept(request);
  accept(9);
  accept(request);
  long bye = send(sender, "4", "Other", "Server1", "", number(request));
  fw::QX_CVSER({});  // the request, for another server
  EXPECT_FALSE(message(request).deleted);
  fw::QX_CVSER({});
  EXPECT_EQ(accepted(), std::vector<double>{9});
  EXPECT_TRUE(message(request).deleted);
  EXPECT_TRUE(message(bye).deleted);
  EXPECT_TRUE(vetoCalls().empty());
  EXPECT_FALSE(fw::isTrue(sysmem(fw::kMemSharedOpen)));
}

// Each record the poll passes over still moves the cursor onto it, but it calls no veto, is not
// marked, and leaves the pending request, the current connection and the accepted list untouched.
TEST_F(Messages, RecordsNotForThisServerArePassedOverAndStay) {
  veto("RECV", "R");
  receiveVeto("RECV");
  accept(5);
  firstPoll();
  OtherProgram& sender = program();
  struct Case {
    const char* op;
    const char* r2;
    std::string r4;
  };
  const std::vector<Case> cases = {
      {"2", "Other", number(5)},    // another addressee
      {"2", "Serv", number(5)},     // the beginning of this server's name only
      {"2", "Server1", number(6)},  // a connection not accepted here
      {"3", "Server1", ""},
      {"4", "Server1", number(7)},
      {"", "Server1", number(5)},   // no op code
      {"5", "Server1", number(5)},  // no such op code
      {"1", "Sender", "Other"},     // a request for another server
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.op) + " " + c.r2 + " " + c.r4);
    long n = send(sender, c.op, "Sender", c.r2, "PING", c.r4);
    fw::QX_CVSER({});
    EXPECT_EQ(cursor(), n);
    EXPECT_TRUE(vetoCalls().empty());
    EXPECT_FALSE(message(n).deleted);
    EXPECT_EQ(fw::serverField(fw::kSrvPendingRequest).number(), 0);
    EXPECT_EQ(fw::serverField(fw::kSrvCurrentConnection).number(), 0);
  }
  EXPECT_EQ(accepted(), std::vector<double>{5});
}

// A record is taken when the trimmed addressee begins with the trimmed server name, case-blind. An
// empty server name takes any addressee, and "Server" is too short for Server1.
TEST_F(Messages, AddresseeBeginsWithTheServersName) {
  veto("RECV", "R");
  receiveVeto("RECV");
  accept(5);
  firstPoll();
  OtherProgram& sender = program();
  struct Case {
    const char* server;
    const char* addressee;
    bool taken;
  };
  const std::vector<Case> cases = {
      {"Server1", "Server1", true}, {"Server1", " server1 ", true}, {"Server1", "SERVER10", true},
      {"Serv", "Server1", true},    {"", "Anyone", true},           {"Server1", "Server", false},
      {" Server1 ", "Server1", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.server) + " / " + c.addressee);
    fw::serverField(fw::kSrvName) = c.server;
    vetoCalls().clear();
    long value = send(sender, "2", "Sender", c.addressee, "X", number(5));
    fw::QX_CVSER({});
    EXPECT_EQ(message(value).deleted, c.taken);
    EXPECT_EQ(vetoCalls().size(), c.taken ? 1u : 0u);
    // A request names its addressee in QX_R4.
    vetoCalls().clear();
    send(sender, "1", "Sender", "Slave", "000", c.addressee);
    fw::QX_CVSER({});
    EXPECT_EQ(vetoCalls().size(), c.taken ? 1u : 0u);
  }
}

// A deleted mark set by another program does not stop delivery; the record just stays marked.
TEST_F(Messages, ARecordMarkedDeletedIsStillDelivered) {
  veto("RECV", "R");
  receiveVeto("RECV");
  accept(5);
  firstPoll();
  OtherProgram& sender = program();
  long n = send(sender, "2", "Sender", "Server1", "PING", number(5));
  ASSERT_EQ(sender.ask("delete|" + std::to_string(n)), "y");
  ASSERT_TRUE(message(n).deleted);
  fw::QX_CVSER({});
  EXPECT_EQ(vetoesCalled(), Strings{"R"});
  EXPECT_TRUE(message(n).deleted);
}

// When another program locks the record, the veto still runs but marking fails: the poll prints
// "\nLock Process Failed". The cursor has already passed the record, so after the unlock it is
// neither delivered again nor marked.
TEST_F(Messages, DeletionUnderAnotherProgramsLockFailsAndTheRecordIsNotSeenAgain) {
  veto("RECV", "R");
  receiveVeto("RECV");
  accept(5);
  firstPoll();
  OtherProgram& sender = program();
  for (const char* op : {"2", "3"}) {
    SCOPED_TRACE(op);
    vetoCalls().clear();
    long n = send(sender, op, "Sender", "Server1", "PING", number(5));
    ASSERT_EQ(sender.ask("lock|" + std::to_string(n)), "y");
    EXPECT_EQ(pollCapturing(), "\nLock Process Failed");
    EXPECT_EQ(vetoesCalled(), Strings{"R"});
    EXPECT_FALSE(message(n).deleted);
    EXPECT_EQ(cursor(), n);
    ASSERT_EQ(sender.ask("unlock"), "y");
    fw::QX_CVSER({});
    EXPECT_EQ(vetoCalls().size(), 1u);
    EXPECT_FALSE(message(n).deleted);
  }
}

// The first-poll flag is set again in each round so that its cursor starts fresh. The connection
// is forgotten even when one mark fails, and only the record that is not locked gets marked.
TEST_F(Messages, DisconnectionWhileAnotherProgramHoldsOneOfItsRecords) {
  // Whichever of the two records the other program holds stays unmarked; the other is marked.
  for (bool holdRequest : {false, true}) {
    SCOPED_TRACE(holdRequest ? "the request held" : "the disconnection held");
    fw::serverField(fw::kSrvFirstPoll) = true;
    firstPoll();
    OtherProgram& sender = program();
    long request = send(sender, "1", "Server1", "Slave", "000", "Other", "TRUE");
    accept(request);
    fw::QX_CVSER({});
    long bye = send(sender, "4", "Other", "Server1", "", number(request));
    ASSERT_EQ(sender.ask("lock|" + std::to_string(holdRequest ? request : bye)), "y");
    EXPECT_EQ(pollCapturing(), "\nLock Process Failed");
    EXPECT_TRUE(accepted().empty());
    EXPECT_EQ(message(request).deleted, !holdRequest);
    EXPECT_EQ(message(bye).deleted, holdRequest);
    sender.end();
  }
}

// A value for a connection this program never accepted is left for another program whose server
// has the same name. That program delivers it to R and marks it, and neither program sees it
// again.
TEST_F(Messages, AnotherProgramTakesWhatThisOneNeverAccepted) {
  veto("RECV", "R");
  receiveVeto("RECV");
  firstPoll();
  // A second program with a server of the same name, which accepted connection 5.
  OtherProgram& other = program();
  ASSERT_EQ(other.ask("accept|5"), "y");
  OtherProgram& sender = program();
  long n = send(sender, "2", "Sender", "Server1", "PING", number(5));

  fw::QX_CVSER({});
  EXPECT_TRUE(vetoCalls().empty());
  EXPECT_FALSE(message(n).deleted);
  EXPECT_EQ(other.ask("poll"), "R");
  EXPECT_TRUE(message(n).deleted);
  // Each program examined it once.
  EXPECT_EQ(other.ask("poll"), "");
  fw::QX_CVSER({});
  EXPECT_TRUE(vetoCalls().empty());
}

// QX_VSL2ICA is true only for a number in the accepted list; the text "3", an empty Value and an
// empty list all give false.
TEST_F(Messages, AcceptedConnectionList) {
  struct Case {
    Value number;
    bool in;
  };
  accept(3);
  accept(7);
  for (const Case& c : std::vector<Case>{{3, true}, {7, true}, {4, false}, {"3", false}, {Value(), false}})
    EXPECT_EQ(fw::QX_VSL2ICA({c.number}).logical(), c.in);
  fw::serverField(fw::kSrvAcceptedConnections) = rt::newList();
  EXPECT_FALSE(fw::QX_VSL2ICA({3}).logical());
}

// QX_VSL2DFCA forgets every entry for the connection and marks the request record. It leaves the
// table on the record that was current before, here record 2, which itself is not marked.
TEST_F(Messages, ForgettingAConnectionGoesBackToTheRecordThatWasCurrent) {
  OtherProgram& sender = program();
  long request = send(sender, "1", "Server1", "Slave", "000", "Other", "TRUE");
  send(sender, "2", "Other", "Server1", "X", number(request));
  accept(request);
  accept(request);
  fw::QX_OVFILE({fw::kMessageTable});
  tables::go(2);
  fw::QX_VSL2DFCA({request});
  EXPECT_EQ(tables::recordNumber(), 2);
  fw::QX_CVFILE({});
  EXPECT_TRUE(accepted().empty());
  EXPECT_TRUE(message(request).deleted);
  EXPECT_FALSE(message(2).deleted);
}

// The main resistance path is kept for each server, so a new server starts with ""; the
// interpreted call returns NIL.
TEST_F(Messages, ServerMainResistance) {
  fw::QX_SMSR({"Circuits\\Main\\Main\\Start"});
  EXPECT_EQ(fw::serverField(fw::kSrvMainResistance).text(), "Circuits\\Main\\Main\\Start");
  newServer("Server2");
  EXPECT_EQ(fw::serverField(fw::kSrvMainResistance).text(), "");
  EXPECT_EQ(run("QX_SMSR(\"X\")").isNil(), true);
  EXPECT_EQ(fw::serverField(fw::kSrvMainResistance).text(), "X");
}

}  // namespace
}  // namespace fwtest
