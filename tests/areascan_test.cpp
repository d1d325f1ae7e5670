#include "compiler/areascan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "common/msgfile.h"
#include "common/namekey.h"
#include "platform/filesystem.h"
#include "platform/process.h"
#include "platform/threads.h"
#include "support/runend.h"
#include "support/tempdir.h"

namespace {

// Areas of these sizes; in each, file i is "i.msg" to "To r.i", except that
// every 10th file is missing and every 13th is shorter than a header.
const std::vector<int> kAreaSizes = {0, 1, 300, 5, 0, 0, 1000, 2, 0};

std::string messageTo(const std::string& to) {
  MessageRecord msg;
  msg.toName = to;
  // The attribute is the length of the name, so a header that reaches the wrong file's call shows
  // in both values: "To 1.1" gives 6.
  msg.attribute = uint16_t(to.size());
  uint8_t header[kMessageHeaderSize];
  encodeMessageHeader(msg, header);
  return std::string(reinterpret_cast<const char*>(header), sizeof header);
}

// Writes down every call, as a one-thread scan would make them.
class RecordingScan : public AreaScan {
 public:
  explicit RecordingScan(const TempDir& dir) : dir_(dir) {}

  void prepare(size_t r, ScanArea& area) override {
    prepared.push_back(r);
    if (kAreaSizes[r] == 0) return;
    ASSERT_EQ(area.folder.open(disk_, dir_ / ("A" + std::to_string(r))).code(), 0);
    for (int i = 1; i <= kAreaSizes[r]; ++i)
      area.files.push_back(ScanFile{std::to_string(i) + ".msg", int16_t(i)});
  }
  void begin(size_t r) override {
    EXPECT_LT(r, prepared.size());
    calls.push_back("begin " + std::to_string(r));
  }
  void header(size_t r, const ScanFile& file, const HeaderRead& read) override {
    std::string line = std::to_string(r) + " " + file.name + " " + std::to_string(read.status.code());
    if (read.status.ok()) {
      line += " " + read.toName + " " + std::to_string(read.attribute);
      EXPECT_EQ(read.nameKey, nameKey(read.toName));
    }
    calls.push_back(line);
  }
  void end(size_t r) override { calls.push_back("end " + std::to_string(r)); }

  std::vector<size_t> prepared;
  std::vector<std::string> calls;

