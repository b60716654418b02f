/*
 * Tests the IP client that QX_SVSL("3") and QX_IPCLI build, by reading back what it writes into
 * the shared message table QX2.DBF. Each test gets a fresh temporary folder from the fixture:
 * "shared" holds the tables made by the table tool, and "work" becomes the current folder, where
 * VETOPATH.TXT is looked for. The fixture's messages() reads every record into Msg values, in
 * record order. These are compared with the records that request(), data() and value() describe.
 * Calls that could hang or end the process run in a child through inChildWithin or EXPECT_EXIT.
 */
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "framework/ipclient.h"
#include "framework/matter.h"
#include "framework/objects.h"
#include "framework/vetoes.h"
#include "platform/runtime/texts.h"
#include "platform/tables/tables.h"
#include "tests/framework/fixture.h"
#include "tests/support/child.h"
#include "tests/support/peer_account.h"

namespace fwtest {
namespace {

using testing_support::inChildWithin;

// One QX2.DBF record as messages() reads it: op is OP_CODE and r1 to r5 are QX_R1 to QX_R5, each
// with its trailing blanks cut off. The defaulted == lets whole vectors of records be compared
// with EXPECT_EQ.
struct Msg {
  std::string op, r1, r2, r3, r4, r5;
  bool operator==(const Msg&) const = default;
};
// Lets gtest print a record that does not match as {op|r1|r2|r3|r4|r5}.
std::ostream& operator<<(std::ostream& os, const Msg& m) {
  return os << "{" << m.op << "|" << m.r1 << "|" << m.r2 << "|" << m.r3 << "|" << m.r4 << "|" << m.r5 << "}";
}

// A folder holding QX1.DBF and QX2.DBF made by the table tool, and a current folder of the test's
// own for VETOPATH.TXT, with the server "Server1" active.
class IpClient : public Framework {
 protected:
  void SetUp() override {
    Framework::SetUp();
    // mkdtemp fills in the XXXXXX of tmpl in place, so after the call tmpl holds the name of the
    // folder it made.
    std::string tmpl = (std::filesystem::temp_directory_path() / "framework_ipclient.XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    base = tmpl;
    dir = base + "/shared";
    work = base + "/work";
    std::filesystem::create_directory(dir);
    std::filesystem::create_directory(work);
    // The tool builds QX1.DBF and QX2.DBF in the shared folder, and its output is thrown away. A
    // nonzero exit fails SetUp, so no test runs without the tables.
    std::string command = std::string(QXTABLES_TOOL) + " create " + dir + " >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    before = std::filesystem::current_path();
    // The current folder is saved first so that TearDown can go back to it; the client then reads
    // VETOPATH.TXT from work.
    std::filesystem::current_path(work);
    // Every test starts with no table open and area 1 selected.
    tables::closeAll();
    tables::selectArea(1);
    newServer("Server1");
  }
  void TearDown() override {
    testing_support::installThrowingHandler();
    tables::closeAll();
    tables::selectArea(1);
    // The old current folder is restored before the temporary tree is removed, so the process is
    // not left inside a deleted folder.
    std::filesystem::current_path(before);
    std::filesystem::remove_all(base);
    Framework::TearDown();
  }

  // Replaces VETOPATH.TXT with exactly these bytes, in binary mode. The temporary stream is closed
  // at the end of the statement, so the file is complete before the next call.
  void vetoPath(const std::string& content) { std::ofstream(work + "/VETOPATH.TXT", std::ios::binary) << content; }
  // QX_SVSL("3") with VETOPATH.TXT naming the shared folder.
  void startClient() {
    // Points the client at the shared folder, where the tables are.
    vetoPath(dir);
    fw::QX_SVSL({"3"});
  }

  // Every record of QX2.DBF, fields without their trailing blanks.
  std::vector<Msg> messages() {
    // The table is opened in the lowest free area, and the caller's area is selected again
    // afterwards. The areas the client works in are left as they were.
    int area = tables::currentArea();
    tables::selectArea(tables::lowestFreeArea());
    tables::open(dir + "\\QX2.DBF", tables::Mode::Shared);
    std::vector<Msg> out;
    auto field = [](const char* name) { return rt::trimRight(tables::getField(name).text()); };
    // Records are read from 1 to the count, so entry i of the result is record i+1. For example,
    // all[6] is record 7, which gives the "         7" seen in QX_R4.
    for (long n = 1; n <= tables::recordCount(); ++n) {
      tables::go(n);
      out.push_back({field("OP_CODE"), field("QX_R1"), field("QX_R2"), field("QX_R3"), field("QX_R4"), field("QX_R5")});
    }
    tables::close();
    tables::selectArea(area);
    return out;
  }

  // A connection of the program to the given targets at the address NET:S:U:V.
  void programConnection(const std::vector<const char*>& targets) {
    // Sets Flag and Flag3 to 4, the values QX_SVSL("3") leaves in them, before the connection
    // NET:S:U:V is declared.
    fw::set(fw::Var::Flag, 4);
    fw::set(fw::Var::Flag3, 4);
    fw::QX_NEWCONNECTION({"PROG"});
    fw::QX_NEWATOM({"NET"});
    fw::QX_NEWSHELL({"S"});
    fw::QX_NEWSUBSHELL({"U"});
    fw::QX_CONSET({"V", 8});
    for (const char* t : targets) fw::QX_CONSERVER({t});
    // Selects the connection that was just declared, by its address, as the current one for the
    // QX_C calls that follow.
    run("QX_SCC(\"NET\", \"S\", \"U\", \"V\")");
  }

  static bool l3Switch() { return fw::isTrue(sysmem(fw::kMemL3Switch)); }
  static bool l3Link() { return fw::isTrue(sysmem(fw::kMemL3Open)); }
  static Value attribute(const char* path) { return fw::QX_OOP2({path}); }

  std::string base, dir, work;
  std::filesystem::path before;
};

// A connection's number is its request's record number, right-aligned in ten places. The first
// request is record 1, which gives nine blanks and then "1".
const std::string kConn = "         1";  // number text of the first record, the connection request

// Expected records: op "1" is a request, "3" a datum and "2" a value. r2 is the target TCPIP, r3
// carries the datum or value, and r4 is the number of the request record they belong to.
Msg request(const std::string& sender) { return {"1", sender, "Slave", "000", "TCPIP", "FALSE"}; }
Msg data(const std::string& d, const std::string& conn = kConn) { return {"3", "Server1", "TCPIP", d, conn, "FALSE"}; }
Msg value(const std::string& v, const std::string& conn = kConn) { return {"2", "Server1", "TCPIP", v, conn, "FALSE"}; }

TEST_F(IpClient, SvslThreeBuildsTheClientAndReadsTheVslPath) {
  // The resistances are counted beforehand, so the test checks that exactly nine are added and
  // that the ninth is the LISTEN one.
  std::size_t entries = var(fw::Var::Resistances).size();
  startClient();
  EXPECT_EQ(fw::QX_GVSL({}).number(), 2);
  EXPECT_EQ(fw::QX_GVSP({}).text(), dir);
  EXPECT_TRUE(l3Switch());
  EXPECT_FALSE(l3Link());
  EXPECT_EQ(var(fw::Var::Flag).number(), 4);
  EXPECT_EQ(var(fw::Var::Flag2).number(), 3);
  EXPECT_EQ(var(fw::Var::Flag3).number(), 4);
  EXPECT_EQ(fw::serverField(fw::kSrvMainResistance).text(), "CIRCUITS\\SYS_C1\\B1\\STARTUP");
  EXPECT_EQ(var(fw::Var::Classes).size(), 1u);
  ASSERT_EQ(var(fw::Var::Objects).size(), 1u);
  EXPECT_EQ(var(fw::Var::Objects)[1][3].text(), "VSL3");
  EXPECT_EQ(attribute("VSL3.FEEDBACK").logical(), false);
  EXPECT_EQ(attribute("VSL3.MULTISEND").logical(), false);
  ASSERT_EQ(var(fw::Var::Resistances).size(), entries + 9);
  Value last = var(fw::Var::Resistances)[entries + 9];
  EXPECT_EQ(last[2].text(), "kebSLC10()");
  EXPECT_EQ(last[3].text(), "Circuits\\SYS_C1\\B1\\LISTEN");

  // Six variables whose value is nothing, in their order.
  Value vars = var(fw::Var::Vars);
  // Only the names are checked here; the type and the nil value are checked in the loop below.
  const std::vector<std::string> names = {"MYCON", "Socket_Address", "Socket_Port", "DATASTR", "Feedback",
                                          "MultiSend"};
  ASSERT_EQ(vars.size(), names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(vars[i + 1][fw::kElectronName].text(), names[i]);
    EXPECT_EQ(vars[i + 1][fw::kElectronType].number(), 1);
    EXPECT_TRUE(vars[i + 1][fw::kElectronValue].isNil());
  }
  ASSERT_EQ(var(fw::Var::Connections).size(), 1u);
  Value con = var(fw::Var::Connections)[1];
  EXPECT_EQ(con[fw::kConnName].text(), "MYCON");
  EXPECT_EQ(con[fw::kConnVariable].text(), "MYCON");
  ASSERT_EQ(con[fw::kConnTargets].size(), 1u);
  EXPECT_EQ(con[fw::kConnTargets][1].text(), "TCPIP");
  Value veto = var(fw::Var::Vetos)[1];
  EXPECT_EQ(veto[fw::kVetoName].text(), "DATA_ARRIVAL");
  EXPECT_EQ(veto[fw::kVetoResistance].text(), "DATAARRIVAL");
  EXPECT_EQ(var(fw::Var::Channels)[2][fw::kChannelSubshell].text(), "D");
  // It is not made the receive veto, and nothing is sent while it is built.
  EXPECT_TRUE(rt::isEmpty(fw::serverField(fw::kSrvReceiveVeto)));
  // Building the client writes no record.
  EXPECT_TRUE(messages().empty());
}

TEST_F(IpClient, VetoPathIsTrimmedAndMayBeMissing) {
  struct Case {
    const char* name;
    std::string content;  // "-" for no file
    std::string path;
  };
  // Leading and trailing blanks are cut, and so is an end-of-file mark. A trailing CR LF stays in
  // the path. An empty file and no file both give an empty path.
  const std::vector<Case> cases = {
      {"blanks", "  C:\\Shared  ", "C:\\Shared"},
      {"crlf", "C:\\Shared\r\n", "C:\\Shared\r\n"},
      {"eof mark", "C:\\Shared\x1a", "C:\\Shared"},
      {"empty", "", ""},
      {"missing", "-", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The file is removed each round, so the "missing" case really finds none.
    std::filesystem::remove(work + "/VETOPATH.TXT");
    if (c.content != "-") vetoPath(c.content);
    // A value set beforehand shows that startup overwrites the path even when the result is empty.
    fw::QX_SVSP({"before"});
    run("QX_L3STARTUP()");
    EXPECT_EQ(fw::QX_GVSP({}).text(), c.path);
    // Run again through the server main resistance, the file is read afresh.
    vetoPath("\tOther ");
    fw::QX_CALLR({fw::serverField(fw::kSrvMainResistance)});
    EXPECT_EQ(fw::QX_GVSP({}).text(), "Other");
  }
}

TEST_F(IpClient, VetoPathThatIsNoRegularFileCountsAsMissing) {
  const std::string file = work + "/VETOPATH.TXT";
  struct Case {
    const char* name;
    bool (*make)(const std::string&);
  } cases[] = {
      {"fifo", [](const std::string& f) { return ::mkfifo(f.c_str(), 0600) == 0; }},
      {"link to /dev/zero", [](const std::string& f) { return ::symlink("/dev/zero", f.c_str()) == 0; }},
      {"folder", [](const std::string& f) { return ::mkdir(f.c_str(), 0700) == 0; }},
  };
  // A FIFO with no writer would block an open for reading, and /dev/zero never ends. Each case
  // therefore runs in a child that must finish within the limit, and returns true only if the path
  // is empty and the level is 2.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(file);
    ASSERT_TRUE(c.make(file));
    fw::QX_SVSP({"before"});
    EXPECT_TRUE(inChildWithin(10, [] {
      fw::QX_SVSL({"3"});
      return fw::QX_GVSP({}).text().empty() && fw::QX_GVSL({}).number() == 2;
    }));
  }
}

// The current folder, sticky and writable by all: a link there that another account made is not
// read, and counts as no file; one of ours is.
TEST_F(IpClient, VetoPathThatIsAnotherAccountsLinkCountsAsMissing) {
  SKIP_UNLESS_PEER_ACCOUNT();
  const std::string priv = base + "/private", secret = priv + "/VETO.TXT", file = work + "/VETOPATH.TXT";
  // base can be searched by other accounts, work is sticky and writable by all, and the private
  // folder is reachable only by its owner. The peer account can place a link in work that points
  // at a file it cannot read itself.
  ASSERT_EQ(::chmod(base.c_str(), 0755), 0);
  ASSERT_EQ(::chmod(work.c_str(), 01777), 0);
  ASSERT_TRUE(std::filesystem::create_directory(priv));
  ASSERT_EQ(::chmod(priv.c_str(), 0700), 0);
  std::ofstream(secret, std::ios::binary) << "/our/own/folder";
  struct Case {
    const char* link;
    bool peers;
    const char* path;
  } cases[] = {{"another account's", true, ""}, {"ours", false, "/our/own/folder"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link);
    std::filesystem::remove(file);
    if (c.peers)
      ASSERT_TRUE(testing_support::peerLink(secret, file));
    else
      ASSERT_EQ(::symlink(secret.c_str(), file.c_str()), 0);
    fw::QX_SVSP({"before"});
    run("QX_L3STARTUP()");
    EXPECT_EQ(fw::QX_GVSP({}).text(), c.path);
  }
}

TEST_F(IpClient, VetoPathHoldingANulOpensNoTable) {
  // Cut at the NUL the path would name the message table itself.
  const std::string path = dir + "\\QX2.DBF" + std::string(1, '\0') + "more";
  vetoPath(path);
  run("QX_L3STARTUP()");
  EXPECT_EQ(fw::QX_GVSP({}).text(), path);
  // The whole path, NUL and everything after it, names no file. The open fails with OS code 2 and
  // no table is left open, rather than QX2.DBF being opened at the cut.
  rt::ErrorObject e = raisedBy([] { fw::QX_OVFILE({"QX2.DBF"}); });
  EXPECT_EQ(e.genCode, rt::kGenOpen);
  EXPECT_EQ(e.osCode, 2);
  EXPECT_FALSE(tables::isOpen());
}

TEST_F(IpClient, SsapFindsTheFirstAccessPointTrimmedAndCaseBlind) {
  // None declared: false, before the object is ever looked at.
  EXPECT_FALSE(fw::QX_SSAP({"Server2"}).logical());
  startClient();
  EXPECT_FALSE(fw::QX_SSAP({"Server2"}).logical());
  // Before any access point is set, the VSL3 object holds only these two attributes.
  EXPECT_EQ(fw::get(fw::Var::Objects)[1][6].size(), 2u);  // only FEEDBACK and MULTISEND are set

  fw::QX_DSAP({"Server2", "10.0.0.2", "5002"});
  fw::QX_DSAP({"SERVER2", "10.0.0.9", "5009"});
  // Whatever arguments are given are stored unchanged; here a number is stored as the address.
  fw::QX_DSAP({"Other", 17, Value()});  // no check of any argument
  ASSERT_EQ(var(fw::Var::Sap).size(), 3u);
  EXPECT_EQ(var(fw::Var::Sap)[3][2].number(), 17);

  EXPECT_FALSE(fw::QX_SSAP({"Server"}).logical());  // no prefix match
  EXPECT_TRUE(fw::QX_SSAP({" server2 "}).logical());
  EXPECT_EQ(attribute("VSL3.SOCKET_ADDRESS").text(), "10.0.0.2");
  EXPECT_EQ(attribute("VSL3.SOCKET_PORT").text(), "5002");
}

TEST_F(IpClient, StartbindWithoutAccessPointDoesNothingAndEndbindNothingEver) {
  startClient();
  fw::QX_STARTBIND({});
  fw::QX_ENDBIND({});
  EXPECT_FALSE(l3Link());
  EXPECT_TRUE(l3Switch());
  EXPECT_TRUE(messages().empty());
}

TEST_F(IpClient, StartbindSendsTheBindToTcpip) {
  startClient();
  fw::QX_DSAP({"server1", "10.0.0.1", "5001"});
  fw::QX_STARTBIND({});
  EXPECT_TRUE(l3Link());
  // Six records, all under connection record 1: the request, the address, the port, BIND and the
  // two OFF values.
  EXPECT_EQ(messages(), (std::vector<Msg>{request("Server1"), data("10.0.0.1"), data("5001"), value("BIND"),
                                          value("MULTISENDOFF"), value("FEEDBACKOFF")}));

  // The attributes a program may set decide the last two values.
  fw::QX_OOP1({"VSL3.MULTISEND", true});
  fw::QX_OOP1({"VSL3.FEEDBACK", true});
  // A second bind writes a new request at record 7 (all[6]), and its values carry that number.
  fw::QX_STARTBIND({});  // with the link open: still the shared table
  std::vector<Msg> all = messages();
  ASSERT_EQ(all.size(), 12u);
  EXPECT_EQ(all[6], request("Server1"));
  EXPECT_EQ(all[10], value("MULTISENDON", "         7"));
  EXPECT_EQ(all[11], value("FEEDBACKON", "         7"));
  EXPECT_TRUE(l3Link());
}

TEST_F(IpClient, RegularCourseThroughTheConnectionOperations) {
  startClient();
  fw::QX_DSAP({"Server2", "10.0.0.2", "5002"});
  // "A" has no access point declared, so only Server2 can be reached.
  programConnection({"A", "Server2"});
  run("QX_CCONNECT()");
  EXPECT_TRUE(l3Link());
  run("QX_CSD(\"hello\")");
  run("QX_CSV(\"go\")");
  EXPECT_TRUE(l3Switch());
  run("QX_CDISCONNECT()");
  EXPECT_FALSE(l3Link());
  // Only Server2 is reached, through TCPIP; "A" receives nothing.
  EXPECT_EQ(messages(),
            (std::vector<Msg>{request("Server1"), data("10.0.0.2"), data("5002"), value("CONNECT"), data("hello"),
                              value("SENDDATA"), data("go"), value("SENDVETO"), value("CLOSE"),
                              {"4", "Server1", "TCPIP", "", kConn, ""}}));
}

TEST_F(IpClient, SendsWhileTheSwitchIsOffLeaveItOn) {
  startClient();
  fw::QX_DSAP({"Server2", "10.0.0.2", "5002"});
  fw::QX_SSAP({"Server2"});
  fw::QX_L3CON({});
  for (const char* call : {"QX_L3SD(\"d\")", "QX_L3SV(\"v\")"}) {
    SCOPED_TRACE(call);
    // The switch is cleared by hand before each send; after it the switch must be on again. The
    // four records before all[4] come from QX_L3CON.
    sysmem(fw::kMemL3Switch) = false;
    run(call);
    EXPECT_TRUE(l3Switch());
  }
  std::vector<Msg> all = messages();
  ASSERT_EQ(all.size(), 8u);
  EXPECT_EQ(all[4], data("d"));
  EXPECT_EQ(all[5], value("SENDDATA"));
  EXPECT_EQ(all[6], data("v"));
  EXPECT_EQ(all[7], value("SENDVETO"));
}

TEST_F(IpClient, MethodsCalledByAddressRunOnlyWhereTheyMay) {
  startClient();
  fw::QX_DSAP({"Server2", "10.0.0.2", "5002"});
  fw::QX_SSAP({"Server2"});
  for (const char* address : {"Circuits\\SYS_C1\\B1\\CONNECT", "Circuits\\SYS_C1\\B1\\SENDDATA",
                              "Circuits\\SYS_C1\\B1\\SENDVETO", "Circuits\\SYS_C1\\B1\\DATAARRIVAL"})
    fw::QX_CALLR({address});
  // Before QX_L3CON, none of these four methods writes anything when called by address.
  EXPECT_TRUE(messages().empty());
  fw::QX_L3CON({});
  fw::QX_CALLR({"Circuits\\SYS_C1\\B1\\CLOSE"});
  std::vector<Msg> all = messages();
  ASSERT_EQ(all.size(), 6u);
  EXPECT_EQ(all[4], value("CLOSE"));
  // After the four records of QX_L3CON, CLOSE adds its value and a disconnection (op "4") with
  // empty r3 and r5.
  EXPECT_EQ(all[5], (Msg{"4", "Server1", "TCPIP", "", kConn, ""}));
}

// CLOSE with the link open, by address or through QX_L3DIS: its value goes through the L3 client
// as any value does, its disconnection closes the link, and the CLOSE that calls in turn writes
// the value "CLOSE" and the disconnection.
TEST_F(IpClient, CloseWithTheLinkOpenSendsItsValueThroughTheClientAndClosesTheLink) {
  startClient();
  fw::QX_DSAP({"Server2", "10.0.0.2", "5002"});
  const std::vector<const char*> calls = {"QX_CALLR(\"Circuits\\SYS_C1\\B1\\CLOSE\")", "QX_L3DIS()"};
  for (std::size_t k = 0; k < calls.size(); ++k) {
    SCOPED_TRACE(calls[k]);
    programConnection({"Server2"});
    run("QX_CCONNECT()");
    ASSERT_TRUE(l3Link());
    std::size_t before = messages().size();
    // The connect wrote four records ending at record "before", so its request is record before-3.
    // In the first round before is 4, which gives record 1. In the second round before is 13,
    // which gives record 10.
    const std::string conn = rt::numberText(static_cast<double>(before - 3));  // the connect's request
    run(calls[k]);
    EXPECT_FALSE(l3Link());
    EXPECT_TRUE(l3Switch());
    std::vector<Msg> all = messages();
    // Exactly four records are added: the datum "CLOSE", SENDVETO, the value "CLOSE" and the
    // disconnection.
    ASSERT_EQ(all.size(), before + 4);
    EXPECT_EQ(std::vector<Msg>(all.begin() + static_cast<std::ptrdiff_t>(before), all.end()),
              (std::vector<Msg>{data("CLOSE", conn), value("SENDVETO", conn), value("CLOSE", conn),
                                {"4", "Server1", "TCPIP", "", conn, ""}}));
    // The link is closed: a later send goes to the shared table under no L3 client.
    run("QX_CSV(\"later\")");
    all = messages();
    ASSERT_EQ(all.size(), before + 5);
    EXPECT_EQ(all.back().r3, "later");
  }
}

// An access point whose address or port is no text: the connect or bind is refused before
// anything is written.
TEST_F(IpClient, AnAccessPointThatIsNoTextIsRefusedBeforeAnythingIsSent) {
  startClient();
  struct Case {
    const char* name;
    Value address, port;
  };
  const std::vector<Case> cases = {
      {"number port", "10.0.0.2", 5002},
      {"number address", 10, "5002"},
      {"logical port", "10.0.0.2", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The access points are emptied each round, so only this case's points exist.
    fw::get(fw::Var::Sap).list()->items.clear();
    fw::QX_DSAP({"Server2", c.address, c.port});
    // Both servers get the bad point: the connect looks up Server2, and the bind looks up Server1.
    fw::QX_DSAP({"Server1", c.address, c.port});
    programConnection({"Server2"});
    EXPECT_EQ(raisedBy([] { run("QX_CCONNECT()"); }).description.text(), "Argument error");
    EXPECT_EQ(raisedBy([] { fw::QX_STARTBIND({}); }).description.text(), "Argument error");
    EXPECT_TRUE(messages().empty());
    EXPECT_FALSE(l3Link());
  }
}

// Where the hand-over rules alone would send a method's own sends back into it.
TEST_F(IpClient, InnerSendsStayOnTheSharedTable) {
  startClient();
  fw::QX_DSAP({"Server2", "10.0.0.2", "5002"});
  programConnection({"Server2"});

  // A connect while the link is open.
  run("QX_CCONNECT()");
  // The second connect writes its own request at record 5 (all[4]), and its CONNECT value carries
  // "         5". Its sends are not passed back into the open link.
  run("QX_CCONNECT()");
  EXPECT_TRUE(l3Link());
  std::vector<Msg> all = messages();
  ASSERT_EQ(all.size(), 8u);
  EXPECT_EQ(all[4], request("Server1"));
  EXPECT_EQ(all[7], value("CONNECT", "         5"));

  // "TCPIP" with an access point of its own.
  fw::QX_DSAP({"TCPIP", "10.0.0.3", "5003"});
  run("QX_SCC(\"NET\", \"S\", \"U\", \"V\")");
  sysmem(fw::kMemL3Open) = false;
  run("QX_CCONNECT()");
  all = messages();
  ASSERT_EQ(all.size(), 12u);
  EXPECT_EQ(all[9], data("10.0.0.2", "         9"));

  // A disconnect with the link closed to a target that has an access point.
  sysmem(fw::kMemL3Open) = false;
  // The disconnect writes two records under connection 9: the value "CLOSE" and the op "4".
  run("QX_CDISCONNECT()");
  EXPECT_FALSE(l3Link());
  all = messages();
  ASSERT_EQ(all.size(), 14u);
  EXPECT_EQ(all[12], value("CLOSE", "         9"));
  EXPECT_EQ(all[13].op, "4");
}

TEST_F(IpClient, NewConnectionAcceptsOnlyAConnectionRequest) {
  startClient();
  testing::internal::CaptureStdout();
  // With no request kind set, NEW_CONNECTION prints nothing. Once the kind is 1, it prints the
  // connection line.
  fw::QX_CALLR({"Circuits\\SYS_C1\\B1\\NEW_CONNECTION"});
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  fw::serverField(fw::kSrvRequestKind) = 1;
  testing::internal::CaptureStdout();
  fw::QX_CALLR({"Circuits\\SYS_C1\\B1\\NEW_CONNECTION"});
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "\nTHERE ARE CONNECTION");
}

TEST_F(IpClient, BuildsInTheActiveServer) {
  newServer("Server2");
  // Server2 is made the active server, and the client is built straight through QX_IPCLI.
  fw::set(fw::Var::As, 2);
  vetoPath(dir);
  fw::QX_IPCLI({});
  for (fw::Var list : {fw::Var::Atoms, fw::Var::Shells, fw::Var::Subshells, fw::Var::Vars, fw::Var::Circuits,
                       fw::Var::Branches, fw::Var::Res, fw::Var::Vetos, fw::Var::Channels, fw::Var::Connections,
                       fw::Var::Resistances, fw::Var::Classes, fw::Var::Objects}) {
    Value records = var(list);
    ASSERT_GT(records.size(), 0u) << fw::varName(list);
    // Field 1 of every record in each list must be 2, the active server's number.
    for (std::size_t i = 1; i <= records.size(); ++i) EXPECT_EQ(records[i][1].number(), 2) << fw::varName(list);
  }
  // Server1 keeps an empty main resistance; only the active server gets STARTUP.
  EXPECT_TRUE(rt::isEmpty(get(fw::Var::Servers)[1][fw::kSrvMainResistance]));
  EXPECT_EQ(fw::serverField(fw::kSrvMainResistance).text(), "CIRCUITS\\SYS_C1\\B1\\STARTUP");
}

TEST_F(IpClient, WithoutTheClientTheObjectLayerEndsTheProgram) {
  fw::QX_DSAP({"Server2", "10.0.0.2", "5002"});
  // With no client built, selecting an access point ends the process with exit code 0. EXPECT_EXIT
  // checks this in a child process.
  EXPECT_EXIT(fw::QX_SSAP({"Server2"}), testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace fwtest
