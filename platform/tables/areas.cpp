// The work areas: which table is open in which numbered area, the current area, aliases; closing
// and committing every open table; and the layer's process-wide network-error flag.
#include <errno.h>

#include <cstring>
#include <map>
#include <memory>

#include "platform/runtime/errors.h"
#include "platform/runtime/program.h"
#include "platform/runtime/texts.h"
#include "platform/tables/table.h"

namespace tables {
namespace {

// A std::map, kept in ascending area order, which lowestFreeArea and closeAll rely on. Each table
// is owned by its area entry.
std::map<int, std::unique_ptr<Table>> g_areas;
int g_current = 1;
bool g_networkError = false;
// What current() found last, for as long as neither the selection nor the areas change: every
// change of g_areas forgets it.
int g_foundArea = 0;
Table* g_found = nullptr;
// The value 0 can never equal g_current, because selectArea refuses anything below 1 and g_current
// starts at 1. Setting 0 therefore forces the next current() to look the area up again.
void forgetFound() { g_foundArea = 0; }

// The close-all hook is registered on the first open only; later calls return at once.
void registerCloseAll() {
  static bool done = false;
  if (done) return;
  done = true;
  rt::setCloseAllTables([] { closeAll(); });
}

}  // namespace

Table* current() {
  // The cached answer may be nullptr, which records that the area is empty.
  if (g_foundArea == g_current) return g_found;
  auto it = g_areas.find(g_current);
  g_found = it == g_areas.end() ? nullptr : it->second.get();
  g_foundArea = g_current;
  return g_found;
}

int currentArea() { return g_current; }

void selectArea(int area) {
  if (area < 1) {
    rt::raiseArgument("selectArea");
    return;
  }
  g_current = area;
}

// An area equal to except is skipped. The result 0 means no match, since no area is numbered 0.
int areaOf(const std::string& name, int except) {
  // Aliases are kept upper-cased (a to z).
  for (const auto& [area, t] : g_areas)
    if (area != except && rt::caseBlindMatch(t->alias, name)) return area;
  return 0;
}

long tableId() {
  Table* t = current();
  return t ? t->id : 0;
}

bool selectAlias(const std::string& name) {
  int area = areaOf(name);
  if (area == 0) {
    rt::raiseNoAlias(name);
    return false;
  }
  g_current = area;
  return true;
}

// Finds the first gap in the ascending keys, for example areas {1, 2, 4} give 3, and {} gives 1.
int lowestFreeArea() {
  int area = 1;
  for (const auto& [n, t] : g_areas) {
    if (n != area) break;
    ++area;
  }
  return area;
}

std::string alias() {
  Table* t = current();
  return t ? t->alias : "";
}

bool isOpen() { return current() != nullptr; }

bool open(const std::string& path, Mode mode) {
  registerCloseAll();
  // Any table already in the current area is closed first, so a failed openTable leaves that area
  // empty.
  if (current()) close();
  std::unique_ptr<Table> t = openTable(path, mode);
  if (!t) return false;
  // The cache may still record this area as empty, so it is dropped before the area is filled.
  forgetFound();
  g_areas[g_current] = std::move(t);
  return true;
}

namespace {

void closeCurrent(int (*closing)(std::unique_ptr<Table>)) {
  auto it = g_areas.find(g_current);
  if (it == g_areas.end()) return;
  // The table is taken out and its area erased before closing, so the area is empty even when
  // closing reports an error.
  std::unique_ptr<Table> t = std::move(it->second);
  forgetFound();
  g_areas.erase(it);
  // The path is copied first because closing consumes the table.
  const std::string path = t->path;
  int err = closing(std::move(t));
  if (err != 0)
    fail(rt::kGenWrite, kSubWrite, err, false, std::string("Write error: ") + std::strerror(err), path, "close");
}

}  // namespace

void close() { closeCurrent(closeTable); }
void closeKeepingFile() { closeCurrent(keepClosed); }

void closeAll() {
  int firstErr = 0;
  std::string firstPath;
  // Areas are closed in ascending order. Later closes still run after an error, and only the first
  // error and its path are reported.
  while (!g_areas.empty()) {
    auto it = g_areas.begin();
    std::unique_ptr<Table> t = std::move(it->second);
    forgetFound();
    g_areas.erase(it);
    std::string path = t->path;
    int err = closeTable(std::move(t));
    if (err != 0 && firstErr == 0) {
      firstErr = err;
      firstPath = path;
    }
  }
  if (firstErr != 0)
    fail(rt::kGenWrite, kSubWrite, firstErr, false, std::string("Write error: ") + std::strerror(firstErr),
         firstPath, "close");
}

bool commitAll() {
  int firstErr = 0;
  Table* failed = nullptr;
  for (auto& [area, t] : g_areas) {
    int err = flush(*t);
    QX_ASSERT(err != 0 || !t->pending());
    // A table's file is fsynced only when its flush succeeded, and errno is read right after the
    // failing call.
    if (err == 0 && systemCalls().fsync(t->fd) != 0) err = errno;
    if (err != 0 && firstErr == 0) {
      firstErr = err;
      failed = t.get();
    }
  }
  // Every table is still flushed even after one fails, but only the first failing table is
  // reported.
  if (failed) failWrite(*failed, firstErr, "commit");
  return failed == nullptr;
}

bool networkError() { return g_networkError; }
void setNetworkError(bool v) { g_networkError = v; }

}  // namespace tables
