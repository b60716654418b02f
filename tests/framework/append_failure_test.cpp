// An append whose lock cannot be taken, let pass by the error handler: nothing is written, least
// of all into the record that happens to be current. The append lock is made to fail by standing
// in for fcntl in this test program.
#include <errno.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdarg>

#include "framework/connections.h"
#include "tests/framework/messagetable.h"

namespace {
bool g_appendLockFails = false;
}

extern "C" int fcntl(int fd, int cmd, ...) {
  va_list args;
  va_start(args, cmd);
  void* arg = va_arg(args, void*);
  va_end(args);
  if (g_appendLockFails && cmd == F_OFD_SETLKW) {
    const struct flock* fl = static_cast<const struct flock*>(arg);
    if (fl->l_type == F_WRLCK && fl->l_start == tables::kLockBase && fl->l_len == 1) {
      errno = ENOLCK;
      return -1;
    }
  }
  return static_cast<int>(::syscall(SYS_fcntl, fd, cmd, arg));
}

namespace fwtest {
namespace {

class AppendFailure : public MessageTable {
 protected:
  // The records of a shared table, "|"-joined fields without their trailing blanks.
  std::vector<std::string> rows(const char* file) {
    int area = tables::currentArea();
    tables::selectArea(tables::lowestFreeArea());
    tables::open(dir + "\\" + file, tables::Mode::Shared);
    std::vector<std::string> out;
    for (long n = 1; n <= tables::recordCount(); ++n) {
      tables::go(n);
      std::string row;
      for (const tables::FieldDef& f : tables::fields())
        row += (row.empty() ? "" : "|") + rt::trimRight(tables::getField(f.name).text());
      out.push_back(row);
    }
    tables::close();
    tables::selectArea(area);
    return out;
  }
};

TEST_F(AppendFailure, NothingIsWrittenOverTheCurrentRecord) {
  send(program(), "1", "Sender", "Slave", "000", "Server1", "FALSE");
  const std::vector<std::string> servers = rows("QX1.DBF"), messages = rows("QX2.DBF");
  ASSERT_EQ(servers.size(), 1u);
  ASSERT_EQ(messages.size(), 1u);
  struct Case {
    const char* what;
    void (*write)();
  } cases[] = {
      {"registration", [] { fw::QX_NEWSERVER({"Server2", "Master", "999"}); }},
      {"value", [] {
         fw::sysmem(fw::kMemTargets) = rt::newList({Value("Server2")});
         fw::QX_CSV({"PING"});
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<rt::ErrorObject> seen;
    testing_support::installYieldingHandler(false, &seen);
    g_appendLockFails = true;
    c.write();
    g_appendLockFails = false;
    testing_support::installThrowingHandler();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].genCode, rt::kGenAppendLock);
    EXPECT_EQ(rows("QX1.DBF"), servers);
    EXPECT_EQ(rows("QX2.DBF"), messages);
    EXPECT_FALSE(fw::isTrue(sysmem(fw::kMemSharedOpen)));
  }
}

}  // namespace
}  // namespace fwtest
