#include "platform/dosfile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/atomicwrite.h"
#include "platform/dospath.h"
#include "platform/filelock.h"
#include "platform/filesearch.h"
#include "platform/filesystem.h"
#include "platform/memoryfilesystem.h"
#include "support/tempdir.h"

using namespace platform;

namespace {

class DosFileTest : public testing::Test {
 protected:
  void SetUp() override {
    dir.write("Board/Mail/1.msg", "one");
    dir.write("Board/Mail/20.msg", "twenty");
    dir.write("Board/Upper/7.MSG", "seven");
    dir.write("Board/Both/a.txt", "lower");
    dir.write("Board/Both/A.TXT", "upper");
    dir.write("Board/Both/Readme.Txt", "mixed");
    disk.setDriveRoot('c', dir / "Board");
  }
  std::string resolved(std::string_view dosPath, bool forCreate = false) {
    std::string host;
    int e = disk.resolvePath(dosPath, host, forCreate).code();
    return e == 0 ? host : "error " + std::to_string(e);
  }

  TempDir dir;
  DosDisk disk{hostFileSystem()};
};

}  // namespace

TEST_F(DosFileTest, HostPathNoteNamesTheHostFileTriedAndWhyItFailed) {
  const std::string board = dir / "Board";
  struct Case {
    std::string dosPath;
    int code;
    std::string note;
  };
  const Case cases[] = {
      // The folders that exist in their own case, the missing rest as given.
      {"C:\\MAIL\\3.MSG", kFileNotFound, board + "/Mail/3.MSG: No such file or directory"},
      {"C:\\OPUS\\LASTUSER.BBS", kPathNotFound, board + "/OPUS/LASTUSER.BBS: No such file or directory"},
      {"C:\\MAIL\\1.MSG\\X", kPathNotFound, board + "/Mail/1.msg/X: Not a directory"},
      {"C:\\MAIL", kAccessDenied, board + "/Mail: Is a directory"},
      // A file the host opens: the failure came after the open.
      {"C:\\MAIL\\20.MSG", kDiskReadError, board + "/Mail/20.msg"},
      {dir / "board/upper/7.msg", kDiskReadError, board + "/Upper/7.MSG"},
      // A drive without its key has a note of its own.
      {"D:\\MAIL\\1.MSG", kInvalidDrive, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(disk.hostPathNote(c.dosPath, c.code), c.note) << c.dosPath;
}

// The note asks the file system in use, not the disk: under a file system
// in memory it names what that holds.
TEST(HostPathNote, AsksTheFileSystemInUse) {
  platform::MemoryFileSystem memory;
  memory.writeFile("/board/Mail/1.msg", "x");
  DosDisk disk(memory);
  disk.setDriveRoot('C', "/board");
  EXPECT_EQ(disk.hostPathNote("C:\\MAIL\\1.MSG", kDiskReadError), "/board/Mail/1.msg");
  EXPECT_EQ(disk.hostPathNote("C:\\MAIL\\2.MSG", kFileNotFound),
            "/board/Mail/2.MSG: No such file or directory");
  EXPECT_EQ(disk.hostPathNote("C:\\MAIL", kAccessDenied), "/board/Mail: Is a directory");
}

TEST_F(DosFileTest, PathsResolveWithoutRegardToCase) {
  const std::string board = dir / "Board";
  struct Case {
    std::string dosPath;
    std::string host;
  };
  const Case cases[] = {
      {"C:\\MAIL\\1.MSG", board + "/Mail/1.msg"},
      {"c:\\mail\\\\20.Msg", board + "/Mail/20.msg"},  // empty components count for nothing
      {"C:/Mail/1.msg", board + "/Mail/1.msg"},
      {"C:\\BOTH\\a.txt", board + "/Both/a.txt"},  // an exact match wins
      {"C:\\BOTH\\A.TXT", board + "/Both/A.TXT"},
      {"C:\\BOTH\\a.TXT", board + "/Both/A.TXT"},         // else the first in name order
      {dir / "BOARD/mail/1.MSG", board + "/Mail/1.msg"},  // a host path, upper-cased by the reader
      {"C:\\MAIL \\1.MSG  ", board + "/Mail/1.msg"},      // trailing blanks of a name count for nothing
      {"C:\\MAIL\\ \\20.MSG", board + "/Mail/20.msg"},
      {"C:\\MAIL\\2.MSG", "error 2"},
      {"C:\\NOWHERE\\1.MSG", "error 3"},
      {"C:\\MAIL\\1.MSG\\X", "error 3"},  // a file on the way
      {"D:\\MAIL\\1.MSG", "error 15"},    // no DRIVE_D
      // ".." climbs to the drive's root and no further, as on DOS.
      {"C:\\MAIL\\..\\BOTH\\a.txt", board + "/Both/a.txt"},
      {"C:\\..\\MAIL\\1.MSG", board + "/Mail/1.msg"},
      {"C:\\MAIL\\..\\..\\..\\MAIL\\.\\20.MSG", board + "/Mail/20.msg"},
      {"C:..\\MAIL\\1.MSG", board + "/Mail/1.msg"},
      {"C:\\..\\Board\\MAIL\\1.MSG", "error 3"},  // no folder Board on the drive
      {"C:\\..", board},
      {"C:\\MAIL\\..\\..", board},
      // A host path is taken as written.
      {dir / "Board/Mail/../Mail/1.msg", board + "/Mail/../Mail/1.msg"},
  };
  for (const Case& c : cases) EXPECT_EQ(resolved(c.dosPath), c.host) << c.dosPath;
}

TEST_F(DosFileTest, DotDotAtTheRootReachesNoFileAboveTheDrive) {
  dir.write("secret.txt", "outside the drive");
  dir.write("Board/secret.txt", "");
  DosFile file;
  // Opened once through the folder cache and once without it.
  for (int pass = 0; pass < 2; ++pass) {
    EXPECT_EQ(file.open(disk, "C:\\..\\SECRET.TXT", DosFile::Access::kRead).code(), 0);
    EXPECT_EQ(file.hostPath(), dir / "Board/secret.txt");
    (void)file.close();  // read only
  }
  EXPECT_EQ(file.create(disk, "C:\\MAIL\\..\\..\\NEW.LOG").code(), 0);
  (void)file.close();  // read only
  EXPECT_TRUE(dir.exists("Board/NEW.LOG"));
  EXPECT_FALSE(dir.exists("NEW.LOG"));
  EXPECT_EQ(disk.eraseFile("C:\\..\\..\\secret.txt").code(), 0);
  EXPECT_EQ(dir.read("secret.txt"), "outside the drive");
  std::vector<DirEntry> found;
  EXPECT_EQ(findFiles(disk, "C:\\..\\*.TXT", kAttrAnyFile, found).code(), kNoMoreFiles);
  EXPECT_EQ(disk.makeFolder("C:\\..\\..\\Made").code(), 0);
  EXPECT_TRUE(dir.exists("Board/Made"));
  EXPECT_FALSE(dir.exists("Made"));
}

TEST(DosErrors, HostErrorsMapToDosNumbers) {
  struct Case {
    int err, dos;
  };
  // EIO has no number of its own: the operation reports its read or write error.
  const Case cases[] = {
      {0, 0},       {ENOENT, 2},   {ENOTDIR, 3}, {ENAMETOOLONG, 3}, {EMFILE, 4},  {ENFILE, 4},
      {EACCES, 5},  {EPERM, 5},    {EISDIR, 5},  {EROFS, 5},        {EBADF, 103}, {ENOSPC, 101},
      {EFBIG, 101}, {EDQUOT, 101}, {EIO, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(dosErrorFromErrno(c.err), c.dos) << c.err;
}

TEST_F(DosFileTest, UnmappedDriveNamesTheMissingKey) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(resolved("Q:\\X.DAT"), "error 15");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "No DRIVE_Q key in the configuration for the path Q:\\X.DAT\n");
  // A search names the pattern it was given, not only its folder.
  testing::internal::CaptureStderr();
  std::vector<DirEntry> found;
  EXPECT_EQ(findFiles(disk, "R:\\MAIL\\*.MSG", kAttrAnyFile, found).code(), kInvalidDrive);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "No DRIVE_R key in the configuration for the path R:\\MAIL\\*.MSG\n");
}

TEST_F(DosFileTest, NewFileTakesTheCaseOfItsNeighbours) {
  const std::string board = dir / "Board";
  struct Case {
    std::string dosPath;
    std::string host;
  };
  const Case cases[] = {
      {"C:\\MAIL\\21.MSG", board + "/Mail/21.msg"},            // neighbours in lower case
      {"C:\\UPPER\\8.msg", board + "/Upper/8.MSG"},            // in upper case
      {"C:\\MAIL\\QUILFND.DAT", board + "/Mail/QUILFND.DAT"},  // none with that extension
      {"C:\\MAIL\\NEW.LOG ", board + "/Mail/NEW.LOG"},         // not "NEW.LOG "
      {"C:\\BOTH\\New.TXT", board + "/Both/NEW.TXT"},  // the first with that extension in name order: A.TXT
      {"C:\\MAIL\\1.MSG", board + "/Mail/1.msg"},      // an existing file keeps its name
  };
  for (const Case& c : cases) EXPECT_EQ(resolved(c.dosPath, true), c.host) << c.dosPath;

  DosFile f;
  ASSERT_EQ(f.create(disk, "C:\\MAIL\\21.MSG").code(), 0);
  ASSERT_EQ(f.write("x", 1).code(), 0);
  ASSERT_EQ(f.close().code(), 0);
  EXPECT_EQ(dir.read("Board/Mail/21.msg"), "x");
  EXPECT_EQ(resolved("C:\\MAIL\\21.MSG"), board + "/Mail/21.msg");  // the folder is read again
}

TEST_F(DosFileTest, OperationsReportDosErrors) {
  dir.makeFolder("Board/Folder.cfg");
  DosFile f;
  EXPECT_EQ(f.open(disk, "C:\\MAIL\\2.MSG", DosFile::Access::kRead).code(), kFileNotFound);
  EXPECT_EQ(f.open(disk, "C:\\NONE\\2.MSG", DosFile::Access::kRead).code(), kPathNotFound);
  EXPECT_EQ(f.open(disk, "C:\\FOLDER.CFG", DosFile::Access::kRead).code(), kAccessDenied);
  EXPECT_EQ(f.openAppend(disk, "C:\\FOLDER.CFG").code(), kAccessDenied);
  EXPECT_EQ(f.create(disk, "C:\\FOLDER.CFG").code(), kAccessDenied);
  EXPECT_EQ(f.openAppend(disk, "C:\\MAIL\\NEW.LOG").code(), kFileNotFound);

  char buf[16];
  size_t none = 0;
  EXPECT_EQ(f.read(buf, 4, &none).code(), kFileNotOpen);
  ASSERT_EQ(f.open(disk, "C:\\MAIL\\1.MSG", DosFile::Access::kRead).code(), 0);
  uint64_t size = 0;
  EXPECT_EQ(f.size(&size).code(), 0);
  EXPECT_EQ(size, 3u);
  EXPECT_EQ(f.readExact(buf, 4).code(), kDiskReadError);  // short read
  EXPECT_EQ(f.seek(1).code(), 0);
  size_t got = 0;
  EXPECT_EQ(f.read(buf, sizeof buf, &got).code(), 0);
  EXPECT_EQ(std::string(buf, got), "ne");
  EXPECT_EQ(f.write("x", 1).code(), kAccessDenied);  // opened for reading
  EXPECT_EQ(f.sync().code(), 0);
  EXPECT_EQ(f.close().code(), 0);
  EXPECT_EQ(f.close().code(), kFileNotOpen);
  EXPECT_EQ(f.sync().code(), kFileNotOpen);
  EXPECT_EQ(disk.syncFolder(dir.path()).code(), 0);
  EXPECT_EQ(disk.syncFolder(dir / "Board/None").code(), kPathNotFound);
  EXPECT_EQ(hostFolderOf(dir / "Board/Mail/1.msg"), dir / "Board/Mail");
  EXPECT_EQ(hostFolderOf("/1.msg"), "/");
  EXPECT_EQ(hostFolderOf("1.msg"), ".");
  EXPECT_EQ(disk.eraseFile("C:\\MAIL\\2.MSG").code(), kFileNotFound);
  EXPECT_EQ(disk.eraseFile("c:\\mail\\20.MSG").code(), 0);
  EXPECT_FALSE(dir.exists("Board/Mail/20.msg"));
}

TEST_F(DosFileTest, DirectorySearchIsOrderedAndCaseBlind) {
  dir.write("Board/Scan/10.msg", "");
  dir.write("Board/Scan/2.MSG", "");
  dir.write("Board/Scan/1.msg", "");
  dir.write("Board/Scan/b.msg", "");
  dir.write("Board/Scan/A.Msg", "");
  dir.write("Board/Scan/.hidden.msg", "");
  dir.write("Board/Scan/9.txt", "");
  dir.write("Board/Scan/100000000000000000000.msg", "");  // beyond every integer type
  dir.makeFolder("Board/Scan/5.msg");
  std::vector<DirEntry> found;
  ASSERT_EQ(findFiles(disk, "C:\\SCAN\\*.MSG", kAttrArchive, found).code(), 0);
  std::vector<std::string> names;
  for (const DirEntry& e : found) names.push_back(e.name);
  EXPECT_EQ(names, (std::vector<std::string>{"1.msg", "2.MSG", "10.msg", "100000000000000000000.msg", "A.Msg",
                                             "b.msg"}));

  ASSERT_EQ(findFiles(disk, "C:\\SCAN\\?.MSG", kAttrAnyFile, found).code(), 0);
  names.clear();
  for (const DirEntry& e : found) names.push_back(e.name + (e.attributes == kAttrDirectory ? "/" : ""));
  EXPECT_EQ(names, (std::vector<std::string>{"1.msg", "2.MSG", "5.msg/", "A.Msg", "b.msg"}));

  ASSERT_EQ(findFiles(disk, "C:\\SCAN\\1.MSG  ", kAttrAnyFile, found).code(), 0);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].name, "1.msg");
  EXPECT_EQ(findFiles(disk, "C:\\SCAN\\*.ZIP", kAttrAnyFile, found).code(), kNoMoreFiles);
  EXPECT_EQ(findFiles(disk, "C:\\NOWHERE\\*.MSG", kAttrAnyFile, found).code(), kPathNotFound);
  EXPECT_EQ(findFiles(disk, "C:\\MAIL\\1.MSG\\*.*", kAttrAnyFile, found).code(), kPathNotFound);
}

