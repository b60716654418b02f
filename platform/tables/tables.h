// dBASE III tables in numbered work areas, shared by several programs at once: what callers of
// the table layer use.
//
// The layer's own words:
//   look     a look at a file's status (size, times, who may open it), kept with the open table
//            so that a later look can tell that nothing has written to or replaced the file since.
//   kept     a shared table's file left open, holding no lock, after the table was closed, so
//            that the next open of its path need not open the file anew (kept.cpp says when).
//   take up  what an open does with a kept file of its path: takes it as the table's again.
//   heal     to set back a header count that is ahead of the records (its write reached the disk,
//            theirs did not) to the whole records the file holds, under the whole-table lock.
//   settle   to heal, if the whole-table lock left a count to set back, before that lock goes.
//   move     what a lock does when the path names another file than the one open (the table was
//            made anew): the open goes over to that file, and takes the lock there.
//
// Work areas are numbered from 1; there is always a current one (1 at start). Every operation
// below acts on the table of the current work area unless it says otherwise. Failures are
// run-time errors (platform/runtime/errors.h) raised through the installed handler; when the
// handler returns, the operation yields the handler's result, or does nothing. The lock layout
// is in locks.h, the system calls under the layer in syscalls.h, the layer's files in table.h.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "platform/runtime/value.h"
#include "platform/tables/locks.h"

