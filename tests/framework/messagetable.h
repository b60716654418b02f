// A folder of the test's own with QX1.DBF and QX2.DBF made by the table tool, the framework at
// VSL level 2 on it with the server "Server1", other programs that write to the message table
// as senders do, and vetoes whose calls are noted.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "framework/messages.h"
#include "framework/vetoes.h"
#include "platform/runtime/console.h"
#include "platform/runtime/texts.h"
#include "platform/tables/tables.h"
#include "tests/framework/fixture.h"
#include "tests/support/child.h"

namespace fwtest {

using testing_support::OtherProgram;

// One call of a veto's resistance, as it saw the framework.
struct VetoCall {
  std::string veto;
  double requestKind;
  bool sharedOpen;       // system memory slot 40
  std::size_t electrons;  // length of QX_VARS
  std::string alias;     // of the current work area
  long record;
};
inline std::vector<VetoCall>& vetoCalls() {
  static std::vector<VetoCall> c;
  return c;
}

// SAW(name) notes the call; the call text of every veto the tests define.
inline Value SAW(const Args& a) {
  rt::Frame f("SAW", a);
  vetoCalls().push_back({rt::argAt(a, 1).text(), fw::serverField(fw::kSrvRequestKind).number(),
                         fw::isTrue(fw::sysmem(fw::kMemSharedOpen)), fw::get(fw::Var::Vars).size(), tables::alias(),
                         tables::recordNumber()});
  return {};
}

// WANDER() opens the shared table itself, goes to its first record and leaves it open.
inline Value WANDER(const Args& a) {
  rt::Frame f("WANDER", a);
  SAW({"WANDER"});
  fw::QX_OVFILE({fw::kMessageTable});
  tables::go(1);
  return {};
}

inline std::vector<std::string> splitFields(const std::string& s) {
  std::vector<std::string> out(1);
  for (char c : s) {
    if (c == '|')
      out.emplace_back();
    else
      out.back() += c;
  }
  return out;
}

// A message record as the table holds it, fields without their trailing blanks.
struct Message {
  bool deleted;
  std::string op, r1, r2, r3, r4, r5;
};

class MessageTable : public SharedFolder {
 protected:
  MessageTable() : SharedFolder("framework_messages") {}
  void SetUp() override {
    SharedFolder::SetUp();
    if (HasFatalFailure()) return;
    vetoCalls().clear();
    rt::registerModule({"MSGTEST", {{"SAW", SAW}, {"WANDER", WANDER}}});
    fw::QX_SVSL({"2"});
    fw::QX_SVSP({dir});
    newServer("Server1");
    tables::selectArea(1);
  }
  void TearDown() override {
    programs.clear();
    SharedFolder::TearDown();
  }

  std::string table() const { return dir + "\\QX2.DBF"; }

