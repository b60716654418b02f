// Symbolic links in a folder that other accounts may write: a link that another account made
// there is not followed into a table of ours, at an open, at the move of a lock onto a replaced
// table or at the take-up of a kept file; links that we or the folder's owner made, and links in
// a folder that others cannot write, are followed; every call of an open through a link that
// fails is an open error.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/runtime/errors.h"
#include "platform/tables/tables.h"
#include "tests/support/peer_account.h"
#include "tests/tables/faults.h"
#include "tests/tables/helpers.h"

namespace {

using tabletest::errorOf;
using tabletest::Faults;
using tabletest::readBytes;
using tabletest::textFields;
using testing_support::asPeer;
using testing_support::kPeerGid;
using testing_support::kPeerUid;
using testing_support::peerLink;
using testing_support::PeerFolders;

const char* const kRefusal = "Open error: a link that another account owns in a folder that others may write";

// Folders "shared" and "private" beside each other, and the table QX2.DBF in the private one.
class Links : public tabletest::TablesTest {
 protected:
  // Sets the folders up afresh under a name of their own.
  void folders(const std::string& name, mode_t sharedMode, uid_t owner = static_cast<uid_t>(-1),
               gid_t group = static_cast<gid_t>(-1)) {
    ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
    ASSERT_TRUE(f.make(dir + "/" + name, sharedMode, owner, group));
    std::string why;
    ASSERT_TRUE(tables::createTable(mine(), textFields({{"QX_F1", 10}}), false, &why)) << why;
    before = readBytes(mine());
  }
  std::string mine() const { return f.priv + "/QX2.DBF"; }
  std::string shared() const { return f.shared + "/QX2.DBF"; }
  bool openAt(const std::string& path) {
    tables::selectArea(tables::lowestFreeArea());
    return tables::open(path, tables::Mode::Shared);
  }
  static ino_t inodeOf(const std::string& host) {
    struct stat st;
    return ::stat(host.c_str(), &st) == 0 ? st.st_ino : 0;
  }

  PeerFolders f;
  std::string before;  // the private table as it was made
};

// The same with another account beside ours: only as root.
class PeerLinks : public Links {
 protected:
  void SetUp() override {
    SKIP_UNLESS_PEER_ACCOUNT();
    Links::SetUp();
  }
};

TEST_F(PeerLinks, AnotherAccountsLinkInAFolderThatOthersMayWriteIsNotOpened) {
  struct Case {
    const char* folder;
    mode_t mode;
    gid_t group;
  } cases[] = {
      {"sticky and writable by all", 01777, 0},
      {"writable by all", 0777, 0},
      {"writable by its group", 0770, kPeerGid},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    folders("case" + std::to_string(++n), c.mode, 0, c.group);
    ASSERT_TRUE(peerLink(mine(), shared()));
    rt::ErrorObject e = errorOf([&] { openAt(shared()); });
    EXPECT_EQ(e.genCode, rt::kGenOpen);
    EXPECT_EQ(e.osCode, EACCES);
    EXPECT_EQ(e.description.text(), kRefusal);
    EXPECT_EQ(e.fileName, shared());
    EXPECT_FALSE(tables::isOpen());
    EXPECT_EQ(readBytes(mine()), before);
  }
}

// The peer's own table in the sticky folder, which it may replace by its link once we have it
// open, or have kept its file.
TEST_F(PeerLinks, NeitherTheMoveOfALockNorATakeUpFollowsAnotherAccountsLinkThatReplacedTheTable) {
  struct Case {
    const char* when;
    bool kept;  // the table closed keeping its file before the peer replaces it, else open
  } cases[] = {{"a lock of the open table", false}, {"the next open, of the kept file's path", true}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.when);
    folders("case" + std::to_string(++n), 01777);
    std::string why;
    ASSERT_TRUE(tables::createTable(shared(), textFields({{"QX_F1", 10}}), false, &why)) << why;
    ASSERT_EQ(::chown(shared().c_str(), kPeerUid, kPeerGid), 0);
    ASSERT_TRUE(openAt(shared()));
    if (c.kept) tables::closeKeepingFile();
    const std::string link = mine(), at = shared(), aside = f.shared + "/OLD.DBF";
    ASSERT_TRUE(asPeer([&] {
      return ::rename(at.c_str(), aside.c_str()) == 0 && ::symlink(link.c_str(), at.c_str()) == 0;
    }));
    rt::ErrorObject e = errorOf([&] { c.kept ? openAt(shared()) : tables::lockFile(); });
    EXPECT_EQ(e.genCode, rt::kGenOpen);
    EXPECT_EQ(e.osCode, EACCES);
    EXPECT_EQ(e.description.text(), kRefusal);
    EXPECT_EQ(e.operation, c.kept ? "open" : "lock");
    tables::closeAll();
    EXPECT_EQ(readBytes(mine()), before);
  }
}