 private:
  const TempDir& dir_;
  platform::DosDisk disk_{platform::hostFileSystem()};
};

TEST(AreaScanTest, HeadersComeInScanOrderOnAnyNumberOfThreads) {
  TempDir dir;
  std::vector<std::string> expected;
  for (size_t r = 0; r < kAreaSizes.size(); ++r) {
    dir.makeFolder("A" + std::to_string(r));
    expected.push_back("begin " + std::to_string(r));
    for (int i = 1; i <= kAreaSizes[r]; ++i) {
      std::string name = std::to_string(i) + ".msg";
      std::string to = "To " + std::to_string(r) + "." + std::to_string(i);
      std::string line = std::to_string(r) + " " + name + " ";
      if (i % 10 == 0) {
        // A missing file is reported with status 2 and the scan goes on. This test comes before
        // the one for 13, so file 130 is missing, not short.
        line += "2";
      } else if (i % 13 == 0) {
        dir.write("A" + std::to_string(r) + "/" + name, "short");
        // Five bytes are less than a header, which gives status 100.
        line += "100";
      } else {
        dir.write("A" + std::to_string(r) + "/" + name, messageTo(to));
        line += "0 " + to + " " + std::to_string(to.size());
      }
      expected.push_back(line);
    }
    expected.push_back("end " + std::to_string(r));
  }
  std::vector<size_t> order(kAreaSizes.size());
  for (size_t r = 0; r < order.size(); ++r) order[r] = r;
  // 64 threads are more than there are areas, and 1 gives the plain sequence the others must
  // match.
  for (int threads : {1, 2, 8, 64}) {
    RecordingScan scan(dir);
    runAreaScan(scan, kAreaSizes.size(), threads);
    EXPECT_EQ(scan.calls, expected) << threads << " threads";
    EXPECT_EQ(scan.prepared, order) << threads << " threads";
  }
}

// A stop on the main thread (a fatal error of the index files) unwinds out
// of the scan while the readers still read ahead: they are stopped and
// joined before the names and folders they read go, and no call follows.
TEST(AreaScanTest, AStopInTheMiddleOfAnAreaEndsTheScanThere) {
  TempDir dir;
  for (size_t r = 0; r < kAreaSizes.size(); ++r) {
    dir.makeFolder("A" + std::to_string(r));
    for (int i = 1; i <= kAreaSizes[r]; ++i)
      dir.write("A" + std::to_string(r) + "/" + std::to_string(i) + ".msg", messageTo("To"));
  }
  class StoppingScan : public RecordingScan {
   public:
    using RecordingScan::RecordingScan;
    void header(size_t r, const ScanFile& file, const HeaderRead& read) override {
      RecordingScan::header(r, file, read);
      // The call is recorded before the stop, so it must be the last entry in calls. Area 6 has
      // 1000 files, which leaves plenty still to read.
      if (r == 6 && file.name == "3.msg") platform::endRun(123);
    }
  };
  for (int threads : {1, 8, 64}) {
    StoppingScan scan(dir);
    EXPECT_EQ(stopCodeOf([&] { runAreaScan(scan, kAreaSizes.size(), threads); }), 123) << threads;
    ASSERT_FALSE(scan.calls.empty());
    EXPECT_EQ(scan.calls.back(), "6 3.msg 0 To 2") << threads << " threads";
  }
}

TEST(AreaScanTest, NoAreasMakeNoCalls) {
  TempDir dir;
  RecordingScan scan(dir);
  runAreaScan(scan, 0, 8);
  EXPECT_TRUE(scan.calls.empty());
  EXPECT_TRUE(scan.prepared.empty());
}

TEST(AreaScanTest, ThreadCountFromTheEnvironment) {
  const int processors = platform::processorCount();
  const ScanThreads byDefault(std::min(processors, 4), std::min(processors, 16));
  struct Case {
    const char* value;  // nullptr: not set
    ScanThreads threads;
  };
  const Case cases[] = {
      {nullptr, byDefault}, {"1", 1},           {"2", 2},           {"08", 8},        {"64", 64},
      {"65", byDefault},    {"0", byDefault},   {"", byDefault},    {"x", byDefault}, {"4 ", byDefault},
      {"-4", byDefault},    {"100", byDefault}, {"016", 16},        {"00064", 64},
      {"99999999999999999999", byDefault},
  };
  for (const Case& c : cases) {
    if (c.value == nullptr) {
      unsetenv("QUILCOMP_THREADS");
    } else {
      setenv("QUILCOMP_THREADS", c.value, 1);
    }
    const ScanThreads got = scanThreadCount();
    EXPECT_EQ(got.first, c.threads.first) << (c.value ? c.value : "unset");
    EXPECT_EQ(got.most, c.threads.most) << (c.value ? c.value : "unset");
  }
  unsetenv("QUILCOMP_THREADS");
  EXPECT_GE(byDefault.first, 1);
}

// The threads of this process now.
size_t threadsNow() {
  size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

// Block counts of a disk as the scan sees them: every header read from the
// disk (eight blocks each), or all from the page cache.
std::atomic<uint64_t> fakeBlocks{0};
uint64_t everyHeaderFromTheDisk() { return fakeBlocks += 8 * 256; }
uint64_t nothingFromTheDisk() { return 0; }

// A scan whose reads come from the disk grows its readers up to the most
// allowed, never beyond; one whose reads come from the page cache, however
// slowly, keeps the readers it started with, and so does a fixed count. The
// headers come in the same order throughout.
TEST(AreaScanTest, ReadersGrowWhileTheReadsWaitForTheDisk) {
  TempDir dir;
  dir.makeFolder("A0");
  constexpr int kFiles = 3000;
  for (int i = 1; i <= kFiles; ++i) dir.write("A0/" + std::to_string(i) + ".msg", messageTo("To"));
  class CountingScan : public AreaScan {
   public:
    explicit CountingScan(const TempDir& dir) : dir_(dir) {}
    void prepare(size_t, ScanArea& area) override {
      for (int i = 1; i <= kFiles; ++i) area.files.push_back({std::to_string(i) + ".msg", int16_t(i)});
      ASSERT_EQ(area.folder.open(disk_, dir_ / "A0").code(), 0);
    }
    void begin(size_t) override {}
    void header(size_t, const ScanFile& file, const HeaderRead& read) override {
      EXPECT_EQ(file.messageNumber, ++last);
      EXPECT_EQ(read.status.code(), 0);
      most = std::max(most, threadsNow());
    }
    void end(size_t) override {}
    int last = 0;
    size_t most = 0;

   private:
    const TempDir& dir_;
    platform::DosDisk disk_{platform::hostFileSystem()};
  };
  // A thread started and joined first, so that a sanitizer's own thread,
  // which comes with the first one, is there before the count.
  std::thread([] {}).join();
  const size_t before = threadsNow();
  const struct {
    ScanThreads threads;
    size_t workers;  // the most at once
  } cases[] = {
      {ScanThreads(1, 4, everyHeaderFromTheDisk), 3},
      {ScanThreads(2, 2, everyHeaderFromTheDisk), 1},
      {ScanThreads(1, 4, nothingFromTheDisk), 0},
      {ScanThreads(2, 8, nothingFromTheDisk), 1},
  };
  for (const auto& c : cases) {
    CountingScan scan(dir);
    runAreaScan(scan, 1, c.threads);
    EXPECT_EQ(scan.last, kFiles);
    EXPECT_EQ(scan.most, before + c.workers) << c.threads.first << " to " << c.threads.most;
  }
}

}  // namespace
