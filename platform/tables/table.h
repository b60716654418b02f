// Inside the table layer: one open table, its states, and what the layer's files share. Not for
// callers of the layer: they use tables.h.
//
//   table.cpp   the records of one open table: the count, the append and its undoing, flush,
//               load, position, the locks; the operations on the current work area's table
//   opening.cpp a table opened: its open lock taken, its header read and checked; its close
//   named.cpp   which file a path names: the host path cache, the identity looks, the
//               local-file-system decision, the move onto a replaced file
//   kept.cpp    the files of shared tables kept open after their close, taken up again
//   areas.cpp   the work areas; create.cpp a new table file; dbf.cpp the file format;
//               locks.h the lock layout; syscalls.cpp the file seam
#pragma once

#include <sys/types.h>
#include <time.h>

#include <memory>
#include <string>

#include "platform/runtime/check.h"
#include "platform/runtime/value.h"
#include "platform/tables/dbf.h"
#include "platform/tables/syscalls.h"
#include "platform/tables/tables.h"

struct stat;

namespace tables {

// The file as a look at its size found it: enough to tell, by a later look, that nothing has
// written to it, replaced it or changed who may open it since.
struct Look {
  bool valid = false;  // false once this open has written to the file after the look
  long long size = 0;
  struct timespec mtime = {0, 0}, ctime = {0, 0};
  mode_t mode = 0;
  uid_t uid = 0;
  gid_t gid = 0;
  long whole = -1;  // the whole records the file held then; -1 when they were not counted
};

// Whether the file may be opened as it could when it was looked at.
bool sameAccess(const Look& look, const struct ::stat& st);
// Whether the file is as the look saw it: nothing written to it, nothing appended, since.
bool sameLook(const Look& look, const struct ::stat& st);

// The current record of an open table is in one of these states, and these functions move it
// (table.cpp unless said):
//
//   AtEnd          the end-of-file position: no record, the buffer blank.
//   ToRead         on a record whose bytes are read when it is first used: after an open, a
//                  take-up or a move (toFirstRecord), or a lock (reread) of a Read record.
//   ToReadAfterGo  the same, made current by go (position) on a record the file was seen to
//                  hold: should it be gone when it is read, the read does what go would have done.
//   Read           the buffer holds the record as the file held it when it was read.
//   Changed        the buffer holds a change not yet written.
//   Appended       a record appended and not yet in the file; the append lock is held until it
//                  is written whole and counted in the header.
//
//   position       any but Changed and Appended (flush first) -> ToReadAfterGo, Read or AtEnd
//   load           ToRead -> Read (a failed read too: the error is raised);
//                  ToReadAfterGo -> Read, or what go would have made of it (Read or AtEnd)
//   reread         Read -> ToRead; any other state stays
//   putField, markDeleted   Read -> Changed; Changed and Appended stay
//   append         AtEnd, ToRead, ToReadAfterGo, Read -> Appended
//   flush          Changed -> Read (stays Changed should the write fail);
//                  Appended -> Read, or AtEnd should the write fail
//   toFirstRecord  any but Changed and Appended -> ToRead, or as position(1)
enum class Record { AtEnd, ToRead, ToReadAfterGo, Read, Changed, Appended };

struct Table {
  int fd = -1;
  std::string path;  // as the program named it
  Mode mode = Mode::Shared;
  std::string alias;
  dbf::Layout layout;
  long recno = 0;
  Record record = Record::AtEnd;
  std::string buffer;  // the current record
  // Beside the record's state: the whole-table lock was taken and a header count ahead of the
  // records is still to be set back, by the append that follows, which reads the header anyway,
  // or before the lock goes (settleCount). Set by lockFileWithin; cleared by the append, the
  // settling, a take-up.
  bool healPending = false;
  long long sizeBeforeAppend = 0;
  // What the appended record covers of the file as it was: its end byte, or the part of a record
  // that a program left unfinished. Put back should the append fail.
  std::string tailBeforeAppend;
  std::string headBeforeAppend;  // the header's date and count, put back should the append fail
  long id = 0;  // unique to this open
  // The most records the file was seen to hold: those are there to be read without asking the
  // file's size again (records are never taken away; a file cut short shows as a failed read).
  mutable long seen = 0;
  bool regular = true;  // a regular file, as its last look at the size found
  dev_t device = 0;     // the file that is open, to tell it from another at the same path
  ino_t inode = 0;
  long long born = 0;   // its birth where the file system tells it (FileId)
  Look look;
  // On a file system of this machine, whose sizes and times a look sees as they are, so that the
  // file may be kept open after the table is closed (kept.cpp).
  bool local = false;