  // Another program on the folder. It answers:
  //   "append|OP|R1|R2|R3|R4|R5"  appends a message under the table lock: the record's number
  //   "lock|N" / "unlock"         takes record N's lock and holds it / lets go: "y" or "n"
  //   "delete|N"                  marks record N deleted under its lock
  //   "poll"                      one poll for its own copy of the framework: the vetoes it called
  //   "accept|N"                  enters N in its active server's accepted connection list
  OtherProgram& program() {
    std::string path = table();
    auto held = std::make_shared<bool>(false);
    programs.push_back(std::make_unique<OtherProgram>([path, held](const std::string& request) -> std::string {
      std::vector<std::string> w = splitFields(request);
      auto openOwn = [&] {
        tables::selectArea(tables::lowestFreeArea());
        tables::open(path, tables::Mode::Shared);
      };
      if (w[0] == "append" && w.size() == 7) {
        openOwn();
        if (!tables::lockFile()) {
          tables::close();
          return "locked";
        }
        tables::append();
        const char* names[] = {"OP_CODE", "QX_R1", "QX_R2", "QX_R3", "QX_R4", "QX_R5"};
        for (int i = 0; i < 6; ++i)
          if (!w[i + 1].empty()) tables::putField(names[i], w[i + 1]);
        tables::commitAll();
        long n = tables::recordNumber();
        tables::unlock();
        tables::close();
        return std::to_string(n);
      }
      if (w[0] == "lock" && w.size() == 2) {
        openOwn();
        tables::go(std::stol(w[1]));
        *held = tables::lockRecord();
        return *held ? "y" : "n";
      }
      if (w[0] == "unlock") {
        tables::close();
        return "y";
      }
      if (w[0] == "delete" && w.size() == 2) {
        openOwn();
        tables::go(std::stol(w[1]));
        bool ok = tables::lockRecord();
        if (ok) tables::markDeleted();
        tables::close();
        return ok ? "y" : "n";
      }
      if (w[0] == "poll") {
        vetoCalls().clear();
        fw::QX_CVSER({});
        std::string seen;
        for (const VetoCall& c : vetoCalls()) seen += (seen.empty() ? "" : ",") + c.veto;
        return seen;
      }
      if (w[0] == "accept" && w.size() == 2) {
        fw::serverField(fw::kSrvAcceptedConnections).list()->push(std::stod(w[1]));
        return "y";
      }
      return "unknown";
    }));
    return *programs.back();
  }

  // A message appended by another program; its record number.
  long send(OtherProgram& sender, const std::string& op, const std::string& r1, const std::string& r2,
            const std::string& r3, const std::string& r4, const std::string& r5 = "") {
    std::string n = sender.ask("append|" + op + "|" + r1 + "|" + r2 + "|" + r3 + "|" + r4 + "|" + r5);
    bool written = !n.empty() && n.find_first_not_of("0123456789") == std::string::npos;
    EXPECT_TRUE(written) << n;
    return written ? std::stol(n) : 0;
  }

  // Record n of the message table, read in an area of its own; the current area is kept.
  Message message(long n) {
    int area = tables::currentArea();
    tables::selectArea(tables::lowestFreeArea());
    tables::open(table(), tables::Mode::Shared);
    tables::go(n);
    auto field = [](const char* name) { return rt::trimRight(tables::getField(name).text()); };
    Message m{tables::deleted(), field("OP_CODE"), field("QX_R1"), field("QX_R2"),
              field("QX_R3"),    field("QX_R4"),   field("QX_R5")};
    tables::close();
    tables::selectArea(area);
    return m;
  }

  // A veto of the active server named `name` whose resistance "Circuits\V\B\<resistance>" calls
  // SAW with the resistance's name (or the call text given).
  static void veto(const Value& name, const std::string& resistance, const std::string& callText = "") {
    Value flag3 = fw::get(fw::Var::Flag3);
    fw::set(fw::Var::Flag3, 3);
    fw::QX_NEWVETO({name});
    fw::QX_NEWCIRCUIT({"V"});
    fw::QX_NEWBRANCH({"B"});
    fw::QX_NRESIS({resistance});
    fw::set(fw::Var::Flag3, flag3);
    fw::QX_NEWR({callText.empty() ? "SAW(\"" + resistance + "\")" : callText, "Circuits\\V\\B\\" + resistance});
  }
  static void receiveVeto(const Value& name) { fw::serverField(fw::kSrvReceiveVeto) = name; }
  static void accept(double n) { fw::serverField(fw::kSrvAcceptedConnections).list()->push(n); }
  static std::vector<std::string> vetoesCalled() {
    std::vector<std::string> out;
    for (const VetoCall& c : vetoCalls()) out.push_back(c.veto);
    return out;
  }
  // Polls once and returns what it wrote to the console.
  static std::string pollCapturing() {
    testing::internal::CaptureStdout();
    fw::QX_CVSER({});
    rt::consoleFlush();
    return testing::internal::GetCapturedStdout();
  }
  static std::string number(double n) { return rt::numberText(n); }

  std::vector<std::unique_ptr<OtherProgram>> programs;
};

}  // namespace fwtest