TEST_F(PeerLinks, LinksOfOursOrOfTheFoldersOwnerOrInAFolderThatOnlyItsOwnerWritesAreFollowed) {
  enum class Maker { Us, Peer, UsGivenToThePeer };
  struct Case {
    const char* link;
    mode_t mode;
    uid_t folderOwner;
    Maker maker;
    bool relative;  // its text names the table from the link's folder
    bool followed;
  } cases[] = {
      {"ours, in a folder that others may write", 01777, 0, Maker::Us, false, true},
      {"ours, its text relative", 01777, 0, Maker::Us, true, true},
      {"the folder owner's", 01777, kPeerUid, Maker::Peer, false, true},
      {"another account's, in a folder that only its owner writes", 0755, 0, Maker::UsGivenToThePeer, false, true},
      {"another account's, in a folder that others may write", 01777, 0, Maker::Peer, false, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link);
    folders("case" + std::to_string(++n), c.mode, c.folderOwner);
    const std::string text = c.relative ? "../private/QX2.DBF" : mine();
    if (c.maker == Maker::Peer) {
      ASSERT_TRUE(peerLink(text, shared()));
    } else {
      ASSERT_EQ(::symlink(text.c_str(), shared().c_str()), 0);
      if (c.maker == Maker::UsGivenToThePeer) {
        ASSERT_EQ(::lchown(shared().c_str(), kPeerUid, kPeerGid), 0);
      }
    }
    if (!c.followed) {
      EXPECT_EQ(errorOf([&] { openAt(shared()); }).description.text(), kRefusal);
      continue;
    }
    ASSERT_TRUE(openAt(shared()));
    EXPECT_EQ(tables::fileId().inode, inodeOf(mine()));
    ASSERT_TRUE(tables::append());
    tables::putField("QX_F1", "through");
    tables::close();
    ASSERT_TRUE(openAt(mine()));
    EXPECT_EQ(tables::recordCount(), 1);
    tables::close();
  }
}

// Each link on the way is judged: ours, leading to another account's in the same folder.
TEST_F(PeerLinks, ALinkOfOursToAnotherAccountsLinkIsNotFollowedPastIt) {
  folders("chain", 01777);
  ASSERT_TRUE(peerLink(mine(), f.shared + "/PEER.DBF"));
  ASSERT_EQ(::symlink("PEER.DBF", shared().c_str()), 0);
  rt::ErrorObject e = errorOf([&] { openAt(shared()); });
  EXPECT_EQ(e.description.text(), kRefusal);
  EXPECT_EQ(e.fileName, shared());
  EXPECT_EQ(readBytes(mine()), before);
}

TEST_F(Links, EveryFailedCallOfAnOpenThroughALinkIsAnOpenError) {
  using Call = Faults::Call;
  struct Case {
    const char* what;
    Call call;  // kCount: the read of the link's text
    int nth;
  } cases[] = {
      {"the open of the link itself", Call::Open, 2},
      {"the look at the link", Call::Fstat, 1},
      {"the look at its folder", Call::Stat, 1},
      {"the read of its text", Call::kCount, 1},
  };
  folders("folders", 01777);
  ASSERT_EQ(::symlink(mine().c_str(), shared().c_str()), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    {
      Faults faults;
      if (c.call != Call::kCount) faults.fail(c.call, c.nth, EIO);
      tabletest::FailingLinkRead linkRead(c.call == Call::kCount ? c.nth : 0, EIO);
      rt::ErrorObject e = errorOf([&] { openAt(shared()); });
      EXPECT_EQ(e.genCode, rt::kGenOpen);
      EXPECT_EQ(e.osCode, EIO);
      EXPECT_EQ(e.description.text(), "Open error");
      EXPECT_FALSE(tables::isOpen());
    }
    ASSERT_TRUE(openAt(shared()));
    tables::close();
  }
}

}  // namespace
