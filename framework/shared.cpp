// Shared-file level, folder and the one shared table open at a time.
#include <string>

#include "framework/messages.h"
#include "framework/procedures.h"
#include "framework/state.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/procs.h"
#include "platform/runtime/texts.h"
#include "platform/tables/tables.h"

namespace fw {

namespace {

// The work area and the open of the shared table that QX_OVFILE opened, so that the framework
// never selects or closes a table of the program that bears the same alias.
int g_sharedArea = 0;
long g_sharedId = 0;
// Whether the open shared table is the one that the poll reads, whose file is kept open after
// QX_CVFILE so that a poll can tell without opening it that nothing came: no other is kept.
bool g_sharedPolled = false;

bool sharedTableInItsArea() {
  if (g_sharedArea == 0) return false;
  int noted = tables::currentArea();
  tables::selectArea(g_sharedArea);
  bool ours = tables::tableId() == g_sharedId;
  tables::selectArea(noted);
  return ours;
}

// No shared table open from now on.
void forgetSharedTable() {
  sysmem(kMemSharedOpen) = false;
  sysmem(kMemSharedAlias) = "";
  g_sharedArea = 0;
  g_sharedId = 0;
}

}  // namespace

// About a second: another program may hold the lock for its commit.
constexpr int kLockPatience = 1000;

bool lockSharedTable() { return tables::lockFileWithin(kLockPatience); }
bool lockSharedRecord() { return tables::lockRecordWithin(kLockPatience); }

bool selectProgramAlias(const std::string& alias) {
  int area = tables::areaOf(alias, sharedTableInItsArea() ? g_sharedArea : 0);
  if (area == 0) return tables::selectAlias(alias);
  tables::selectArea(area);
  return true;
}

long sharedRecordCountUnopened(const char* name, tables::FileId* file) {
  const Value* memory = slotIfAny(Var::SysMem);
  const Value* open = peekElement(memory, kMemSharedOpen);
  const Value* folder = peekElement(memory, kMemVslPath);
  if (!open || isTrue(*open) || !folder || !folder->isText() || !peekElement(memory, kMemSharedAlias)) return -1;
  // Asked at every poll: the path is put together in place.
  static std::string path;
  path.assign(folder->text()).append("\\").append(name);
  return tables::recordCountUnopened(path, file);
}

void leaveAsAfterOpenAndClose() {
  tables::selectArea(tables::lowestFreeArea());
  forgetSharedTable();
}

Value QX_SVSL(const Args& a) {
  rt::Frame f("QX_SVSL", a);
  double level = rt::leadingNumber(textArg(f.arg(1), "QX_SVSL"));
  sysmem(kMemVslLevel) = level;
  if (level == 3) {
    sysmem(kMemVslLevel) = 2;
    sysmem(kMemL3Switch) = true;
    rt::callByName("QX_L3STARTUP");
  }
  return {};
}

Value QX_GVSL(const Args& a) {
  rt::Frame f("QX_GVSL", a);
  return sysmem(kMemVslLevel);
}

bool atSharedLevel() {
  rt::Frame f("QX_GVSL");
  return sameNumber(sysmem(kMemVslLevel), 2);
}

Value QX_SVSP(const Args& a) {
  rt::Frame f("QX_SVSP", a);
  sysmem(kMemVslPath) = f.arg(1);
  return {};
}

Value QX_GVSP(const Args& a) {
  rt::Frame f("QX_GVSP", a);
  return sysmem(kMemVslPath);
}

Value QX_OVFILE(const Args& a) {
  rt::Frame f("QX_OVFILE", a);
  if (!isTrue(sysmem(kMemSharedOpen))) {
    // An empty path gives "\NAME": the root folder.
    std::string folder = textArg(sysmem(kMemVslPath), "QX_OVFILE");
    const std::string name = textArg(f.arg(1), "QX_OVFILE");
    std::string path = folder + "\\" + name;
    sysmem(kMemSharedOpen) = true;
    g_sharedPolled = rt::caseBlindMatch(name, kMessageTable);
    g_sharedArea = tables::lowestFreeArea();
    tables::selectArea(g_sharedArea);
    tables::open(path, tables::Mode::Shared);
    g_sharedId = tables::tableId();
    sysmem(kMemSharedAlias) = tables::alias();
    return {};
  }
  // An alias of "" is an open that the error handler let pass: no table to select.
  std::string alias = textArg(sysmem(kMemSharedAlias), "QX_OVFILE");
  if (alias.empty()) return {};
  if (sharedTableInItsArea())
    tables::selectArea(g_sharedArea);
  else
    rt::raiseNoAlias(alias);  // the program closed it
  return {};
}

Value QX_CVFILE(const Args& a) {
  rt::Frame f("QX_CVFILE", a);
  if (!isTrue(sysmem(kMemSharedOpen))) return {};
  std::string alias = textArg(sysmem(kMemSharedAlias), "QX_CVFILE");
  bool ours = !alias.empty() && sharedTableInItsArea();
  if (ours) tables::selectArea(g_sharedArea);
  forgetSharedTable();
  // The message table's file stays open for the next QX_OVFILE, holding no lock: the table is
  // closed all the same.
  if (ours && g_sharedPolled)
    tables::closeKeepingFile();
  else if (ours)
    tables::close();
  return {};
}

}  // namespace fw
