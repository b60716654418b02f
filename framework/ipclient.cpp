// Access points and the IP client model.
//
// The L3 client is a small program on the framework itself: matter, a circuit whose branch "B1"
// holds the methods of the class "VSL3", a veto, two channels and the connection "MYCON" to the
// server "TCPIP". The connection operations hand a request over to it while the L3 switch is on
// (or once an L3 link is open); its methods then send the request on to "TCPIP" through the
// shared message table.
#include "framework/ipclient.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "framework/groups.h"
#include "framework/matter.h"
#include "framework/objects.h"
#include "framework/procedures.h"
#include "framework/state.h"
#include "framework/vetoes.h"
#include "platform/files/files.h"
#include "platform/runtime/console.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/procs.h"
#include "platform/runtime/texts.h"
#include "platform/runtime/vars.h"

namespace fw {

namespace {

// The connection operations and the server main resistance belong to other concerns; they are
// reached by name.
Value call(const char* name, const Args& args = {}) { return rt::callByName(name, args); }

bool inMethodCall() { return isTrue(QX_CASMETHOD({})); }

// While CONNECT and LISTEN run, and CLOSE with the link closed, the connection operations they
// call must write to the shared table and never hand back to the L3 client, which would call the
// same method again without end (a connect with the link open, a disconnect with the link closed
// to a target with an access point, "TCPIP" with an access point of its own). Both switches are
// off for the body and are given back their values afterwards.
class SharedTableOnly {
 public:
  SharedTableOnly() : l3Switch_(sysmem(kMemL3Switch)), l3Link_(sysmem(kMemL3Open)) {
    sysmem(kMemL3Switch) = false;
    sysmem(kMemL3Open) = false;
  }
  ~SharedTableOnly() {
    // Never raises: this may run while an error unwinds.
    if (rt::Value* mem = rt::findPublic(varName(Var::SysMem)); mem && mem->isList() && mem->size() >= kMemL3Open) {
      (*mem)[kMemL3Switch] = l3Switch_;
      (*mem)[kMemL3Open] = l3Link_;
    }
  }
  SharedTableOnly(const SharedTableOnly&) = delete;
  SharedTableOnly& operator=(const SharedTableOnly&) = delete;

