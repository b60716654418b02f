// Framework state and servers.
#include <string>
#include <utility>
#include <vector>

#include "framework/procedures.h"
#include "framework/state.h"
#include "platform/runtime/console.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/procs.h"
#include "platform/runtime/texts.h"
#include "platform/tables/tables.h"

namespace fw {

namespace {

// A trace label: a blank, the words, blanks up to the 28th character, a colon and a blank.
std::string serverLabel(const std::string& words) {
  std::string l = " " + words;
  l.resize(28, ' ');
  return l + ": ";
}

std::string shown(const Value& v) { return v.isText() ? v.text() : rt::displayForm(v); }

void traceServer(const Value& record) {
  static const std::pair<int, const char*> kLines[] = {
      {kSrvName, "SERVER NAME"},          {kSrvType, "SERVER TYPE"},
      {kSrvEigenvalue, "SERVER EIGENVALUE"}, {kSrvAtoms, "ATOMS NUMBER"},
      {kSrvShells, "SHELLS NUMBER"},      {kSrvSubshells, "SUBSHELLS NUMBER"},
      {kSrvElectrons, "ELECTRONS NUMBER"}, {kSrvVessels, "VESSELS NUMBER"},
      {kSrvReactions, "REACTIONS NUMBER"}, {kSrvCircuits, "CIRCUITS NUMBER"},
      {kSrvBranches, "BRANCHES NUMBER"},  {kSrvResistances, "RESISTANCES NUMBER"},
      {kSrvVetos, "VETOS NUMBER"},        {kSrvChannels, "CHANNELS NUMBER"},
      {kSrvConnections, "CONNECTIONS NUMBER"},
  };
  std::vector<std::pair<std::string, std::string>> lines;
  for (const auto& [field, words] : kLines) {
    const Value& v = record[static_cast<std::size_t>(field)];
    lines.emplace_back(serverLabel(words), field <= kSrvEigenvalue ? shown(v) : rt::numberText(v.number()));
  }
  rt::traceScreen(" Creating New Server...", lines);
}

// Enters the new server in "QX1.DBF" under the whole-table lock. A table that cannot hold the
// record is told before anything is appended, so that it gets no blank record.
void registerShared(const Value& name, const Value& type, const Value& eigenvalue) {
  QX_OVFILE({"QX1.DBF"});
  // An open that the error handler let pass leaves no table to write to.
  if (tables::isOpen()) {
    const std::pair<const char*, const Value*> fields[] = {{"QX_F1", &name}, {"QX_F2", &type}, {"QX_F3", &eigenvalue}};
    bool fit = true;
    for (const auto& [field, value] : fields)
      if (fit && !tables::fits(field, *value)) fit = false;
    if (!fit) {
      // Reported by fits; nothing written.
    } else if (lockSharedTable()) {
      // An append that failed, and was let pass, has no record of ours to write into.
      bool appendLockRefused = false;
      if (tables::append(&appendLockRefused)) {
        for (const auto& [field, value] : fields) tables::putField(field, *value);
        tables::commitAll();
      } else if (appendLockRefused) {
        rt::consoleLine("Lock Process Failed");
      }
      tables::unlock();
    } else {
      rt::consoleLine("Lock Process Failed");
    }
  }
  QX_CVFILE({});
}

// A getter procedure's whole work: field n of the active server, read inside the procedure's own
// frame, so that an error of the look-up (no server active, say) is raised in that procedure.
Value activeServerField(const char* name, const Args& a, int field) {
  rt::Frame f(name, a);
  return serverField(field);
}

}  // namespace

Value QX_ON(const Args& a) {
  rt::Frame f("QX_ON", a);
  resetState();
  return {};
}

Value QX_NEWSERVER(const Args& a) {
  rt::Frame f("QX_NEWSERVER", a);
  Value servers = get(Var::Servers);
  Value record = newServerRecord(f.arg(1), f.arg(2), f.arg(3));
  if (!servers.isList()) return rt::raiseArgument("QX_NEWSERVER");
  servers.list()->push(record);
  set(Var::As, servers.size());
  if (sameNumber(QX_GVSL({}), 2)) registerShared(f.arg(1), f.arg(2), f.arg(3));
  if (tracing()) traceServer(record);
  return {};
}

Value QX_AC(const Args& a) { return activeServerField("QX_AC", a, kSrvAtoms); }
Value QX_SC(const Args& a) { return activeServerField("QX_SC", a, kSrvShells); }
Value QX_SSC(const Args& a) { return activeServerField("QX_SSC", a, kSrvSubshells); }
Value QX_EC(const Args& a) { return activeServerField("QX_EC", a, kSrvElectrons); }
Value QX_VC(const Args& a) { return activeServerField("QX_VC", a, kSrvVessels); }
Value QX_RC(const Args& a) { return activeServerField("QX_RC", a, kSrvReactions); }
Value QX_CC(const Args& a) { return activeServerField("QX_CC", a, kSrvCircuits); }
Value QX_BC(const Args& a) { return activeServerField("QX_BC", a, kSrvBranches); }
Value QX_RESC(const Args& a) { return activeServerField("QX_RESC", a, kSrvResistances); }
Value QX_VETOSC(const Args& a) { return activeServerField("QX_VETOSC", a, kSrvVetos); }
Value QX_CHC(const Args& a) { return activeServerField("QX_CHC", a, kSrvChannels); }
Value QX_CONC(const Args& a) { return activeServerField("QX_CONC", a, kSrvConnections); }

}  // namespace fw
