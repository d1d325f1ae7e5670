// The shared counter file: the value taken from what the file holds and the
// floor, the file's bytes afterwards, failures, and processes that take
// values at the same time.
#include "platform/counter.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "platform/dosdisk.h"
#include "platform/dosfile.h"
#include "platform/filesystem.h"
#include "support/tempdir.h"

namespace {

// Puts the lowest byte first whatever the host's byte order, so le32(1000) is E8 03 00 00. The
// braces build the string from four separate chars, which keeps zero bytes and makes it always
// four long.
std::string le32(uint32_t v) { return {char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }

class Counter : public ::testing::Test {
 protected:
  void SetUp() override { disk.setDriveRoot('C', dir.path()); }
  TempDir dir;
  platform::DosDisk disk{platform::hostFileSystem()};
};

struct CounterCase {
  const char* name;
  bool exists;
  // Written only when exists is true; otherwise the test starts without the file.
  std::string before;  // the file's bytes
  uint32_t floor;
  uint32_t value;
  std::string after;
};

class CounterValues : public Counter, public ::testing::WithParamInterface<CounterCase> {};

// Each case expects the larger of the stored value plus one and the floor: 7 with floor 1000 gives
// 1000, and a missing file with floor 0 gives 0 + 1 = 1. After 0xFFFFFFFF the 32-bit sum wraps to
// 0, so the floor 5 wins.
TEST_P(CounterValues, OneAboveTheStoredValueOrTheFloor) {
  if (GetParam().exists) dir.write("ID.DAT", GetParam().before);
  uint32_t value = 0;
  EXPECT_EQ(
      platform::takeCounterValue(disk, "C:\\ID.DAT", GetParam().floor, &value, platform::hostClock()).code(),
      0);
  EXPECT_EQ(value, GetParam().value);
  EXPECT_EQ(dir.read("ID.DAT"), GetParam().after);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CounterValues,
    ::testing::Values(CounterCase{"MissingFileStartsAtTheFloor", false, "", 1000, 1000, le32(1000)},
                      CounterCase{"MissingFileWithFloorZero", false, "", 0, 1, le32(1)},
                      CounterCase{"StoredValueAboveTheFloor", true, le32(0x12345678), 5, 0x12345679,
                                  le32(0x12345679)},
                      CounterCase{"FloorAboveTheStoredValue", true, le32(7), 1000, 1000, le32(1000)},
                      CounterCase{"AfterTheHighestValueTheFloor", true, le32(0xFFFFFFFF), 5, 5, le32(5)},
                      CounterCase{"ShortFileCountsAsZero", true, "\x09\x09", 0, 1, le32(1)},
                      CounterCase{"BytesAfterTheValueStay", true, le32(1) + "tail", 0, 2, le32(2) + "tail"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Counter, AFolderInTheWayOrAMissingFolderTakesNoValue) {
  dir.makeFolder("ID.DAT");
  // A marker neither call would plausibly hand out, so the last check shows that both failures
  // left the caller's variable alone.
  uint32_t value = 77;
  EXPECT_EQ(platform::takeCounterValue(disk, "C:\\ID.DAT", 1, &value, platform::hostClock()).code(),
            platform::kAccessDenied);
  EXPECT_EQ(platform::takeCounterValue(disk, "C:\\NONE\\ID.DAT", 1, &value, platform::hostClock()).code(),
            platform::kPathNotFound);
  EXPECT_EQ(value, 77u);
}

// Four processes take 50 values each at the same time: every value is
// taken once, and the file ends at the last.
TEST_F(Counter, ProcessesAtTheSameTimeNeverTakeTheSameValue) {
  constexpr int kProcesses = 4, kEach = 50;
  std::vector<int> pipes;
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(fds[0]);
      for (int i = 0; i < kEach; ++i) {
        uint32_t value = 0;
        if (!platform::takeCounterValue(disk, "C:\\ID.DAT", 0, &value, platform::hostClock()).ok())
          std::_Exit(1);
        if (::write(fds[1], &value, sizeof value) != ssize_t(sizeof value)) std::_Exit(2);
      }
      // _Exit ends the child here, without running the fixture's destructors or returning into the
      // test runner. Codes 1 and 2 tell a failed take from a failed write.
      std::_Exit(0);
    }
    ::close(fds[1]);
    // The parent has closed its write end before the next fork, so no later child inherits it and
    // the read loop sees end of file once this child exits.
    pipes.push_back(fds[0]);
    children.push_back(pid);
  }
  std::set<uint32_t> taken;
  size_t count = 0;
  for (int fd : pipes) {
    uint32_t value;
    // Blocks until the child writes or exits.
    while (::read(fd, &value, sizeof value) == ssize_t(sizeof value)) {
      taken.insert(value);
      ++count;
    }
    ::close(fd);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_EQ(count, size_t(kProcesses * kEach));
  // 200 values read and 200 distinct ones mean no duplicates; with 1 as the lowest and 200 as the
  // highest, none was skipped either.
  EXPECT_EQ(taken.size(), size_t(kProcesses * kEach));
  EXPECT_EQ(*taken.begin(), 1u);
  EXPECT_EQ(*taken.rbegin(), uint32_t(kProcesses * kEach));
  EXPECT_EQ(dir.read("ID.DAT"), le32(kProcesses * kEach));
}

}  // namespace
