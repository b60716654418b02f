// Another account (uid 65534) on the shared folder, sticky and writable by all, that replaces the
// shared tables by links to tables of ours in a private folder: our sends and registrations get
// an open error and write nothing there, whether the link is there when they come or is swapped
// with the table, back and forth, while they run.
#include <fcntl.h>
#include <stdio.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "framework/connections.h"
#include "tests/framework/fixture.h"
#include "tests/support/child.h"
#include "tests/support/peer_account.h"
#include "tests/tables/helpers.h"

namespace fwtest {
namespace {

using testing_support::asPeer;
using testing_support::kPeerGid;
using testing_support::kPeerUid;

const char* const kRefusal = "Open error: a link that another account owns in a folder that others may write";

// QX1.DBF and QX2.DBF made by the table tool in the shared folder, given to the peer, and in our
// private folder; the framework at level 2 on the shared folder with the server "Server1".
class ForeignLinks : public Framework {
 protected:
  void SetUp() override {
    SKIP_UNLESS_PEER_ACCOUNT();
    Framework::SetUp();
    std::string tmpl = (std::filesystem::temp_directory_path() / "framework_links.XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    ASSERT_TRUE(f.make(tmpl, 01777));
    for (const std::string& folder : {f.shared, f.priv}) {
      std::string command = std::string(QXTABLES_TOOL) + " create " + folder + " >/dev/null";
      ASSERT_EQ(std::system(command.c_str()), 0);
    }
    for (const char* table : {"QX1.DBF", "QX2.DBF"}) {
      ASSERT_EQ(::chown((f.shared + "/" + table).c_str(), kPeerUid, kPeerGid), 0);
      mine[table] = tabletest::readBytes(f.priv + "/" + table);
    }
    tables::closeAll();
    tables::selectArea(1);
    fw::QX_SVSL({"2"});
    fw::QX_SVSP({f.shared});
    newServer("Server1");
  }
  void TearDown() override {
    if (f.base.empty()) return;
    testing_support::installThrowingHandler();
    tables::closeAll();
    tables::selectArea(1);
    std::filesystem::remove_all(f.base);
    Framework::TearDown();
  }

  // The peer puts its table aside and a link to ours in its place.
  bool replaceByLink(const std::string& table) {
    const std::string at = f.shared + "/" + table, aside = at + ".OLD", ours = f.priv + "/" + table;
    return asPeer([&] { return ::rename(at.c_str(), aside.c_str()) == 0 && ::symlink(ours.c_str(), at.c_str()) == 0; });
  }
  // A value sent from the active server to Server2.
  static void sendValue(const std::string& value) {
    fw::sysmem(fw::kMemTargets) = rt::newList({Value("Server2")});
    fw::QX_CSV({value});
  }

  testing_support::PeerFolders f;
  std::map<std::string, std::string> mine;  // our private tables as they were made
};

TEST_F(ForeignLinks, ASendOrARegistrationThroughAnotherAccountsLinkIsAnOpenErrorAndWritesNothingThere) {
  struct Case {
    const char* table;
    void (*write)();
  } cases[] = {
      {"QX2.DBF", [] { sendValue("HELLO"); }},
      {"QX1.DBF", [] { newServer("Server3"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    ASSERT_TRUE(replaceByLink(c.table));
    std::vector<rt::ErrorObject> seen;
    testing_support::installYieldingHandler(false, &seen);
    c.write();
    testing_support::installThrowingHandler();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen[0].genCode, rt::kGenOpen);
    EXPECT_EQ(seen[0].osCode, EACCES);
    EXPECT_EQ(seen[0].description.text(), kRefusal);
    EXPECT_EQ(seen[0].fileName, f.shared + "\\" + c.table);
    EXPECT_FALSE(fw::isTrue(sysmem(fw::kMemSharedOpen)));
    EXPECT_EQ(tabletest::readBytes(f.priv + "/" + c.table), mine[c.table]);
  }
}

// The peer swaps its table and its link to ours (one rename that exchanges the two names) as
// fast as it can, from the moment the sender starts until it has sent 40 values.
TEST_F(ForeignLinks, NoValueLandsInOurTableWhileAnotherAccountSwapsItsTableAndItsLink) {
  constexpr int kValues = 40;
  const std::string table = f.shared + "/QX2.DBF", link = f.shared + "/QX2.LNK";
  ASSERT_TRUE(testing_support::peerLink(f.priv + "/QX2.DBF", link));
  struct Shared {
    std::atomic<int> sent, refused, swaps;
  };
  void* page = ::mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(page, MAP_FAILED);
  Shared* seen = new (page) Shared{{0}, {0}, {0}};
  std::vector<pid_t> programs;
  {
    testing_support::StartingGate gate;
    programs.push_back(gate.child([&] {
      return asPeer([&] {
        while (seen->sent.load() < kValues)
          if (::renameat2(AT_FDCWD, table.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE) == 0) ++seen->swaps;
        return true;
      }) ? 0 : 1;
    }));
    programs.push_back(gate.child([&] {
      std::vector<rt::ErrorObject> errors;
      testing_support::installYieldingHandler(false, &errors);
      for (int i = 0; i < kValues; ++i) {
        errors.clear();
        sendValue("V" + std::to_string(i));
        for (const rt::ErrorObject& e : errors)
          if (e.description.isText() && e.description.text() == kRefusal) {
            ++seen->refused;
            break;
          }
        ++seen->sent;
      }
      return 0;
    }));
    for (pid_t pid : programs) ASSERT_GT(pid, 0);
  }  // the gate opens as it goes: both start at once
  for (pid_t pid : programs) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_EQ(seen->sent.load(), kValues);
  EXPECT_GT(seen->swaps.load(), 0);
  EXPECT_GT(seen->refused.load(), 0);  // the sender met the link
  EXPECT_EQ(tabletest::readBytes(f.priv + "/QX2.DBF"), mine["QX2.DBF"]);
  ::munmap(page, sizeof(Shared));
}

}  // namespace
}  // namespace fwtest
