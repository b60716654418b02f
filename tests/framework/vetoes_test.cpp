/*
 * Tests for the procedures that define vetoes, channels and connections. The public QX_FLAG3
 * decides which calls act: 3 for veto and channel calls, 4 for connection calls. Each test runs
 * calls against the fixture's server and reads the Vetos, Channels and Connections variables back
 * through their display form. A record starts with its server's number, its id within that server
 * and its name; setters fill the remaining fields of the record that the active server created
 * last.
 */
#include <string>
#include <vector>

#include "framework/vetoes.h"
#include "tests/framework/fixture.h"

namespace fwtest {
namespace {

class Vetoes : public Framework {
 protected:
  // The base setup runs first, so each test starts with one server already active and a
  // constructor call can succeed.
  void SetUp() override {
    Framework::SetUp();
    newServer("Server1");
  }
  // Sets the public QX_FLAG3 that gates the calls, e.g. flag3(4) lets only the connection calls
  // act.
  static void flag3(int v) { rt::setPublic("QX_FLAG3", v); }
  static std::string shown(const Value& v) { return rt::displayForm(v); }
};

TEST_F(Vetoes, VetoAndChannelCallsActOnlyUnderFlagThree) {
  // 3 is left out on purpose: under every other value the calls are ignored without an error, and
  // both counts stay 0.
  for (int flag : {0, 1, 2, 4}) {
    SCOPED_TRACE(flag);
    flag3(flag);
    fw::QX_NEWVETO({"V"});
    fw::QX_VTYPE({"GENERAL"});
    fw::QX_NEWCHANNEL({"C"});
    fw::QX_CHTYPE({"Input"});
    EXPECT_EQ(var(fw::Var::Vetos).size(), 0u);
    EXPECT_EQ(var(fw::Var::Channels).size(), 0u);
    EXPECT_EQ(fw::QX_VETOSC({}).number(), 0);
    EXPECT_EQ(fw::QX_CHC({}).number(), 0);
  }
}

TEST_F(Vetoes, ConnectionCallsActOnlyUnderFlagFour) {
  // 4 is left out: under 3 and the other values even CONSET with a number outside one to eight
  // raises nothing.
  for (int flag : {0, 1, 2, 3}) {
    SCOPED_TRACE(flag);
    flag3(flag);
    fw::QX_NEWCONNECTION({"MYCON"});
    fw::QX_CONTYPE({1});
    fw::QX_CONSET({"X", 1});
    fw::QX_CONSET({"X", 99});  // not even refused: the call does nothing
    fw::QX_CONSERVER({"TCPIP"});
    EXPECT_EQ(var(fw::Var::Connections).size(), 0u);
    EXPECT_EQ(fw::QX_CONC({}).number(), 0);
  }
}

TEST_F(Vetoes, RecordsAsCreatedAndNamesAsPassed) {
  flag3(3);
  fw::QX_NEWVETO({"DATA_ARRIVAL"});
  // Duplicate names are not merged; the second call makes a record with id 2.
  fw::QX_NEWVETO({"DATA_ARRIVAL"});  // a second veto, not the first again
  fw::QX_NEWCHANNEL({" my input "});
  flag3(4);
  fw::QX_NEWCONNECTION({"MYCON"});
  // Veto and channel records have seven fields: server, id, name, then four slots that stay NIL
  // until a setter fills them.
  EXPECT_EQ(shown(var(fw::Var::Vetos)),
            R"({{1, 1, "DATA_ARRIVAL", NIL, NIL, NIL, NIL}, {1, 2, "DATA_ARRIVAL", NIL, NIL, NIL, NIL}})");
  EXPECT_EQ(shown(var(fw::Var::Channels)), R"({{1, 1, " my input ", NIL, NIL, NIL, NIL}})");
  // Connection records have thirteen fields: server, id, name, a type of 0, eight settings of 0,
  // and an empty list of target servers.
  EXPECT_EQ(shown(var(fw::Var::Connections)), R"({{1, 1, "MYCON", 0, 0, 0, 0, 0, 0, 0, 0, 0, {}}})");
  EXPECT_EQ(fw::QX_VETOSC({}).number(), 2);
  EXPECT_EQ(fw::QX_CHC({}).number(), 1);
  EXPECT_EQ(fw::QX_CONC({}).number(), 1);
}

TEST_F(Vetoes, IpClientDefinitions) {
  flag3(3);
  fw::QX_NEWVETO({"DATA_ARRIVAL"});
  fw::QX_VTYPE({"GENERAL"});
  fw::QX_NEWCIRCUIT({"SYS_C1"});
  fw::QX_NEWBRANCH({"B1"});
  fw::QX_NRESIS({"DATAARRIVAL"});
  fw::QX_NEWCHANNEL({"MY_INPUT_CHANNEL"});
  fw::QX_CHTYPE({"Input"});
  fw::QX_NEWCHANNEL({"MY_OUTPUT_CHANNEL"});
  fw::QX_CHTYPE({"Output"});
  flag3(4);
  fw::QX_NEWCONNECTION({"MYCON"});
  fw::QX_CONTYPE({1});
  fw::QX_CONSET({"MY_INPUT_CHANNEL", 1});
  fw::QX_CONSET({"MY_OUTPUT_CHANNEL", 2});
  fw::QX_CONSET({"DATA", 5});
  fw::QX_CONSET({"K", 6});
  fw::QX_CONSET({"P", 7});
  fw::QX_CONSET({"MYCON", 8});
  fw::QX_CONSERVER({"TCPIP"});
  EXPECT_EQ(shown(var(fw::Var::Vetos)), R"({{1, 1, "DATA_ARRIVAL", "GENERAL", "SYS_C1", "B1", "DATAARRIVAL"}})");
  EXPECT_EQ(shown(var(fw::Var::Channels)),
            R"({{1, 1, "MY_INPUT_CHANNEL", "Input", NIL, NIL, NIL}, {1, 2, "MY_OUTPUT_CHANNEL", "Output", NIL, NIL, NIL}})");
  EXPECT_EQ(shown(var(fw::Var::Connections)),
            R"({{1, 1, "MYCON", 1, "MY_INPUT_CHANNEL", "MY_OUTPUT_CHANNEL", 0, 0, "DATA", "K", "P", "MYCON", {"TCPIP"}}})");
  // Nothing of the circuit model was built.
  EXPECT_EQ(var(fw::Var::Circuits).size(), 0u);
}

TEST_F(Vetoes, EachSettingNumberWritesItsOwnField) {
  flag3(4);
  fw::QX_NEWCONNECTION({"C"});
  // The loop writes cumulatively: after n = 3, fields 5 to 7 hold "X", while field 4 (the type)
  // and fields 8 to 12 still read 0.
  for (int n = 1; n <= 8; ++n) {
    SCOPED_TRACE(n);
    fw::QX_CONSET({"X", n});
    Value r = var(fw::Var::Connections)[1];
    for (std::size_t field = 4; field <= 12; ++field) {
      // Record indexes start at 1, so setting number n lands in field 4 + n, and field 13 is the
      // server list.
      bool written = field >= 5 && field <= static_cast<std::size_t>(4 + n);
      EXPECT_EQ(shown(r[field]), written ? "X" : "0") << "field " << field;
    }
    EXPECT_EQ(shown(r[13]), "{}");
  }
}

TEST_F(Vetoes, SettingNumberOutsideOneToEightIsRefusedAndWritesNothing) {
  flag3(4);
  fw::QX_NEWCONNECTION({"C"});
  fw::QX_CONSERVER({"A"});
  const std::string before = shown(var(fw::Var::Connections));
  // The rejected values include 0 and 9 on either side of the range, a negative number, a
  // fraction, a numeric string and an empty Value; each must leave the record unchanged.
  for (Value n : {Value(0), Value(9), Value(13), Value(-1), Value(1.5), Value("5"), Value()}) {
    SCOPED_TRACE(shown(n));
    rt::ErrorObject e = raisedBy([&] { fw::QX_CONSET({"X", n}); });
    EXPECT_EQ(e.description.text(), "Argument error");
    EXPECT_EQ(shown(var(fw::Var::Connections)), before);
  }
}

TEST_F(Vetoes, TargetServersInTheOrderAdded) {
  flag3(4);
  fw::QX_NEWCONNECTION({"C"});
  fw::QX_CONSERVER({"A"});
  fw::QX_CONSERVER({"B"});
  // A server added twice is listed twice, in the order of the calls.
  fw::QX_CONSERVER({"A"});
  EXPECT_EQ(shown(var(fw::Var::Connections)[1][13]), R"({"A", "B", "A"})");
}

TEST_F(Vetoes, SettersWriteTheRecordTheActiveServerCreatedLast) {
  flag3(3);
  fw::QX_NEWVETO({"V1"});
  fw::QX_NEWCHANNEL({"C1"});
  fw::QX_NEWVETO({"V2"});  // veto and channel are open at once
  fw::QX_VTYPE({"GENERAL"});
  fw::QX_CHTYPE({"Input"});
  // NEWCIRCUIT fills the circuit slot (field 5) of V2, the veto created last, rather than building
  // a circuit.
  fw::QX_NEWCIRCUIT({"K"});
  EXPECT_EQ(shown(var(fw::Var::Vetos)), R"({{1, 1, "V1", NIL, NIL, NIL, NIL}, {1, 2, "V2", "GENERAL", "K", NIL, NIL}})");
  EXPECT_EQ(shown(var(fw::Var::Channels)), R"({{1, 1, "C1", "Input", NIL, NIL, NIL}})");
  flag3(4);
  fw::QX_NEWCONNECTION({"N1"});
  fw::QX_NEWCONNECTION({"N2"});
  // Only N2, the connection created last, gets the type; N1 keeps 0.
  fw::QX_CONTYPE({1});
  EXPECT_EQ(shown(var(fw::Var::Connections)[1][4]), "0");
  EXPECT_EQ(shown(var(fw::Var::Connections)[2][4]), "1");

  // A second server's ids start at 1; its setters never reach server 1's records of the same id.
  newServer("Server2");
  flag3(3);
  // Server2 has no veto, channel or connection yet, so these setters and the connection setters
  // below change nothing, not even server 1's records with id 1.
  fw::QX_VTYPE({"X"});
  fw::QX_CHTYPE({"X"});
  fw::QX_NEWVETO({"W"});
  fw::QX_VTYPE({"T2"});
  flag3(4);
  fw::QX_CONTYPE({7});
  fw::QX_CONSET({"X", 1});
  fw::QX_CONSERVER({"X"});
  // One list holds the vetoes of both servers, so v[3] is Server2's first veto.
  Value v = var(fw::Var::Vetos);
  EXPECT_EQ(shown(v[1]), R"({1, 1, "V1", NIL, NIL, NIL, NIL})");
  EXPECT_EQ(shown(v[3]), R"({2, 1, "W", "T2", NIL, NIL, NIL})");
  EXPECT_EQ(shown(var(fw::Var::Channels)), R"({{1, 1, "C1", "Input", NIL, NIL, NIL}})");
  EXPECT_EQ(shown(var(fw::Var::Connections)),
            R"({{1, 1, "N1", 0, 0, 0, 0, 0, 0, 0, 0, 0, {}}, {1, 2, "N2", 1, 0, 0, 0, 0, 0, 0, 0, 0, {}}})");
}

TEST_F(Vetoes, SettersWithoutCurrentRecordDoNothing) {
  flag3(3);
  fw::QX_VTYPE({"GENERAL"});
  fw::QX_CHTYPE({"Input"});
  flag3(4);
  fw::QX_CONTYPE({1});
  fw::QX_CONSET({"X", 1});
  fw::QX_CONSERVER({"TCPIP"});
  EXPECT_EQ(var(fw::Var::Vetos).size(), 0u);
  EXPECT_EQ(var(fw::Var::Channels).size(), 0u);
  EXPECT_EQ(var(fw::Var::Connections).size(), 0u);
}

TEST_F(Vetoes, CallTextsNameTheProcedures) {
  flag3(3);
  // Runs the calls from source text; the lowercase name shows that procedure names match
  // regardless of case.
  run("QX_NEWVETO( \"V\" )");
  run("qx_vtype( \"GENERAL\" )");
  EXPECT_EQ(shown(var(fw::Var::Vetos)), R"({{1, 1, "V", "GENERAL", NIL, NIL, NIL}})");
}

TEST_F(Vetoes, ConstructorsBeforeAnyServerAreBoundErrors) {
  // After QX_ON, the constructors find no server: each raises "Bound error" and adds no record.
  fw::QX_ON({});
  flag3(3);
  EXPECT_EQ(raisedBy([] { fw::QX_NEWVETO({"V"}); }).description.text(), "Bound error");
  EXPECT_EQ(raisedBy([] { fw::QX_NEWCHANNEL({"C"}); }).description.text(), "Bound error");
  flag3(4);
  EXPECT_EQ(raisedBy([] { fw::QX_NEWCONNECTION({"N"}); }).description.text(), "Bound error");
  EXPECT_EQ(var(fw::Var::Vetos).size() + var(fw::Var::Channels).size() + var(fw::Var::Connections).size(), 0u);
}

TEST_F(Vetoes, TraceScreensWhenVisible) {
  // A true QX_VISIBLE makes each constructor print a trace block; the output is flushed before
  // stdout is read back.
  rt::setPublic("QX_VISIBLE", true);
  testing::internal::CaptureStdout();
  flag3(3);
  fw::QX_NEWVETO({"V1"});
  fw::QX_NEWVETO({"DATA_ARRIVAL"});
  fw::QX_NEWCHANNEL({"MY_INPUT_CHANNEL"});
  flag3(4);
  fw::QX_NEWCONNECTION({"MYCON"});
  rt::consoleFlush();
  std::string out = testing::internal::GetCapturedStdout();
  for (const char* block : {
           " Creating New VETO...\n\n\n VETO NAME       : DATA_ARRIVAL\n VETO ID         :          2\n",
           " Creating New CHANNEL...\n\n\n CHANNEL NAME       : MY_INPUT_CHANNEL\n CHANNEL ID         :          1\n",
           " Creating New CONNECTION...\n\n\n CONNECTION NAME       : MYCON\n CONNECTION ID         :          1\n",
       })
    EXPECT_NE(out.find(block), std::string::npos) << block << "\nin:\n" << out;
}

// QX_VISIBLE is never set here, so the constructor prints nothing.
TEST_F(Vetoes, NoTraceWhileInvisible) {
  testing::internal::CaptureStdout();
  flag3(3);
  fw::QX_NEWVETO({"V1"});
  rt::consoleFlush();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

}  // namespace
}  // namespace fwtest
