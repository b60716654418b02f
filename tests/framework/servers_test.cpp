/*
 * Tests framework startup and server records. It checks the initial values QX_ON gives the
 * framework's public variables, QX_SYSMEM's 54 slots and QX_QXSYS's 23 event lists, and that a
 * second QX_ON replaces every list instead of clearing it. It also covers QX_NEWSERVER's 38-field
 * record and the active index QX_AS, the counter getters that read fields 4 to 15 of the active
 * record, the trace screen, and the QXLIB procedure table. Expected values are Initial entries,
 * each checked by expectInitial.
 */
#include <string>
#include <vector>

#include "platform/tables/tables.h"
#include "tests/framework/fixture.h"

namespace fwtest {
namespace {

// An initial value: 'N' number, 'L' logical, 'T' text, 'A' empty list.
struct Initial {
  // 1-based slot or field position; 0 where no position applies, as for the list variables.
  int pos;
  char kind;
  // Expected number for 'N'; for 'L' any nonzero value means true.
  double number = 0;
  // Expected text for 'T'. The defaults make {7, 'T'} expect empty text and {1, 'N'} expect 0.
  const char* text = "";
};

// An ASSERT failure returns from this helper only, so a value of the wrong kind skips its value
// check and the caller goes on. An unknown kind checks nothing.
void expectInitial(const Value& v, const Initial& e, const std::string& where) {
  SCOPED_TRACE(where + " " + std::to_string(e.pos));
  switch (e.kind) {
    case 'N':
      ASSERT_TRUE(v.isNumber());
      EXPECT_EQ(v.number(), e.number);
      break;
    case 'L':
      ASSERT_TRUE(v.isLogical());
      EXPECT_EQ(v.logical(), e.number != 0);
      break;
    case 'T':
      ASSERT_TRUE(v.isText());
      EXPECT_EQ(v.text(), e.text);
      break;
    case 'A':
      ASSERT_TRUE(v.isList());
      EXPECT_EQ(v.size(), 0u);
      break;
  }
}

// Entries run through positions 1 to 54 in order. Slots 8 and 28 start at 1, slot 33 starts true,
// and slot 4, the domain, starts as an empty list.
const std::vector<Initial> kSysmem = {
    {1, 'N'},  {2, 'N'},  {3, 'N'},  {4, 'A'},  {5, 'N'},     {6, 'N'},  {7, 'T'},  {8, 'N', 1}, {9, 'A'},
    {10, 'N'}, {11, 'N'}, {12, 'N'}, {13, 'N'}, {14, 'N'},    {15, 'N'}, {16, 'N'}, {17, 'N'},   {18, 'N'},
    {19, 'N'}, {20, 'N'}, {21, 'N'}, {22, 'N'}, {23, 'N'},    {24, 'A'}, {25, 'T'}, {26, 'T'},   {27, 'T'},
    {28, 'N', 1}, {29, 'T'}, {30, 'L', 0}, {31, 'N'}, {32, 'T'}, {33, 'L', 1}, {34, 'T'}, {35, 'T'}, {36, 'T'},
    {37, 'T'}, {38, 'T'}, {39, 'N'}, {40, 'L', 0}, {41, 'T'}, {42, 'L', 0}, {43, 'L', 0}, {44, 'L', 0}, {45, 'A'},
    {46, 'N'}, {47, 'A'}, {48, 'A'}, {49, 'A'}, {50, 'A'}, {51, 'N'}, {52, 'N'}, {53, 'N'}, {54, 'N'},
};

// The 26 list variables, each expected to start empty and be replaced with a new list by every
// QX_ON.
const char* const kListVars[] = {"QX_SERVERS",  "QX_RESISTANCES", "QX_ATOMS",    "QX_SHELLS",  "QX_SUBSHELLS",
                                  "QX_VARS",     "QX_VESSELS",     "QX_VSATOMS",  "QX_REACTIONS", "QX_RITEMS",
                                  "QX_CIRCUITS", "QX_BRANCHES",    "QX_RES",      "QX_VETOS",   "QX_CHANNELS",
                                  "QX_CONNECTIONS", "QX_NETS",     "QX_VDFSA",    "QX_AREAS",   "QX_IDLE",
                                  "QX_CLASSES",  "QX_OBJECTS",     "QX_SAP",      "QX_ESRES",   "QX_ESGOAL",
                                  "QX_ESSTEP"};

TEST_F(Framework, OnGivesEveryVariableItsInitialValue) {
  EXPECT_TRUE(rt::getVar("QX_VISIBLE").isLogical());
  EXPECT_FALSE(rt::getVar("QX_VISIBLE").logical());
  for (const char* n : {"QX_AS", "QX_FLAG", "QX_FLAG2", "QX_FLAG3"}) {
    SCOPED_TRACE(n);
    ASSERT_TRUE(rt::getVar(n).isNumber());
    EXPECT_EQ(rt::getVar(n).number(), 0);
  }
  for (const char* n : kListVars) expectInitial(rt::getVar(n), {0, 'A'}, n);

  Value mem = rt::getVar("QX_SYSMEM");
  ASSERT_EQ(mem.size(), 54u);
  for (const Initial& e : kSysmem) expectInitial(mem[e.pos], e, "slot");
  // Every list slot is a list of its own.
  std::vector<rt::List*> seen;
  for (const Initial& e : kSysmem)
    if (e.kind == 'A') seen.push_back(mem[e.pos].list().get());
  for (std::size_t i = 0; i < seen.size(); ++i)
    for (std::size_t j = i + 1; j < seen.size(); ++j) EXPECT_NE(seen[i], seen[j]);

  Value events = rt::getVar("QX_QXSYS");
  ASSERT_EQ(events.size(), 23u);
  for (std::size_t i = 1; i <= 23; ++i) {
    ASSERT_TRUE(events[i].isList());
    EXPECT_EQ(events[i].size(), 0u);
    if (i > 1) {
      // Each event list is compared only with its neighbour.
      EXPECT_NE(events[i].list(), events[i - 1].list());
    }
  }
}

// Values fetched before QX_ON keep pointing at the old lists, and later framework calls add only
// to the new ones.
TEST_F(Framework, OnTwiceResetsStateAndOldHoldersKeepTheirLists) {
  newServer("Server1");
  fw::QX_NEWR({"ECHO()", "A"});
  rt::setPublic("QX_FLAG3", 2);
  sysmem(fw::kMemVslLevel) = 2;
  std::vector<Value> before;
  for (const char* n : kListVars) before.push_back(rt::getVar(n));
  Value oldMem = rt::getVar("QX_SYSMEM");
  Value oldDomain = oldMem[4];

  fw::QX_ON({});

  EXPECT_EQ(rt::getVar("QX_SERVERS").size(), 0u);
  EXPECT_EQ(rt::getVar("QX_AS").number(), 0);
  EXPECT_EQ(rt::getVar("QX_FLAG3").number(), 0);
  EXPECT_EQ(sysmem(fw::kMemVslLevel).number(), 1);
  for (std::size_t i = 0; i < before.size(); ++i) {
    SCOPED_TRACE(kListVars[i]);
    EXPECT_NE(rt::getVar(kListVars[i]).list(), before[i].list());
  }
  EXPECT_NE(rt::getVar("QX_SYSMEM").list(), oldMem.list());
  EXPECT_NE(sysmem(4).list(), oldDomain.list());

  // The framework adds to the new lists only.
  newServer("Server2");
  fw::QX_NEWR({"ECHO()", "B"});
  // before[0] is QX_SERVERS and before[1] is QX_RESISTANCES, each still holding only what
  // Server1's setup added.
  EXPECT_EQ(before[0].size(), 1u);
  EXPECT_EQ(before[0][1][1].text(), "Server1");
  EXPECT_EQ(before[1].size(), 1u);
  EXPECT_EQ(rt::getVar("QX_SERVERS").size(), 1u);
  EXPECT_EQ(oldMem[fw::kMemVslLevel].number(), 2);
}

// QX_AS becomes 1, the new record's position. Field 18 starts at 1, field 31 starts true, and
// field 29 is an empty list.
TEST_F(Framework, NewServerAppendsRecordWithInitialFieldsAndMakesItActive) {
  tables::selectArea(1);
  fw::QX_NEWSERVER({"Server1", "Slave", "000"});
  EXPECT_EQ(var(fw::Var::As).number(), 1);
  Value s = var(fw::Var::Servers)[1];
  ASSERT_EQ(s.size(), 38u);
  const std::vector<Initial> fields = {
      {1, 'T', 0, "Server1"}, {2, 'T', 0, "Slave"}, {3, 'T', 0, "000"}, {4, 'N'}, {5, 'N'}, {6, 'N'}, {7, 'N'},
      {8, 'N'}, {9, 'N'}, {10, 'N'}, {11, 'N'}, {12, 'N'}, {13, 'N'}, {14, 'N'}, {15, 'N'}, {16, 'L', 0},
      {17, 'L', 0}, {18, 'N', 1}, {19, 'N'}, {20, 'N'}, {21, 'T'}, {22, 'L', 0}, {23, 'T'}, {24, 'T'}, {25, 'N'},
      {26, 'T'}, {27, 'N'}, {28, 'N'}, {29, 'A'}, {30, 'N'}, {31, 'L', 1}, {32, 'T'}, {33, 'N'}, {34, 'N'},
      {35, 'T'}, {36, 'N'}, {37, 'L', 0}, {38, 'T'},
  };
  for (const Initial& e : fields) expectInitial(s[e.pos], e, "field");
  // At level 1 no table is touched.
  EXPECT_EQ(tables::currentArea(), 1);
  EXPECT_FALSE(tables::isOpen());
  EXPECT_FALSE(sysmem(fw::kMemSharedOpen).logical());
}

// Names are neither trimmed nor checked for duplicates; both records are appended and QX_AS points
// at the second.
TEST_F(Framework, NewServerStoresArgumentsUnchangedAndDuplicatesBothExist) {
  fw::QX_NEWSERVER({" a ", "t", "e"});
  fw::QX_NEWSERVER({" a ", "u", "f"});
  Value servers = var(fw::Var::Servers);
  ASSERT_EQ(servers.size(), 2u);
  EXPECT_EQ(servers[1][1].text(), " a ");
  EXPECT_EQ(servers[2][1].text(), " a ");
  EXPECT_EQ(servers[2][2].text(), "u");
  EXPECT_EQ(var(fw::Var::As).number(), 2);
  // Each record has its own list of accepted connections.
  EXPECT_NE(servers[1][29].list(), servers[2][29].list());
}

// Getter name and the server field it reads: fields 4 to 15 in order, the same order as the count
// rows of the trace screen.
const std::vector<std::pair<const char*, int>> kCounters = {
    {"QX_AC", 4},   {"QX_SC", 5},   {"QX_SSC", 6},  {"QX_EC", 7},     {"QX_VC", 8},   {"QX_RC", 9},
    {"QX_CC", 10},  {"QX_BC", 11},  {"QX_RESC", 12}, {"QX_VETOSC", 13}, {"QX_CHC", 14}, {"QX_CONC", 15},
};

TEST_F(Framework, CounterGettersReadTheActiveServersField) {
  newServer("Server1");
  for (const auto& [name, field] : kCounters) EXPECT_EQ(rt::callByName(name).number(), 0) << name;
  newServer("Server2");
  Value servers = var(fw::Var::Servers);
  for (const auto& [name, field] : kCounters) {
    // Distinct values per field and per server make a getter that reads the wrong field or record
    // fail.
    servers[1][field] = 100 + field;
    servers[2][field] = 200 + field;
  }
  for (const auto& [name, field] : kCounters) {
    SCOPED_TRACE(name);
    rt::setPublic("QX_AS", 1);
    EXPECT_EQ(rt::callByName(name).number(), 100 + field);
    rt::setPublic("QX_AS", 2);
    EXPECT_EQ(rt::callByName(name).number(), 200 + field);
  }
}

// Before any server exists QX_AS is 0, which gives "Bound error". Once the publics are cleared,
// the lookup fails on QX_SERVERS itself, and the error names it.
TEST_F(Framework, CounterWithoutActiveServerIsBoundErrorAndBeforeOnNoVariable) {
  EXPECT_EQ(raisedBy([] { fw::QX_AC({}); }).description.text(), "Bound error");
  rt::clearPublics();
  rt::ErrorObject e = raisedBy([] { fw::QX_CC({}); });
  EXPECT_EQ(e.description.text(), "Variable does not exist");
  EXPECT_EQ(e.operation, "QX_SERVERS");
}

TEST_F(Framework, NewServerTraceScreenWhenVisible) {
  rt::setPublic("QX_VISIBLE", true);
  testing::internal::CaptureStdout();
  fw::QX_NEWSERVER({"Server1", "Slave", "000"});
  rt::consoleFlush();
  std::string out = testing::internal::GetCapturedStdout();
  const std::string expected =
      " Creating New Server...\n\n\n"
      " SERVER NAME                : Server1\n"
      " SERVER TYPE                : Slave\n"
      " SERVER EIGENVALUE          : 000\n"
      " ATOMS NUMBER               :          0\n"
      " SHELLS NUMBER              :          0\n"
      " SUBSHELLS NUMBER           :          0\n"
      " ELECTRONS NUMBER           :          0\n"
      " VESSELS NUMBER             :          0\n"
      " REACTIONS NUMBER           :          0\n"
      " CIRCUITS NUMBER            :          0\n"
      " BRANCHES NUMBER            :          0\n"
      " RESISTANCES NUMBER         :          0\n"
      " VETOS NUMBER               :          0\n"
      " CHANNELS NUMBER            :          0\n"
      " CONNECTIONS NUMBER         :          0\n";
  // The block may appear anywhere in the output, so text printed before or after it does not
  // matter.
  EXPECT_NE(out.find(expected), std::string::npos) << out;
}

// QX_VISIBLE starts false, so neither server creation nor QX_NEWR prints anything.
TEST_F(Framework, NoTraceScreenWhileInvisible) {
  testing::internal::CaptureStdout();
  newServer("Server1");
  fw::QX_NEWR({"ECHO()", "A"});
  rt::consoleFlush();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(Framework, EveryProcedureIsPublicAndOnIsTheModulesFirst) {
  const rt::Module* qxlib = nullptr;
  for (const rt::Module& m : rt::modules())
    if (m.name == "QXLIB") qxlib = &m;
  ASSERT_NE(qxlib, nullptr);
  ASSERT_FALSE(qxlib->procs.empty());
  // QX_ON must come first and be the only procedure flagged kPublic together with kFirst.
  EXPECT_EQ(qxlib->procs[0].name, "QX_ON");
  EXPECT_EQ(qxlib->procs[0].flags, rt::kPublic | rt::kFirst);
  for (const rt::ProcDef& p : qxlib->procs) {
    SCOPED_TRACE(p.name);
    ASSERT_NE(rt::findProcedure(p.name), nullptr);
    // Each procedure in the module must resolve by name to the same function the module lists.
    EXPECT_EQ(rt::findProcedure(p.name)->fn, p.fn);
    if (&p != &qxlib->procs[0]) {
      EXPECT_EQ(p.flags, unsigned(rt::kPublic));
    }
  }
  for (const char* n : {"QX_ON", "QX_NEWSERVER", "QX_AC", "QX_SC", "QX_SSC", "QX_EC", "QX_VC", "QX_RC", "QX_CC",
                        "QX_BC", "QX_RESC", "QX_VETOSC", "QX_CHC", "QX_CONC", "QX_NEWR", "QX_GRFUNC", "QX_CALLR",
                        "QX_ADDRES", "QX_DOEVENTS", "QX_SLEEPT", "QX_NEWCIRCUIT", "QX_NEWBRANCH", "QX_NRESIS",
                        "QX_MRESIS", "QX_MSWITCH", "QX_BPATO", "QX_BSWITCH", "QX_ESARES", "QX_ESAGOAL",
                        "QX_ESASTEP", "QX_SVSL", "QX_GVSL", "QX_SVSP", "QX_GVSP", "QX_OVFILE", "QX_CVFILE"})
    EXPECT_NE(rt::findProcedure(n), nullptr) << n;
}

TEST_F(Framework, ScriptTextsDriveTheFramework) {
  // Call texts accept single-quoted texts, and the framework variables can be read and indexed
  // from scripts.
  run("QX_NEWSERVER('Server1', 'Slave', '000')");
  run("QX_NEWSERVER('Server2', 'Slave', '000')");
  EXPECT_EQ(run("QX_AS").number(), 2);
  EXPECT_EQ(run("QX_SERVERS[1][1]").text(), "Server1");
  // Slot 28 still holds its initial 1 after two servers are created.
  EXPECT_EQ(run("QX_SYSMEM[28]").number(), 1);
  EXPECT_EQ(run("QX_CC()").number(), 0);
}

}  // namespace
}  // namespace fwtest
