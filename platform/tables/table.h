// Inside the table layer: one open table, and what the work areas (areas.cpp) and the table's
// operations (table.cpp) share. Not for callers of the layer: they use tables.h.
#pragma once

#include <sys/types.h>
#include <time.h>

#include <memory>
#include <string>

#include "platform/runtime/value.h"
#include "platform/tables/dbf.h"
#include "platform/tables/syscalls.h"
#include "platform/tables/tables.h"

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
};

struct Table {
  int fd = -1;
  std::string path;  // as the program named it
  Mode mode = Mode::Shared;
  std::string alias;
  dbf::Layout layout;
  long recno = 0;
  bool atEof = true;
  std::string buffer;  // the current record
  bool dirty = false;  // buffer holds a change not yet written
  bool stale = false;  // buffer must be read from the file before it is used
  // The current record was made current by go() without reading it: should it be gone when it
  // is read, the read does what go would have done.
  bool deferredGo = false;
  // An appended record not yet in the file: it is written whole, then counted in the header,
  // and the append lock is held until then, so that no reader sees it blank.
  bool appending = false;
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
  Look look;
  // On a file system of this machine, whose sizes and times a look sees as they are, so that the
  // file may be kept open after the table is closed (see keepClosed).
  bool local = false;
  // The whole-table lock was taken and a header count ahead of the records is still to be set
  // back: by the append that follows, which reads the header anyway, or before the lock goes.
  bool healPending = false;

  ~Table() {
    if (fd >= 0) systemCalls().close(fd);
  }
  bool shared() const { return mode == Mode::Shared; }
  off_t recordOffset(long n) const { return layout.headerLen + static_cast<off_t>(n - 1) * layout.recLen; }
};

// The table of the current work area, nullptr when none is open there.
Table* current();

// Raises the layer's error (subsystem kSubsystem); the handler's result.
rt::Value fail(int genCode, int subCode, int osCode, bool canDefault, const std::string& description,
               const std::string& fileName, const std::string& operation);
rt::Value failWrite(const Table& t, int err, const std::string& operation);

// Opens the table at path, positioned on record 1, under the alias derived from its file name;
// nullptr after raising the error.
std::unique_ptr<Table> openTable(const std::string& path, Mode mode);
// Writes the current record back when it holds a change; 0 or errno.
int flush(Table& t);
// Closes a table that is no longer in any work area; 0 or the errno of writing its pending change
// or of closing the file.
int closeTable(std::unique_ptr<Table> t);
// The same for a shared table on a local file system, keeping its file open without any lock,
// so that the next shared open of its path takes it up again (openTable) when the path still
// names that file; 0 or errno.
int keepClosed(std::unique_ptr<Table> t);

}  // namespace tables