TEST_F(DosFileTest, FifosAndDevicesAreNotReadAsFiles) {
  // A FIFO would block the open, a device like /dev/zero never ends: both
  // are access denied at once, while the log may still go to /dev/null.
  ASSERT_EQ(::mkfifo((dir / "Board/Mail/9.msg").c_str(), 0600), 0);
  DosFile f;
  EXPECT_EQ(f.open(disk, "C:\\MAIL\\9.MSG", DosFile::Access::kRead).code(), kAccessDenied);
  EXPECT_EQ(f.open(disk, "C:\\MAIL\\9.MSG", DosFile::Access::kReadWrite).code(), kAccessDenied);
  EXPECT_EQ(f.openAppend(disk, "C:\\MAIL\\9.MSG").code(), kAccessDenied);  // no reader
  EXPECT_EQ(f.open(disk, "/dev/zero", DosFile::Access::kRead).code(), kAccessDenied);
  // Creating over a FIFO would open it, and its writes would block once the
  // pipe is full: refused too, and the FIFO stays.
  EXPECT_EQ(f.create(disk, "C:\\MAIL\\9.MSG").code(), kAccessDenied);
  EXPECT_FALSE(f.isOpen());
  struct stat st;
  ASSERT_EQ(::stat((dir / "Board/Mail/9.msg").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  ASSERT_EQ(f.openAppend(disk, "/dev/null").code(), 0);
  EXPECT_EQ(f.write("x", 1).code(), 0);
  EXPECT_EQ(f.close().code(), 0);
  ASSERT_EQ(f.create(disk, "/dev/null").code(), 0);
  EXPECT_EQ(f.close().code(), 0);
}

// A log line that does not fit under the file-size limit leaves no half
// line behind; the line before it stays whole.
TEST_F(DosFileTest, AppendWholeCutsAShortAppendOff) {
  dir.write("Board/LOG.TXT", std::string(90, 'a') + "\r\n");
  EXPECT_EXIT(
      {
        struct rlimit limit;
        limit.rlim_cur = limit.rlim_max = 100;
        ::setrlimit(RLIMIT_FSIZE, &limit);
        DosFile file;
        if (!file.openAppend(disk, "C:\\LOG.TXT").ok()) std::_Exit(1);
        int e = file.appendWhole("0123456789abcdef\r\n", 18).code();
        if (!file.appendWhole("fits\r\n", 6).ok()) std::_Exit(2);
        std::_Exit(e);
      },
      testing::ExitedWithCode(kDiskWriteError), "");
  EXPECT_EQ(dir.read("Board/LOG.TXT"), std::string(90, 'a') + "\r\nfits\r\n");
}

TEST_F(DosFileTest, ReplaceFileAtomically) {
  EXPECT_EQ(replaceFileAtomically(disk, "C:\\MAIL\\1.MSG", "new").code(), 0);
  EXPECT_EQ(dir.read("Board/Mail/1.msg"), "new");
  EXPECT_EQ(replaceFileAtomically(disk, "C:\\NOWHERE\\1.MSG", "new").code(), kPathNotFound);
}

TEST_F(DosFileTest, FileMadeByAnotherProgramIsFoundAtOnce) {
  // Folder times are coarse: a file made right after a lookup can leave the
  // folder's time unchanged, and must still be found in any case.
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(resolved("C:\\MAIL\\1.MSG"), dir / "Board/Mail/1.msg");
    std::string name = std::to_string(100 + i) + ".msg";
    dir.write("Board/Mail/" + name, "");
    EXPECT_EQ(resolved("C:\\MAIL\\" + std::to_string(100 + i) + ".MSG"), dir / ("Board/Mail/" + name));
  }
}

TEST_F(DosFileTest, AKeptListingFollowsWhatOtherProgramsChange) {
  // The door keeps the listings of its searches; a folder changed long ago
  // gives a listing that is trusted while the folder's times stay the same.
  disk.cacheSearchedFolders(true);
  dir.write("Board/Kept/1.msg", "one");
  const struct timespec past[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "Board/Kept").c_str(), past, 0), 0);
  auto names = [&] {
    std::vector<DirEntry> found;
    std::string all;
    (void)findFiles(disk, "C:\\KEPT\\*.MSG", kAttrAnyFile, found);  // an empty list is the answer too
    for (const DirEntry& e : found) all += e.name + " ";
    return all;
  };
  EXPECT_EQ(names(), "1.msg ");
  EXPECT_EQ(resolved("C:\\KEPT\\2.MSG"), "error 2");
  dir.write("Board/Kept/2.msg", "two");  // by another program
  EXPECT_EQ(names(), "1.msg 2.msg ");
  EXPECT_EQ(resolved("C:\\KEPT\\2.MSG"), dir / "Board/Kept/2.msg");
  ASSERT_EQ(std::remove((dir / "Board/Kept/1.msg").c_str()), 0);
  EXPECT_EQ(names(), "2.msg ");
  DosFile file;
  EXPECT_EQ(file.open(disk, "C:\\KEPT\\1.MSG", DosFile::Access::kRead).code(), kFileNotFound);
  EXPECT_EQ(file.open(disk, "C:\\KEPT\\..", DosFile::Access::kRead).code(),
            kAccessDenied);  // a folder, no listed name
  // The door's own new file is listed too.
  EXPECT_EQ(createNewFile(disk, "C:\\KEPT\\3.MSG", "three").code(), 0);
  EXPECT_EQ(names(), "2.msg 3.msg ");
  disk.cacheSearchedFolders(false);
}

