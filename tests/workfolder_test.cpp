// The work folder of offline mail: made private and empty, a leftover of a
// killed run emptied first, a link in its place refused without touching
// what it points to, and nothing left once removed.
#include "platform/workfolder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/tempdir.h"

namespace {

TEST(WorkFolder, IsMadeEmptyAndPrivateListsPlainFilesAndGoesWithWhatItHolds) {
  TempDir dir;
  // What a killed run left: a packet and an empty folder.
  dir.makeFolder("QUILWORK");
  dir.write("QUILWORK/OLD.QWK", "old");
  dir.makeFolder("QUILWORK/sub");
  {
    platform::WorkFolder work;
    ASSERT_EQ(work.make(dir.path(), "QUILWORK").code(), 0);
    EXPECT_EQ(work.path(), dir / "QUILWORK");
    EXPECT_TRUE(work.files().empty());
    struct stat st{};
    ASSERT_EQ(::stat(work.path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    dir.write("QUILWORK/quiet.rep", "rep");
    dir.write("QUILWORK/A.REP", "rep");
    dir.makeFolder("QUILWORK/folder");
    ASSERT_EQ(::symlink("/etc/passwd", (dir / "QUILWORK/link.rep").c_str()), 0);
    EXPECT_EQ(work.files(), (std::vector<std::string>{"A.REP", "quiet.rep"}));
  }
  EXPECT_FALSE(dir.exists("QUILWORK"));
  EXPECT_TRUE(dir.names().empty());
}

TEST(WorkFolder, ALinkOrAFileInItsPlaceIsRefusedAndLeftAlone) {
  TempDir dir;
  dir.makeFolder("elsewhere");
  dir.write("elsewhere/keep", "mine");
  ASSERT_EQ(::symlink((dir / "elsewhere").c_str(), (dir / "QUILWORK").c_str()), 0);
  platform::WorkFolder work;
  EXPECT_EQ(work.make(dir.path(), "QUILWORK").code(), 5);
  EXPECT_TRUE(work.path().empty());
  EXPECT_EQ(dir.read("elsewhere/keep"), "mine");
  ::unlink((dir / "QUILWORK").c_str());
  dir.write("QUILWORK", "a file");
  EXPECT_EQ(work.make(dir.path(), "QUILWORK").code(), 5);
  EXPECT_EQ(dir.read("QUILWORK"), "a file");
}

}  // namespace
