// dBASE III tables in numbered work areas, shared by several programs at once.
//
// Work areas are numbered from 1; there is always a current one. Every operation below acts on
// the table of the current work area unless it says otherwise. Failures are run-time errors
// (platform/runtime/errors.h) raised through the installed handler; when the handler returns,
// the operation yields the handler's result, or does nothing.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/runtime/value.h"

namespace tables {

// Lock region of every table: never written, so the file does not grow.
inline constexpr long long kLockBase = 1000000000LL;

enum class Mode { Shared, Exclusive };

struct FieldDef {
  std::string name;  // upper case, at most 10 characters
  char type = 'C';   // C N L D
  int width = 10;
  int decimals = 0;
};

// Creates a table file with the fields; false (and nothing written) when the file exists and
// overwrite is false, or when it cannot be created.
bool createTable(const std::string& path, const std::vector<FieldDef>& fields, bool overwrite = false);

// --- work areas
int currentArea();
// Selects a work area by number (creates it empty when unused).
void selectArea(int area);
// Selects the work area of the open table with that alias; "Alias does not exist" when none.
bool selectAlias(const std::string& alias);
// The lowest work area with no table open.
int lowestFreeArea();
// The alias of the current work area's table, "" when none is open.
std::string alias();
// The work area of the table with that alias, 0 when none.
int areaOf(const std::string& alias);
bool isOpen();

// Opens the table at path (a Windows-style path) in the current work area, under the alias
// derived from its file name (base name upper-cased, without extension). A failure raises
// generic code 21 with the operating-system code (32 when another program holds it exclusively,
// can-default true); returns whether the table is open.
bool open(const std::string& path, Mode mode);
// Closes the current work area's table, writing a pending change; the area stays selected.
void close();
// Closes every open table in every work area.
void closeAll();

// --- records
long recordCount();  // from the file's size at each request for a shared table
long recordNumber();
// Makes record n current; outside the table: the end-of-file position, no error.
void go(long n);
bool eof();
bool deleted();
// Marks the current record deleted; nothing else changes.
void markDeleted();
// Waits while another program holds the append lock, adds a blank record at the end and makes it
// current. A failure raises generic code 40 with can-default; returns whether a record was added.
bool append();

// --- fields, by name (case-blind); an unknown name raises a run-time error
rt::Value getField(const std::string& name);
// A text is cut to the field's width or padded with blanks.
void putField(const std::string& name, const rt::Value& v);
std::vector<FieldDef> fields();

// --- locks (only on tables opened shared; on an exclusive table they always succeed)
// The whole table: fails at once when another program holds it or any of its record locks.
bool lockFile();
// The current record: fails at once when another program holds that record or the whole table.
bool lockRecord();
// Releases the whole-table lock and every record lock of the current table.
void unlock();

// Writes every open table's pending changes to disk (fsync).
void commitAll();

// The table layer's network-error flag.
bool networkError();
void setNetworkError(bool v);

}  // namespace tables