TEST_F(DosFileTest, MakeFolderMakesTheMissingFoldersOnTheWay) {
  // Existing folders are found in any case; new ones are named as given.
  EXPECT_EQ(disk.makeFolder("C:\\MAIL\\new\\deeper").code(), 0);
  EXPECT_EQ(resolved("C:\\Mail\\NEW\\DEEPER"), dir / "Board/Mail/new/deeper");
  EXPECT_EQ(disk.makeFolder("C:\\MAIL\\new\\deeper\\").code(), 0);           // there already
  EXPECT_EQ(disk.makeFolder("C:\\MAIL\\1.MSG\\sub").code(), kAccessDenied);  // a file in the way
  EXPECT_EQ(disk.makeFolder("Q:\\X").code(), kInvalidDrive);
}

TEST_F(DosFileTest, FolderWithATrailingBlankIsNotRememberedAsItsParent) {
  // "C:\MAIL\ " is the folder C:\MAIL; opening C:\MAIL\1.MSG after it must
  // not look in C:\ , which has a 1.MSG of its own.
  dir.write("Board/1.MSG", "root");
  EXPECT_EQ(resolved("C:\\MAIL\\ "), dir / "Board/Mail");
  DosFile f;
  ASSERT_EQ(f.open(disk, "C:\\MAIL\\1.MSG", DosFile::Access::kRead).code(), 0);
  EXPECT_EQ(f.hostPath(), dir / "Board/Mail/1.msg");
}

