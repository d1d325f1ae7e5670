#include "compiler/areascan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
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
    ASSERT_EQ(area.folder.open(dir_ / ("A" + std::to_string(r))), 0);
    for (int i = 1; i <= kAreaSizes[r]; ++i)
      area.files.push_back(ScanFile{std::to_string(i) + ".msg", int16_t(i)});
  }
  void begin(size_t r) override {
    EXPECT_LT(r, prepared.size());
    calls.push_back("begin " + std::to_string(r));
  }
  void header(size_t r, const ScanFile& file, const HeaderRead& read) override {
    std::string line = std::to_string(r) + " " + file.name + " " + std::to_string(read.status);
    if (read.status == 0) {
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
        line += "2";
      } else if (i % 13 == 0) {
        dir.write("A" + std::to_string(r) + "/" + name, "short");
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

// The host's file system with every read 20 microseconds late, as when the
// reads wait for the disk.
class SlowReads final : public platform::FileSystem {
 public:
  explicit SlowReads(platform::FileSystem& base) : b_(base) {}
  int read(int fd, void* buf, size_t n, size_t* done) override {
    std::this_thread::sleep_for(std::chrono::microseconds(20));
    return b_.read(fd, buf, n, done);
  }
  int open(const char* p, int f, mode_t m, int* fd) override { return b_.open(p, f, m, fd); }
  int openAt(int d, const char* n, int f, int* fd) override { return b_.openAt(d, n, f, fd); }
  int blockAgain(int fd) override { return b_.blockAgain(fd); }
  int close(int fd) override { return b_.close(fd); }
  int write(int fd, const void* p, size_t n, size_t* d) override { return b_.write(fd, p, n, d); }
  int readAt(int fd, void* p, size_t n, uint64_t o, size_t* d) override { return b_.readAt(fd, p, n, o, d); }
  int writeAt(int fd, const void* p, size_t n, uint64_t o, size_t* d) override {
    return b_.writeAt(fd, p, n, o, d);
  }
  int seek(int fd, uint64_t o) override { return b_.seek(fd, o); }
  int sync(int fd) override { return b_.sync(fd); }
  int truncate(int fd, uint64_t n) override { return b_.truncate(fd, n); }
  int setMode(int fd, mode_t m) override { return b_.setMode(fd, m); }
  int lock(int fd, int op) override { return b_.lock(fd, op); }
  int status(int fd, struct stat* st) override { return b_.status(fd, st); }
  int pathStatus(const char* p, struct stat* st) override { return b_.pathStatus(p, st); }
  int linkStatus(const char* p, struct stat* st) override { return b_.linkStatus(p, st); }
  int makeFolder(const char* p, mode_t m) override { return b_.makeFolder(p, m); }
  int unlink(const char* p) override { return b_.unlink(p); }
  int rename(const char* f, const char* t) override { return b_.rename(f, t); }
  int renameNoReplace(const char* f, const char* t) override { return b_.renameNoReplace(f, t); }
  int link(const char* f, const char* t) override { return b_.link(f, t); }
  int list(const char* f, std::vector<platform::FolderEntry>* out) override { return b_.list(f, out); }
  int createTemporary(std::string& t, int* fd) override { return b_.createTemporary(t, fd); }

 private:
  platform::FileSystem& b_;
};

// A scan whose reads wait, as for the disk, grows its readers up to the
// most allowed, never beyond, and never with a fixed count; the headers come
// in the same order throughout.
TEST(AreaScanTest, ReadersGrowWhileTheReadsWait) {
  TempDir dir;
  dir.makeFolder("A0");
  constexpr int kFiles = 3000;
  for (int i = 1; i <= kFiles; ++i) dir.write("A0/" + std::to_string(i) + ".msg", messageTo("To"));
  class CountingScan : public AreaScan {
   public:
    explicit CountingScan(const TempDir& dir) : dir_(dir) {}
    void prepare(size_t, ScanArea& area) override {
      for (int i = 1; i <= kFiles; ++i) area.files.push_back({std::to_string(i) + ".msg", int16_t(i)});
      ASSERT_EQ(area.folder.open(dir_ / "A0"), 0);
    }
    void begin(size_t) override {}
    void header(size_t, const ScanFile& file, const HeaderRead& read) override {
      EXPECT_EQ(file.messageNumber, ++last);
      EXPECT_EQ(read.status, 0);
      most = std::max(most, threadsNow());
    }
    void end(size_t) override {}
    int last = 0;
    size_t most = 0;

   private:
    const TempDir& dir_;
  };
  const size_t before = threadsNow();
  SlowReads slow(platform::fileSystem());
  platform::useFileSystem(&slow);
  CountingScan growing(dir);
  runAreaScan(growing, 1, ScanThreads(1, 4));
  CountingScan fixed(dir);
  runAreaScan(fixed, 1, ScanThreads(1));  // QUILCOMP_THREADS=1: no worker however slow the reads
  platform::useFileSystem(nullptr);
  EXPECT_EQ(growing.last, kFiles);
  EXPECT_EQ(growing.most, before + 3);  // the main thread and three workers
  EXPECT_EQ(fixed.last, kFiles);
  EXPECT_EQ(fixed.most, before);
}

}  // namespace