  ~Table() {
    if (fd >= 0) systemCalls().close(fd);
  }
  bool shared() const { return mode == Mode::Shared; }
  bool atEnd() const { return record == Record::AtEnd; }
  bool unread() const { return record == Record::ToRead || record == Record::ToReadAfterGo; }
  // A change or an appended record that only the buffer holds.
  bool pending() const { return record == Record::Changed || record == Record::Appended; }
  off_t recordOffset(long n) const { return layout.headerLen + static_cast<off_t>(n - 1) * layout.recLen; }
  // What holds in every state: an open table has its file, a record's number is 1 or more, one
  // appended is no further than the lock layout names.
  void checkState() const {
    QX_ASSERT(fd >= 0);
    QX_ASSERT(atEnd() || recno >= 1);
    QX_ASSERT(record != Record::Appended || recno <= kLastRecord);
    QX_ASSERT(static_cast<long>(buffer.size()) == layout.recLen || buffer.empty());
  }
};

// The table of the current work area, nullptr when none is open there.
Table* current();

// --- errors (table.cpp). Each raises the layer's error (subsystem kSubsystem): the handler's result.
rt::Value fail(int genCode, int subCode, int osCode, bool canDefault, const std::string& description,
               const std::string& fileName, const std::string& operation);
rt::Value failWrite(const Table& t, int err, const std::string& operation);
rt::Value failRead(const Table& t, int err, const char* operation);
// A refusal of the link rule says why.
rt::Value failOpen(const Table& t, int err, const char* operation, rt::Refused refused = rt::Refused::No);

// --- the records (table.cpp)
// Notes what a look at the file's status found.
void noteLook(Table& t, const struct ::stat& st);
// The whole records of the table's file, of that size and with that count in its header (-1: read
// it): those its size holds but for any at their end that a crash left torn (dbf::torn), which are
// no records. Only the records that a crash may have caught unwritten are looked at: the last one
// that the header counts and those past it, which were written since the file's last fsync. -1,
// with errno, when they cannot be read.
long wholeRecords(Table& t, long long size, long counted);
// The whole records that the look counted, when a look now finds the file as that one did and
// that one found none torn (a torn record may be written over in place, unseen); -1 otherwise.
long countAsLooked(const Table& t, const struct ::stat& st);
// Writes the current record back when it holds a change, an appended record whole; 0 or errno.
int flush(Table& t);
// A count still to be set back before the whole-table lock goes; 0 or errno.
int settleCount(Table& t);
// On record 1, read when it is first used: a writer that only appends never reads it.
void toFirstRecord(Table& t);
// 0 or errno. Closing the file releases every lock the table holds.
int closeFile(Table& t);

// --- opening (opening.cpp)
// What reading a table's header found: a sound table, an unsound one (the reason in why), or
// nothing, as a read or a look at the file's status failed (err).
struct HeaderRead {
  enum Kind { Sound, Unsound, ReadFailed, StatFailed } kind = Sound;
  int err = 0;
};
// Reads the header and checks it against the file.
HeaderRead readLayout(Table& t, std::string& why);
// Raises the error of a header that could not be read, or was read and is unsound.
void failHeader(const Table& t, const HeaderRead& read, const std::string& why, const char* operation);
// Makes the open file fd the table t's: its open lock, then its layout and file system. False
// after raising the error, with the file closed again; the open does not wait.
bool attach(Table& t, int fd, const char* operation);
// Opens the table at path, positioned on record 1, under the alias derived from its file name;
// nullptr after raising the error.
std::unique_ptr<Table> openTable(const std::string& path, Mode mode);
// Closes a table that is no longer in any work area; 0 or the errno of writing its pending change
// or of closing the file.
int closeTable(std::unique_ptr<Table> t);

// --- which file a path names (named.cpp)
// Opens a table's file on the host for reading and writing, under the link rule; -1 with errno,
// and *refused where one is given. Out of descriptors, the kept files are let go of and the open
// is asked once more.
int openFile(const std::string& host, rt::Refused* refused = nullptr);
// Opens the file that a table's path names; its host name in host; -1 with errno.
int openHost(const std::string& path, std::string& host, rt::Refused* refused = nullptr);
// The file a table's path names now: its host name and status; false, with errno, when it names
// none. The host name goes to *host where one is given.
bool namedNow(const std::string& path, std::string* host, struct ::stat& st);
// Forgets where a path was found, as it names no table file there.
void forgetHostPath(const std::string& path);
// Whether errno says that a path names no file, rather than that it could not be looked up.
bool namesNone(int err);
// Whether the table's path names the file it has open, another one (the table was replaced) or
// none (it was removed, or cannot be looked up: errno in *why, which namesNone tells apart);
// *host is the one it names.
enum class Named { Same, Other, None };
Named whatPathNames(const Table& t, std::string* host = nullptr, int* why = nullptr);
// Whether the open file fd lies on a file system of this machine (see named.cpp); 0 or errno.
int onLocalFileSystem(int fd, bool& local);
// Moves the table onto the file at host, which its path names now instead of the open one. False
// after raising the error; the table stays on the old file then.
bool moveTo(Table& t, const std::string& host, const char* operation);

// --- kept files (kept.cpp)
// The same as closeTable for a shared table on a local file system, keeping its file open
// without any lock, so that the next shared open of its path takes it up again; 0 or errno.
int keepClosed(std::unique_ptr<Table> t);
// The kept file of that path as the table opened anew, shared; nullptr when there is none to
// take up, and then *failed tells whether the error an open raises was raised.
std::unique_ptr<Table> takeUp(const std::string& path, bool& failed);
// Every kept file goes.
void letGoOfKeptFiles();

}  // namespace tables