TEST_F(DosFileTest, OpenFollowsAFolderThatWasReplaced) {
  // Opening remembers the host folder of C:\MAIL; when that folder is renamed
  // and another takes its name, the next open must find the new one's file.
  auto content = [&](std::string_view dosPath) {
    DosFile f;
    if (int e = f.open(disk, dosPath, DosFile::Access::kRead).code()) return "error " + std::to_string(e);
    char buf[16];
    size_t got = 0;
    (void)f.read(buf, sizeof buf, &got);  // what it gives is compared
    return std::string(buf, got);
  };
  EXPECT_EQ(content("C:\\MAIL\\1.MSG"), "one");
  EXPECT_EQ(content("C:\\MAIL\\20.MSG"), "twenty");
  ASSERT_EQ(std::rename((dir / "Board/Mail").c_str(), (dir / "Board/Old").c_str()), 0);
  dir.write("Board/MAIL/1.MSG", "new one");
  EXPECT_EQ(content("C:\\MAIL\\1.MSG"), "new one");
  EXPECT_EQ(content("C:\\MAIL\\20.MSG"), "error 2");
}

TEST_F(DosFileTest, FilesOpenInAFolderOpenedOnce) {
  DosFolder folder;
  ASSERT_EQ(folder.open(disk, "C:\\MAIL").code(), 0);
  DosFile file;
  char buf[16];
  ASSERT_EQ(file.openIn(folder, "20.msg").code(), 0);
  EXPECT_EQ(file.readExact(buf, 6).code(), 0);
  EXPECT_EQ(std::string(buf, 6), "twenty");
  EXPECT_EQ(file.hostPath(), dir / "Board/Mail/20.msg");
  (void)file.close();  // read only
  EXPECT_EQ(file.openIn(folder, "2.msg").code(), kFileNotFound);
  EXPECT_EQ(file.openIn(folder, "../Upper/7.MSG").code(), kFileNotFound);  // a name, never a path
  EXPECT_EQ(file.openIn(folder, "..").code(), kFileNotFound);

  // A folder named like a message, and a FIFO that would hold up a blocking
  // open until some writer came: neither is a file to read.
  dir.write("Board/Mail/5.msg/x", "");
  EXPECT_EQ(file.openIn(folder, "5.msg").code(), kAccessDenied);
  ASSERT_EQ(::mkfifo((dir / "Board/Mail/6.msg").c_str(), 0600), 0);
  EXPECT_EQ(file.openIn(folder, "6.msg").code(), kAccessDenied);
  EXPECT_FALSE(file.isOpen());

  DosFolder missing;
  EXPECT_EQ(missing.open(disk, "C:\\NOWHERE").code(), kPathNotFound);
  EXPECT_EQ(missing.open(disk, "C:\\MAIL\\1.MSG").code(), kPathNotFound);
  EXPECT_EQ(file.openIn(missing, "1.msg").code(), kFileNotOpen);
}