namespace tables {

// About a second: how long an append waits while another program holds the append lock.
inline constexpr int kAppendPatience = 1000;

// The operating-system code of an open refused because another program holds the table.
inline constexpr int kSharingViolation = 32;

// Subsystem text and sub-codes of the layer's errors.
inline constexpr const char* kSubsystem = "DBF";
enum SubCode : int {
  kSubOpen = 1101,        // generic code 21: the file cannot be opened (os code: errno, or 32)
  kSubCorrupt = 1102,     // generic code 27: the file is no dBASE III table, or a damaged one
  kSubRead = 1103,        // generic code 23
  kSubWrite = 1104,       // generic code 24
  kSubAppendLock = 1105,  // generic code 40: the append lock could not be taken
  kSubNoField = 1106,     // generic code 42: no field of that name
  kSubDataType = 1107,    // generic code 1: a value that the field cannot hold
  kSubNotInUse = 1108,    // generic code 41: field access or append in an empty work area
  kSubFull = 1109,        // generic code 24: an append past the last record
};

enum class Mode { Shared, Exclusive };

// Which file an open table is: a table made anew at its path is another. Its device and inode,
// and when the file system tells it, its birth, as a file made after another was removed may be
// given that one's inode.
struct FileId {
  dev_t device = 0;
  ino_t inode = 0;
  long long born = 0;  // nanoseconds since 1970; 0 where the file system does not tell
  bool operator==(const FileId&) const = default;
};

struct FieldDef {
  std::string name;  // upper case, 1 to 10 characters
  char type = 'C';   // C (width 1 to 254), N (1 to 19), L (1), D (8)
  int width = 10;
  int decimals = 0;  // N only
};

// Creates a table file (Windows-style path) with the fields and no records. Returns false, with
// nothing written and the reason in *why, when the fields are not a valid dBASE III layout, the
// file exists and overwrite is false, or it cannot be created. The file appears whole or not at
// all.
bool createTable(const std::string& path, const std::vector<FieldDef>& fields, bool overwrite = false,
                 std::string* why = nullptr);

// --- work areas
int currentArea();
// Selects a work area by number (1 or more; a lower one is an argument error).
void selectArea(int area);
// Selects the work area of the open table with that alias (case-blind); "Alias does not exist"
// when no open table bears it, and the current work area stays.
bool selectAlias(const std::string& alias);
// The lowest work area with no table open.
int lowestFreeArea();
// The alias of the current work area's table, "" when none is open.
std::string alias();
// The lowest work area other than `except` whose table bears that alias (case-blind), 0 when
// none.
int areaOf(const std::string& alias, int except = 0);
// A number that tells the current work area's open table from every other open, 0 when none.
long tableId();
bool isOpen();

// Opens the table at path (a Windows-style path) in the current work area, closing the table
// open there first, under the alias derived from its file name (base name upper-cased, without
// extension), positioned on record 1. A failure raises generic code 21 with the operating-system
// code (32 when another program holds the table exclusively, or holds it at all when the open
// is exclusive), can-default true; a file that is no sound table raises generic code 27. Returns
// whether the table is open; after a failure the work area is empty. The open never waits for a
// lock. A header that counts more records than the file holds (its count reached the disk, the
// records did not) is no fault: the table holds the whole records there are. Nor is a record at
// the end that a crash left torn, some of its sectors never written (dbf.h): it is no record, and
// no count takes it in.
bool open(const std::string& path, Mode mode);
// Closes the current work area's table, writing a pending change and releasing its locks; the
// area stays selected, empty.
void close();
// The same, but a shared table on a file system of this machine keeps its file open, holding no
// lock (another program's exclusive open is let through as after close), so that the next
// shared open of the same path takes it up again as long as the path names that file: without
// opening the file anew, and without reading its header again while nothing has written to it.
// Kept files cost nothing that closing would not: an open that finds no descriptor left lets go
// of them all and is asked again, and one that a look finds its path no longer names goes.
void closeKeepingFile();
// The record count that a shared open of the path would find now, told without opening it, from
// the file that closeKeepingFile kept of it, and which file that is in *file: -1 when only an
// open can tell (no file of the path kept, the path names another one or none, the file was
// written to or may be opened otherwise since the kept table last counted its records, or
// another program holds it exclusively). A kept file that its path names no longer is let go of.
long recordCountUnopened(const std::string& path, FileId* file = nullptr);
// Closes every open table in every work area; the current work area stays selected.
void closeAll();

// --- records (an empty work area: count and number 0, end of file, not deleted)
// For every table from the file's size at each request: records that other programs appended
// since the open, and deleted records, count; a record at the end that a crash left torn does
// not. When the size cannot be told, a read error is raised and the count is -1: no count at all.
long recordCount();
// Which file the current work area's table has open; {} when none is open.
FileId fileId();
long recordNumber();
// Makes record n current, read from the file whether or not it is marked deleted; outside the
// table: the end-of-file position (record count + 1, fields blank), no error. A pending change
// of the record left is written first. A record that the table has seen the file hold is read
// when it is first used (its fields, its deletion mark, a change, its lock): what the file holds
// then. Should the file have been cut short meanwhile, that use does what go would have done:
// raises go's read error or finds the end-of-file position.
void go(long n);
bool eof();
bool deleted();
// Marks the current record deleted; nothing else changes. Nothing at the end-of-file position.
void markDeleted();
// Waits while another program holds the append lock, for at most kAppendPatience milliseconds,
// adds a blank record at the end and makes it current. Records at the end that a crash left torn
// are cut off first, and the file's end put after the whole ones on the disk (an fsync of its
// own): the record goes where the first of them began. The record reaches the file whole, with
// its fields, when it is written (the record left, unlocked, committed or closed), and is counted
// in the header after that; until then this table counts it and holds the append lock, so that
// no reader ever sees it blank. A write that fails leaves the file byte for byte as it was before
// the append. A failure to take the append lock, or a table that its path no longer names once
// the lock is taken, raises generic code 40 with can-default and sets *lockRefused; a table
// already at kLastRecord raises generic code 24 (kSubFull). Returns whether a record was added.
bool append(bool* lockRefused = nullptr);
// Whether another open holds the append lock or the whole-table lock: an append may be under way.
bool othersWriting();

// --- fields, by name (case-blind); an unknown name raises generic code 42
// C: the text with its trailing blanks; N (and F): a number; L: a logical; D: a date; a field
// of another type (written by another program): its bytes as a text.
rt::Value getField(const std::string& name);
// C takes a text, cut to the field's width or padded with blanks; N a number, L a logical, D a
// date; a field of another type is not written (a data type error). The change is pending until
// the record is left, unlocked, committed or closed. Nothing is written at the end-of-file
// position.
void putField(const std::string& name, const rt::Value& v);
// Whether putField would take the value into the field, without writing it: false after raising
// the error that putField would raise.
bool fits(const std::string& name, const rt::Value& v);
std::vector<FieldDef> fields();

// --- locks (only on tables opened shared; on an exclusive table they succeed without a lock)
// Once a lock is taken the current record is read again from the file, unless it holds a pending
// change, so that what other programs wrote before counts.
// Once a lock is taken the path must still name the open file: another program may have
// replaced or removed the table meanwhile.
// The whole table: fails at once when another program holds it or any of its record locks.
// When the table was replaced, the open moves onto the file the path names now (its pending
// change written first, where it was read; on record 1) and takes the lock there; when it was
// removed, generic code 21 is raised (os code ENOENT, can-default) and the lock fails. Holding
// the lock, it sets a header count that is ahead of the records back to them, unless another
// program holds the append lock: in the append that follows, or before the lock is let go.
bool lockFile();
// The current record: fails at once when another program holds that record or the whole table,
// and at the end-of-file position, where there is no record, and past kLastRecord. It fails too
// when the path no longer names the open file: the record is not in the table the path names.
bool lockRecord();
// The same, waiting while another program holds what conflicts, for at most that many
// milliseconds.
bool lockFileWithin(int milliseconds);
bool lockRecordWithin(int milliseconds);
// Writes a pending change, then releases the whole-table lock and every record lock of the
// current table.
void unlock();

// Writes every open table's pending changes to disk (fsync); whether all of it was written.
bool commitAll();

// The table layer's network-error flag, process-wide.
bool networkError();
void setNetworkError(bool v);

}  // namespace tables