 private:
  Value l3Switch_, l3Link_;
};

// Selects "MYCON", opens it to "TCPIP" and sends the socket address and port held by VSL3. In
// the shared table data is a text: an address or port of another kind is refused before the
// request is written, so that "TCPIP" never sees half a connect. False when refused.
bool connectToTcpip(const char* operation) {
  Value address = QX_OOP2({"VSL3.SOCKET_ADDRESS"});
  Value port = QX_OOP2({"VSL3.SOCKET_PORT"});
  if (sameNumber(QX_GVSL({}), 2) && (!address.isText() || !port.isText())) {
    rt::raiseArgument(operation);
    return false;
  }
  call("QX_SCC", {"DATA", "K", "P", "MYCON"});
  call("QX_CCONNECT");
  call("QX_CSD", {address});
  call("QX_CSD", {port});
  return true;
}

// The L3 switch is off while a send method runs, so that its sends reach the shared table.
void sendThroughMethod(const Value& sent, const char* method) {
  sysmem(kMemL3Switch) = false;
  QX_OOP1({"VSL3.DATASTR", sent});
  QX_OOP2({method});
  sysmem(kMemL3Switch) = true;
}

void setFlags(double flag, double flag2, double flag3) {
  set(Var::Flag, flag);
  set(Var::Flag2, flag2);
  set(Var::Flag3, flag3);
}

}  // namespace

Value QX_L3STARTUP(const Args& a) {
  rt::Frame f("QX_L3STARTUP", a);
  QX_IPCLI({});
  return {};
}

Value QX_IPCLI(const Args& a) {
  rt::Frame f("QX_IPCLI", a);
  const Value none;
  // Matter: atom "DATA" with shells "K" (subshells S, P, D, F) and "L" (subshell S).
  set(Var::Flag3, 1);
  set(Var::Flag, 1);
  set(Var::Flag2, 1);
  QX_NEWATOM({"DATA"});
  QX_NEWSHELL({"K"});
  QX_NEWSUBSHELL({"S"});
  QX_NEWSUBSHELL({"P"});
  QX_NEWVAR({"MYCON", 1, none});
  QX_NEWSUBSHELL({"D"});
  QX_NEWSUBSHELL({"F"});
  QX_NEWSHELL({"L"});
  QX_NEWSUBSHELL({"S"});
  for (const char* name : {"Socket_Address", "Socket_Port", "DATASTR", "Feedback", "MultiSend"})
    QX_NEWVAR({name, 1, none});

  // Circuit model.
  setFlags(4, 3, 2);
  call("QX_SMSR", {"CIRCUITS\\SYS_C1\\B1\\STARTUP"});
  QX_NEWCIRCUIT({"SYS_C1"});
  QX_NEWBRANCH({"B1"});
  QX_BPATO({0});
  for (const char* name : {"CONNECT", "SENDDATA", "DATAARRIVAL", "CLOSE", "STARTUP", "SENDVETO", "NEW_CONNECTION",
                           "LISTEN"})
    QX_NRESIS({name});
  QX_NEWBRANCH({"B2"});
  QX_BPATO({0});
  QX_NRESIS({"MAIN"});

  // Veto and channels; the matter constructors only fill in names now.
  set(Var::Flag3, 3);
  QX_NEWVETO({"DATA_ARRIVAL"});
  QX_VTYPE({"GENERAL"});
  QX_NEWCIRCUIT({"SYS_C1"});
  QX_NEWBRANCH({"B1"});
  QX_NRESIS({"DATAARRIVAL"});
  QX_NEWCHANNEL({"MY_INPUT_CHANNEL"});
  QX_CHTYPE({"Input"});
  QX_NEWATOM({"DATA"});
  QX_NEWSHELL({"K"});
  QX_NEWSUBSHELL({"S"});
  QX_NEWCHANNEL({"MY_OUTPUT_CHANNEL"});
  QX_CHTYPE({"Output"});
  QX_NEWATOM({"DATA"});
  QX_NEWSHELL({"K"});
  QX_NEWSUBSHELL({"D"});

  // The connection to "TCPIP".
  set(Var::Flag3, 4);
  QX_NEWCONNECTION({"MYCON"});
  QX_CONTYPE({1});
  QX_CONSET({"MY_INPUT_CHANNEL", 1});
  QX_CONSET({"MY_OUTPUT_CHANNEL", 2});
  QX_NEWATOM({"DATA"});
  QX_NEWSHELL({"K"});
  QX_NEWSUBSHELL({"P"});
  QX_CONSET({"MYCON", 8});
  QX_CONSERVER({"TCPIP"});

  static const std::vector<std::pair<const char*, const char*>> entries = {
      {"kebSLC1()", "Circuits\\SYS_C1\\B1\\CONNECT"},     {"kebSLC2()", "Circuits\\SYS_C1\\B1\\SENDDATA"},
      {"kebSLC3()", "Circuits\\SYS_C1\\B1\\DATAARRIVAL"}, {"kebSLC4()", "Circuits\\SYS_C1\\B1\\CLOSE"},
      {"kebSLC5()", "Circuits\\SYS_C1\\B1\\STARTUP"},     {"kebSLC7()", "Circuits\\SYS_C1\\B1\\SENDVETO"},
      {"kebSLC8()", "Circuits\\SYS_C1\\B1\\NEW_CONNECTION"}, {"kebSLC9()", "Circuits\\SYS_C1\\B2\\MAIN"},
      {"kebSLC10()", "Circuits\\SYS_C1\\B1\\LISTEN"},
  };
  for (const auto& [text, address] : entries) QX_NEWR({text, address});

  QX_CALLR({"Circuits\\SYS_C1\\B2\\MAIN"});
  return {};
}

Value QX_DSAP(const Args& a) {
  rt::Frame f("QX_DSAP", a);
  Value sap = get(Var::Sap);
  if (!sap.isList()) return rt::raiseArgument("QX_DSAP");
  sap.list()->push(rt::newList({f.arg(1), f.arg(2), f.arg(3)}));
  return {};
}

Value QX_SSAP(const Args& a) {
  rt::Frame f("QX_SSAP", a);
  Value sap = get(Var::Sap);
  if (sap.size() == 0) return false;
  std::string wanted = textArg(f.arg(1), "QX_SSAP");
  for (std::size_t i = 1; i <= sap.size(); ++i) {
    Value point = sap[i];
    if (!rt::trimmedCaseBlindMatch(textArg(point[kSapServer], "QX_SSAP"), wanted)) continue;
    QX_OOP1({"VSL3.SOCKET_ADDRESS", point[kSapAddress]});
    QX_OOP1({"VSL3.SOCKET_PORT", point[kSapPort]});
    return true;
  }
  return false;
}

Value QX_STARTBIND(const Args& a) {
  rt::Frame f("QX_STARTBIND", a);
  if (!isTrue(QX_SSAP({serverField(kSrvName)}))) return {};
  QX_OOP2({"VSL3.LISTEN()"});
  sysmem(kMemL3Open) = true;
  return {};
}

Value QX_ENDBIND(const Args& a) {
  rt::Frame f("QX_ENDBIND", a);
  return {};
}

Value QX_L3CON(const Args& a) {
  rt::Frame f("QX_L3CON", a);
  QX_OOP2({"VSL3.CONNECT()"});
  return {};
}

Value QX_L3DIS(const Args& a) {
  rt::Frame f("QX_L3DIS", a);
  QX_OOP2({"VSL3.CLOSE()"});
  return {};
}

Value QX_L3SD(const Args& a) {
  rt::Frame f("QX_L3SD", a);
  sendThroughMethod(f.arg(1), "VSL3.SENDDATA()");
  return {};
}

Value QX_L3SV(const Args& a) {
  rt::Frame f("QX_L3SV", a);
  sendThroughMethod(f.arg(1), "VSL3.SENDVETO()");
  return {};
}

Value KEBSLC1(const Args& a) {
  rt::Frame f("KEBSLC1", a);
  if (!inMethodCall()) return {};
  SharedTableOnly onTable;
  if (!connectToTcpip("KEBSLC1")) return {};
  call("QX_CSV", {"CONNECT"});
  return {};
}

Value KEBSLC2(const Args& a) {
  rt::Frame f("KEBSLC2", a);
  if (!inMethodCall()) return {};
  call("QX_CSD", {QX_OOP2({"VSL3.DATASTR"})});
  call("QX_CSV", {"SENDDATA"});
  return {};
}

Value KEBSLC3(const Args& a) {
  rt::Frame f("KEBSLC3", a);
  return {};
}

Value KEBSLC4(const Args& a) {
  rt::Frame f("KEBSLC4", a);
  // With the link open the body runs with the switches as they stand: its disconnection closes
  // the link, and the CLOSE that this calls in turn finds it closed.
  std::optional<SharedTableOnly> onTable;
  if (!isTrue(sysmem(kMemL3Open))) onTable.emplace();
  call("QX_CSV", {"CLOSE"});
  call("QX_CDISCONNECT");
  return {};
}

Value KEBSLC5(const Args& a) {
  rt::Frame f("KEBSLC5", a);
  // The folder of the shared tables, as the file in the current folder names it.
  std::string text;
  if (!files::readWholeFile("VETOPATH.TXT", text)) text.clear();
  if (!text.empty() && text.back() == '\x1a') text.pop_back();
  text = rt::trimmed(text);
  QX_SVSL({"2"});
  QX_SVSP({text});
  return {};
}

Value KEBSLC7(const Args& a) {
  rt::Frame f("KEBSLC7", a);
  if (!inMethodCall()) return {};
  call("QX_CSD", {QX_OOP2({"VSL3.DATASTR"})});
  call("QX_CSV", {"SENDVETO"});
  return {};
}

Value KEBSLC8(const Args& a) {
  rt::Frame f("KEBSLC8", a);
  if (!isTrue(call("QX_RTCON"))) return {};
  rt::consoleLine("THERE ARE CONNECTION");
  call("QX_ACCCON");
  return {};
}

Value KEBSLC9(const Args& a) {
  rt::Frame f("KEBSLC9", a);
  QX_NCLASS({"VSL3", Value(), "DATA:L:S", "SYS_C1\\B1"});
  QX_OOP2({"VSL3.STARTUP()"});
  QX_OOP1({"VSL3.FEEDBACK", false});
  QX_OOP1({"VSL3.MULTISEND", false});
  return {};
}

Value KEBSLC10(const Args& a) {
  rt::Frame f("KEBSLC10", a);
  SharedTableOnly onTable;
  if (!connectToTcpip("KEBSLC10")) return {};
  call("QX_CSV", {"BIND"});
  call("QX_CSV", {isTrue(QX_OOP2({"VSL3.MULTISEND"})) ? "MULTISENDON" : "MULTISENDOFF"});
  call("QX_CSV", {isTrue(QX_OOP2({"VSL3.FEEDBACK"})) ? "FEEDBACKON" : "FEEDBACKOFF"});
  return {};
}

void addIpClientProcedures(std::vector<rt::ProcDef>& table) {
  table.insert(table.end(), {
                                {"QX_L3STARTUP", QX_L3STARTUP},
                                {"QX_IPCLI", QX_IPCLI},
                                {"QX_DSAP", QX_DSAP},
                                {"QX_SSAP", QX_SSAP},
                                {"QX_STARTBIND", QX_STARTBIND},
                                {"QX_ENDBIND", QX_ENDBIND},
                                {"QX_L3CON", QX_L3CON},
                                {"QX_L3DIS", QX_L3DIS},
                                {"QX_L3SD", QX_L3SD},
                                {"QX_L3SV", QX_L3SV},
                                {"KEBSLC1", KEBSLC1},
                                {"KEBSLC2", KEBSLC2},
                                {"KEBSLC3", KEBSLC3},
                                {"KEBSLC4", KEBSLC4},
                                {"KEBSLC5", KEBSLC5},
                                {"KEBSLC7", KEBSLC7},
                                {"KEBSLC8", KEBSLC8},
                                {"KEBSLC9", KEBSLC9},
                                {"KEBSLC10", KEBSLC10},
                            });
}

}  // namespace fw