TEST_F(DosFileTest, CreateAndOpenForWritingOrAsOwnFileRefuseASymbolicLinkAndLeaveWhatItNamesAlone) {
  dir.write("victim.txt", "precious");
  ASSERT_EQ(::symlink((dir / "victim.txt").c_str(), (dir / "Board/Mail/QUILFND.DAT").c_str()), 0);
  ASSERT_EQ(::symlink((dir / "absent.txt").c_str(), (dir / "Board/Mail/QUILQUOT.CSA").c_str()), 0);
  DosFile file;
  EXPECT_EQ(file.create(disk, "C:\\MAIL\\QUILFND.DAT").code(), kAccessDenied);
  EXPECT_EQ(file.create(disk, "C:\\MAIL\\QUILQUOT.CSA").code(), kAccessDenied);
  EXPECT_EQ(file.open(disk, "C:\\MAIL\\QUILFND.DAT", DosFile::Access::kReadWrite).code(), kAccessDenied);
  EXPECT_EQ(file.open(disk, "C:\\MAIL\\QUILFND.DAT", DosFile::Access::kReadOwn).code(), kAccessDenied);
  EXPECT_FALSE(file.isOpen());
  EXPECT_EQ(dir.read("victim.txt"), "precious");
  EXPECT_FALSE(dir.exists("absent.txt"));
  // A file that is not the program's own is read through the link as ever.
  ASSERT_EQ(file.open(disk, "C:\\MAIL\\QUILFND.DAT", DosFile::Access::kRead).code(), 0);
  char bytes[8];
  EXPECT_EQ(file.readExact(bytes, sizeof bytes).code(), 0);
  EXPECT_EQ(std::string(bytes, sizeof bytes), "precious");
}

