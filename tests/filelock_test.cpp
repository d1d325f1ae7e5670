/*
 * Locks, header updates and appends are tried on real files in a temporary folder, reached through
 * a DosDisk over the host's file system. Two lock objects, a second thread or a second open file
 * play the other program. A code of 0 is success, and the refusals are compared as DOS error
 * codes; what the files hold afterwards shows whether anything was truncated, lost or written to
 * the wrong place.
 */
#include "platform/filelock.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <thread>

#include "common/msgfile.h"
#include "platform/dosdisk.h"
#include "platform/dosfile.h"
#include "platform/filesystem.h"
#include "support/tempdir.h"

namespace {

using platform::FileLock;
using Mode = FileLock::Mode;
using Missing = FileLock::Missing;

TEST(FileLock, ExclusiveShutsOutEveryOtherLockAndSharedOnlyExclusiveOnes) {
  TempDir dir;
  platform::DosDisk disk{platform::hostFileSystem()};
  dir.write("QUILMAIL.LCK", "");
  const std::string path = dir / "quilmail.lck";  // found without regard to case
  struct Case {
    Mode first, second;
    int result;
  } cases[] = {
      {Mode::kExclusive, Mode::kExclusive, platform::kLockViolation},
      {Mode::kExclusive, Mode::kShared, platform::kLockViolation},
      {Mode::kShared, Mode::kExclusive, platform::kLockViolation},
      {Mode::kShared, Mode::kShared, 0},
  };
  for (const Case& c : cases) {
    // Made anew for each case: b still holds its lock when a case ends, and the next a.acquire
    // does not wait, so it depends on b's destruction letting go.
    FileLock a, b;
    ASSERT_EQ(a.acquire(disk, path, c.first, Missing::kFail, 0, platform::hostClock()).code(), 0);
    // A short wait instead of none, so a refusal here comes from a lock that stayed taken while b
    // waited.
    EXPECT_EQ(b.acquire(disk, path, c.second, Missing::kFail, 20, platform::hostClock()).code(), c.result);
    EXPECT_EQ(b.held(), c.result == 0);
    a.release();
    // In the shared and shared case b already holds the lock, so this also covers acquiring again
    // on an object in use.
    EXPECT_EQ(b.acquire(disk, path, c.second, Missing::kFail, 0, platform::hostClock()).code(), 0)
        << "free again once released";
  }
}

TEST(FileLock, MissingFileFailsOrIsMadeEmptyButNeverTruncated) {
  TempDir dir;
  platform::DosDisk disk{platform::hostFileSystem()};
  FileLock lock;
  EXPECT_EQ(
      lock.acquire(disk, dir / "ECHOTOSS.LOG", Mode::kExclusive, Missing::kFail, 0, platform::hostClock())
          .code(),
      platform::kFileNotFound);
  EXPECT_FALSE(dir.exists("ECHOTOSS.LOG"));
  // kCreate makes the file but not the folder it should be in.
  EXPECT_EQ(lock.acquire(disk, dir / "no/ECHOTOSS.LOG", Mode::kExclusive, Missing::kCreate, 0,
                         platform::hostClock())
                .code(),
            platform::kPathNotFound);
  ASSERT_EQ(
      lock.acquire(disk, dir / "ECHOTOSS.LOG", Mode::kExclusive, Missing::kCreate, 0, platform::hostClock())
          .code(),
      0);
  EXPECT_EQ(dir.read("ECHOTOSS.LOG"), "");
  dir.write("ECHOTOSS.LOG", "LINUX_TALK\r\n");
  // The same object locks the file again while it still holds it, without waiting, so its own
  // earlier lock must not stand in the way.
  ASSERT_EQ(
      lock.acquire(disk, dir / "ECHOTOSS.LOG", Mode::kExclusive, Missing::kCreate, 0, platform::hostClock())
          .code(),
      0);
  EXPECT_EQ(dir.read("ECHOTOSS.LOG"), "LINUX_TALK\r\n");
}

TEST(FileLock, ALockFileOfOurOwnIsNeverALink) {
  TempDir dir;
  platform::DosDisk disk{platform::hostFileSystem()};
  dir.write("victim", "kept");
  ASSERT_EQ(::symlink((dir / "victim").c_str(), (dir / "QUILMAIL.LCK").c_str()), 0);
  // This link leads to a name that does not exist. An open that followed it while creating would
  // make that file, which the check for "made" would show.
  ASSERT_EQ(::symlink((dir / "made").c_str(), (dir / "OTHER.LCK").c_str()), 0);
  FileLock lock;
  EXPECT_EQ(
      lock.acquire(disk, dir / "QUILMAIL.LCK", Mode::kShared, Missing::kOwnFile, 0, platform::hostClock())
          .code(),
      platform::kAccessDenied);
  EXPECT_EQ(
      lock.acquire(disk, dir / "OTHER.LCK", Mode::kExclusive, Missing::kOwnFile, 0, platform::hostClock())
          .code(),
      platform::kAccessDenied);
  EXPECT_FALSE(lock.held());
  EXPECT_FALSE(dir.exists("made"));
  EXPECT_EQ(dir.read("victim"), "kept");
  // The two refusals leave the lock object usable, and kOwnFile makes a missing file.
  ASSERT_EQ(lock.acquire(disk, dir / "NEW.LCK", Mode::kExclusive, Missing::kOwnFile, 0, platform::hostClock())
                .code(),
            0);
  EXPECT_EQ(dir.read("NEW.LCK"), "");
}

// The compiler erases the EchoToss log under its lock while a door waits for
// the lock: the door's lock must end up on a log that has the name, or its
// tag would go into an erased file.
TEST(FileLock, LockWaitingOnAFileErasedMeanwhileHoldsTheFileOfThatNameNow) {
  TempDir dir;
  platform::DosDisk disk{platform::hostFileSystem()};
  const std::string path = dir / "ECHOTOSS.LOG";
  dir.write("ECHOTOSS.LOG", "FIDO_SYSOP\r\n");
  FileLock compiler;
  ASSERT_EQ(compiler.acquire(disk, path, Mode::kExclusive, Missing::kFail, 0, platform::hostClock()).code(),
            0);
  // Stays -1 if the thread never stores a code. The main thread reads it only after the join, so
  // the two never touch it at once.
  int result = -1;
  // The thread may open the log before or after the erase, and both orders must end alike. If
  // before, it gets the lock on a file that has lost its name and has to start over with the name;
  // if after, kCreate makes the file.
  std::thread door([&] {
    FileLock lock;
    result =
        lock.acquire(disk, path, Mode::kExclusive, Missing::kCreate, 10000, platform::hostClock()).code();
    if (result == 0) {
      platform::DosFile file;
      // A failed append shows in the file's content, which is checked.
      (void)file.openAppend(disk, path);
      (void)file.write("LINUX_TALK\r\n", 12);
      (void)file.close();
    }
  });
  // Erased while the lock is still held. Released first, the lock could go to the door, and its
  // tag would be erased with the old log.
  std::remove(path.c_str());
  compiler.release();
  door.join();
  EXPECT_EQ(result, 0);
  EXPECT_EQ(dir.read("ECHOTOSS.LOG"), "LINUX_TALK\r\n");
}

TEST(UpdateHeader, ChangesTheHeaderOnDiskAndKeepsTheText) {
  TempDir dir;
  platform::DosDisk disk{platform::hostFileSystem()};
  MessageRecord msg;
  msg.fromName = "Mary Jones";
  msg.toName = "John Smith";
  msg.subject = "Hello";
  msg.lines = {"Hi there."};
  msg.lineCount = 1;
  ASSERT_EQ(writeMessage(disk, dir / "1.msg", msg).code(), 0);
  const std::string before = dir.read("1.msg");

  // Another node marked it received after this copy was read.
  MessageRecord other;
  // The header is read back, changed and written, so only the received mark differs from the first
  // copy.
  ASSERT_EQ(readHeader(disk, dir / "1.msg", other).code(), 0);
  other.attribute |= kMsgReceived;
  ASSERT_EQ(writeHeader(disk, dir / "1.msg", other).code(), 0);

  // Left empty on purpose: the mark and the other fields can only come from the header that
  // updateHeader reads from disk before it calls the change.
  MessageRecord mine;
  EXPECT_EQ(updateHeader(
                disk, dir / "1.msg", mine, [](MessageRecord& m) { m.nextReply = 7; }, platform::hostClock())
                .code(),
            0);
  const std::string after = dir.read("1.msg");
  ASSERT_EQ(after.size(), before.size());
  // The text starts at byte 190, right after the header, and must not change by a byte.
  EXPECT_EQ(after.substr(190), before.substr(190));
  EXPECT_EQ(uint8_t(after[186]) & kMsgReceived, kMsgReceived) << "the other node's mark stays";
  // nextReply takes bytes 188 and 189, low byte first, so 7 is 07 00. The length is given because
  // the literal holds a zero byte, which would otherwise end the string.
  EXPECT_EQ(after.substr(188, 2), std::string("\x07\x00", 2));

  EXPECT_EQ(updateHeader(
                disk, dir / "2.msg", mine,
                [](MessageRecord&) { ADD_FAILURE() << "no change without a file"; }, platform::hostClock())
                .code(),
            platform::kFileNotFound);
  EXPECT_FALSE(dir.exists("2.msg"));
}

TEST(AppendCreating, MakesAMissingFileAndAppendsToAnExistingOne) {
  TempDir dir;
  platform::DosDisk disk{platform::hostFileSystem()};
  platform::DosFile file;
  ASSERT_EQ(file.openAppendCreating(disk, dir / "QUILMAIL.LOG").code(), 0);
  ASSERT_EQ(file.write("a\r\n", 3).code(), 0);
  // A second program that opened it meanwhile appends instead of truncating.
  platform::DosFile second;
  ASSERT_EQ(second.openAppendCreating(disk, dir / "QUILMAIL.LOG").code(), 0);
  ASSERT_EQ(second.write("b\r\n", 3).code(), 0);
  // The first file's own writes ended at byte 3, where the second program's line now stands. This
  // one must land at byte 6, the end of the file at the time of the write, or it would overwrite
  // "b".
  ASSERT_EQ(file.write("c\r\n", 3).code(), 0);
  ASSERT_EQ(file.close().code(), 0);
  ASSERT_EQ(second.close().code(), 0);
  EXPECT_EQ(dir.read("QUILMAIL.LOG"), "a\r\nb\r\nc\r\n");
}

}  // namespace