TEST_F(DosFileTest, AnOwnFolderIsMadeWithoutWriteForOthersAndMustNotBeALink) {
  const mode_t mask = ::umask(0);
  EXPECT_EQ(disk.makeOwnFolder("C:\\WORK\\NODE1").code(), 0);
  ::umask(mask);
  struct stat st;
  ASSERT_EQ(::stat((dir / "Board/WORK/NODE1").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  EXPECT_EQ(disk.makeOwnFolder("C:\\WORK\\NODE1").code(), 0);  // it exists: kept

  dir.makeFolder("elsewhere");
  ASSERT_EQ(::symlink((dir / "elsewhere").c_str(), (dir / "Board/WORK/NODE2").c_str()), 0);
  EXPECT_EQ(disk.makeOwnFolder("C:\\WORK\\NODE2").code(), kAccessDenied);
  ASSERT_EQ(::symlink((dir / "gone").c_str(), (dir / "Board/WORK/NODE3").c_str()), 0);
  EXPECT_EQ(disk.makeOwnFolder("C:\\WORK\\NODE3").code(), kAccessDenied);
  EXPECT_FALSE(dir.exists("gone"));
}

// A node folder checked at the start and swapped afterwards, for a link or
// for another folder, takes no work file: the file is made in the folder
// that was checked or not at all.
TEST_F(DosFileTest, AnOwnFolderSwappedAfterItsCheckTakesNoFile) {
  for (bool link : {true, false}) {
    const std::string node = link ? "NODE4" : "NODE5";
    ASSERT_EQ(disk.makeOwnFolder("C:\\WORK\\" + node).code(), 0);
    DosFile file;
    ASSERT_EQ(file.create(disk, "C:\\WORK\\" + node + "\\QUILQUOT.CSA").code(), 0);
    ASSERT_EQ(file.close().code(), 0);
    const std::string elsewhere = "elsewhere" + node;
    dir.makeFolder(elsewhere);
    const std::string at = dir / ("Board/WORK/" + node);
    ASSERT_EQ(::rename(at.c_str(), (dir / (node + ".old")).c_str()), 0);
    if (link) {
      ASSERT_EQ(::symlink((dir / elsewhere).c_str(), at.c_str()), 0);
    } else {
      ASSERT_EQ(::rename((dir / elsewhere).c_str(), at.c_str()), 0);
    }
    EXPECT_EQ(file.create(disk, "C:\\WORK\\" + node + "\\QUILFND.DAT").code(), kAccessDenied) << node;
    FileLock lock;
    EXPECT_EQ(lock.acquire(disk, "C:\\WORK\\" + node + "\\QUILFND.DAT", FileLock::Mode::kExclusive,
                           FileLock::Missing::kOwnFile, 0, hostClock())
                  .code(),
              kAccessDenied)
        << node;
    EXPECT_FALSE(dir.exists(link ? elsewhere + "/QUILFND.DAT" : "Board/WORK/" + node + "/QUILFND.DAT")) << node;
  }
}

// Two disks in one process share nothing: each maps its own drives, warns
// of its own missing keys and keeps its own listings, on its own files.
TEST(DosDisk, TwoDisksKeepTheirOwnDrivesNotesAndFiles) {
  platform::MemoryFileSystem first, second;
  first.writeFile("/one/Mail/1.msg", "first");
  second.writeFile("/two/MAIL/1.MSG", "second");
  DosDisk a(first), b(second);
  a.setDriveRoot('C', "/one");
  b.setDriveRoot('C', "/two");
  std::string notesOfA, notesOfB;
  a.setNoteWriter([&](std::string_view text) { notesOfA += std::string(text) + "\n"; });
  b.setNoteWriter([&](std::string_view text) { notesOfB += std::string(text) + "\n"; });
  for (DosDisk* disk : {&a, &b}) {
    DosFile file;
    ASSERT_EQ(file.open(*disk, "C:\\MAIL\\1.MSG", DosFile::Access::kRead).code(), 0);
    char bytes[8] = {};
    size_t got = 0;
    ASSERT_EQ(file.read(bytes, sizeof bytes, &got).code(), 0);
    EXPECT_EQ(std::string(bytes, got), disk == &a ? "first" : "second");
    EXPECT_EQ(file.hostPath(), disk == &a ? "/one/Mail/1.msg" : "/two/MAIL/1.MSG");
  }
  std::string host;
  EXPECT_EQ(a.resolvePath("D:\\X", host).code(), kInvalidDrive);
  EXPECT_EQ(a.resolvePath("D:\\Y", host).code(), kInvalidDrive);
  EXPECT_EQ(b.resolvePath("D:\\Z", host).code(), kInvalidDrive);
  EXPECT_EQ(notesOfA, "No DRIVE_D key in the configuration for the path D:\\X\n");
  EXPECT_EQ(notesOfB, "No DRIVE_D key in the configuration for the path D:\\Z\n");
  // A file made on one disk is not seen on the other.
  ASSERT_EQ(createNewFile(a, "C:\\MAIL\\2.MSG", "new").code(), 0);
  EXPECT_EQ(first.readFile("/one/Mail/2.msg"), "new");
  EXPECT_EQ(b.resolvePath("C:\\MAIL\\2.MSG", host).code(), kFileNotFound);
}
