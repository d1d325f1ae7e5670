// Fault sweeps of a full compile and of an update, in process on a board in
// memory. A clean run is counted first; then, once for each of its file
// operations, that operation fails (an I/O error; a write also with a full
// disk and as a short write), and once the power goes right after it. After
// each run the screen ends with the report of its exit code, the log holds
// whole lines, and once the next run has recovered it the index is that of
// before the run or that of a clean run, which a next run without faults
// then gives. Where the failed operation was a read of one of the board's
// own files, the run goes on without that file as the compiler does with a
// missing or damaged one, and the next full compile gives the clean index.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "board/board.h"
#include "common/container.h"
#include "common/mailindex.h"
#include "common/words.h"
#include "compiler/indexlock.h"
#include "compiler/settings.h"
#include "compiler/startup.h"
#include "platform/dosfile.h"
#include "platform/faultfilesystem.h"
#include "platform/filesystem.h"
#include "platform/memoryfilesystem.h"
#include "support/filetree.h"
#include "support/runend.h"
#include "support/screencapture.h"

namespace {

using Kind = platform::FaultFileSystem::Kind;

constexpr const char* kBoard = "/board";
constexpr const char* kIndexFolder = "/BOARD/QUILMAIL/";
const char* const kIndexNames[] = {"QUILAREA.DAT", "QUILMAIL.DAT", "QUILMAIL.IDX"};

// The bytes of the file whose path, in capitals, is path; "" when none.
std::string fileNamed(const FileTree& tree, const std::string& path) {
  for (const auto& [name, bytes] : tree) {
    if (upperCase(name) == path) return bytes;
  }
  return "";
}

// The three files of the index.
struct Index {
  std::string files[3];
  bool operator==(const Index&) const = default;
};
Index indexOf(const FileTree& tree) {
  Index index;
  for (size_t f = 0; f < 3; ++f) index.files[f] = fileNamed(tree, kIndexFolder + std::string(kIndexNames[f]));
  return index;
}

// The names and sizes of the files of index that differ from those of other.
std::string differences(const Index& index, const Index& other) {
  std::string out;
  for (size_t f = 0; f < 3; ++f) {
    if (index.files[f] == other.files[f]) continue;
    out += std::string(kIndexNames[f]) + " of " + std::to_string(index.files[f].size()) + " bytes, not " +
           std::to_string(other.files[f].size()) + "; ";
  }
  return out;
}

// The names in the index folder that a run leaves only when it is cut off:
// the journal and the temporary files of a compile.
std::vector<std::string> leftoversOf(const FileTree& tree) {
  std::vector<std::string> names;
  for (const auto& [name, bytes] : tree) {
    const std::string upper = upperCase(name);
    if (upper.rfind(kIndexFolder, 0) != 0) continue;
    if (upper.back() == '$' || upper.ends_with(".JNL")) names.push_back(name);
  }
  return names;
}

// The records of a mail data file, after its header record.
std::vector<std::string> mailRecords(const std::string& data) {
  std::vector<std::string> records;
  for (size_t at = kMailIndexRecordLength; at + kMailIndexRecordLength <= data.size();
       at += kMailIndexRecordLength)
    records.push_back(data.substr(at, kMailIndexRecordLength));
  return records;
}

// The entries of the key index file bytes, walked as the door walks them;
// -1 when the walk stops on damage.
int keyIndexEntries(platform::MemoryFileSystem& memory, const std::string& bytes) {
  memory.writeFile("/walk/QUILMAIL.IDX", bytes);
  int entries = 0;
  RunContext run(platform::hostClock(), memory);
  const int stop = stopCodeOf([&] {
    KeyIndex index;
    if (!openKeyIndex(run.container, index, "/walk/QUILMAIL.IDX", kMaxKeyLength, true).ok()) return;
    int32_t record;
    IndexKey key;
    while (advanceKey(index, record, key)) ++entries;
    abandonKeyIndex(index);
  });
  memory.unlink("/walk/QUILMAIL.IDX");
  return stop == -1 ? entries : -1;
}

// Whether index holds the mail of expected, its records in another order
// (mail that an update indexes a run later comes after the rest), the same
// area table, and a key index with an entry for each record.
bool sameMailInAnyOrder(platform::MemoryFileSystem& memory, const Index& index, const Index& expected) {
  std::vector<std::string> records = mailRecords(index.files[1]), want = mailRecords(expected.files[1]);
  std::sort(records.begin(), records.end());
  std::sort(want.begin(), want.end());
  return index.files[0] == expected.files[0] && records == want &&
         keyIndexEntries(memory, index.files[2]) == int(records.size());
}

struct Outcome {
  int code;
  std::string screen;
};

// Runs quilcomp on the board in mode, on the file system fs.
Outcome quilcomp(char mode, platform::FileSystem& fs) {
  ScreenCapture screen;
  testing::internal::CaptureStderr();  // the notes for the sysop
  std::string program = "quilcomp", config = std::string(kBoard) + "/quil.cfg", letter(1, mode);
  char* argv[] = {program.data(), config.data(), letter.data(), nullptr};
  RunHost host;
  host.screen = &screen;
  host.fileSystem = &fs;
  const int code = runQuilComp(3, argv, host);
  testing::internal::GetCapturedStderr();
  return {code, screen.text()};
}

// The screen of a run that ended with code ends with that code's report.
void expectReportOf(const Outcome& run) {
  const std::string& s = run.screen;
  const int code = run.code;
  if (code >= 2 && code <= 106) {
    EXPECT_TRUE(s.ends_with("QuilComp v3.15  Halt, errorlevel : " + std::to_string(code) + "\n\n"));
    EXPECT_NE(s.find("QuilComp v3.15  Error -=> "), std::string::npos);
  } else if (code == 120) {
    EXPECT_TRUE(s.ends_with("Error reading your USER.IDX, please reindex with OMan\n"));
  } else if (code == 121) {
    EXPECT_NE(s.find("Can't create : "), std::string::npos);
  } else if (code == 122) {
    EXPECT_NE(s.find("Can't read : "), std::string::npos);
  } else if (code == 123) {
    EXPECT_NE(s.find("Fatal error "), std::string::npos);
    EXPECT_NE(s.find(" in the index files: "), std::string::npos);
  } else if (code == 124) {
    EXPECT_NE(s.find("Can't list : "), std::string::npos);
  } else if (code == 127) {
    EXPECT_NE(s.find("\nCan't read : C:\\MAIL\\"), std::string::npos);
  } else {
    ADD_FAILURE() << "exit code " << code << " is no report of a failed file operation";
  }
}

class IndexFaultSweep : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("QUILCOMP_THREADS", "1", 1);  // one reader: the same operations in the same order
    ASSERT_EQ(initBoard(board, kBoard, false), kBoardOk);
    ASSERT_EQ(addUser(board, kBoard, "John Smith"), kBoardOk);
    post(0, "John Smith");
    post(4, "John Smith");
    ASSERT_EQ(quilcomp('C', memory).code, 0);
    before = readTree(memory);
    // New mail since: in a local area and in the echo area the tosser names.
    post(2, "John Smith");
    post(4, "All");
    post(4, "John Smith");
    memory.writeFile(std::string(kBoard) + "/opus/ECHOTOSS.LOG", "LINUX_TALK\r\n");
    start = readTree(memory);
  }

  void TearDown() override { ::unsetenv("QUILCOMP_THREADS"); }

  void post(uint8_t area, std::string_view to) {
    PostOptions o;
    o.area = area;
    o.from = "Peter van Dijk";
    o.to = std::string(to);
    o.subject = "Hello";
    ASSERT_EQ(postMessage(board, kBoard, o), kBoardOk);
  }

  // The index that a run of mode without faults leaves on tree.
  Index indexAfter(const FileTree& tree, char mode) {
    writeTree(memory, tree);
    const Outcome run = quilcomp(mode, memory);
    EXPECT_NE(run.code, 1) << run.screen;
    return indexOf(readTree(memory));
  }

  // What a clean run of mode from the start gives: its index, the file
  // operations of each kind that it makes, and the index of each board
  // without one of the board's files or with one area folder empty.
  struct Clean {
    Index index;
    std::array<int, platform::FaultFileSystem::kKinds> counts{};
    int operations = 0;
    std::vector<std::pair<std::string, Index>> withoutAFile;
  };
  Clean cleanRun(char mode) {
    writeTree(memory, start);
    platform::FaultFileSystem counter(memory);
    const Outcome run = quilcomp(mode, counter);
    EXPECT_EQ(run.code, 0) << run.screen;
    Clean clean;
    clean.index = indexOf(readTree(memory));
    for (size_t k = 0; k < platform::FaultFileSystem::kKinds; ++k) clean.counts[k] = counter.count(Kind(k));
    clean.operations = counter.operations();
    for (const auto& entry : start) {
      const std::string& path =
          entry.first;  // a name the lambda below can capture (clang 14 takes no binding)
      const std::string upper = upperCase(path);
      const bool boardFile = upper.starts_with("/BOARD/MAIL/") || upper.starts_with("/BOARD/OPUS/SYSTEM") ||
                             upper.ends_with("/ECHOTOSS.LOG");
      if (!boardFile || upper == "/BOARD/MAIL/") continue;
      FileTree without = start;
      if (path.back() == '/') {
        std::erase_if(without, [&](const auto& e) { return e.first.starts_with(path) && e.first != path; });
      } else {
        without.erase(path);
      }
      clean.withoutAFile.emplace_back(path, indexAfter(without, mode));
    }
    return clean;
  }

  // One run of mode from the start with the faults that arm sets, then the
  // checks of what it left.
  void sweepCase(char mode, const Clean& clean, const std::string& what,
                 const std::function<void(platform::FaultFileSystem&)>& arm, bool syncFails = false) {
    SCOPED_TRACE(what);
    writeTree(memory, start);
    platform::FaultFileSystem faults(memory);
    arm(faults);
    const Outcome run = quilcomp(mode, faults);
    if (faults.powerIsOff()) memory.powerCut();
    ++cases;
    SCOPED_TRACE(run.screen);
    if (run.code != 0) expectReportOf(run);
    // A sync that failed leaves the index perhaps not on the disk: never a
    // run that says all went well.
    if (syncFails) {
      EXPECT_NE(run.code, 0);
    }
    const std::string log = fileNamed(readTree(memory), "/BOARD/OPUS/QUILMAIL.LOG");
    EXPECT_TRUE(log.empty() || log.ends_with("\r\n")) << log;

    // What the next run finds once it has recovered the index.
    settings = CompilerSettings();
    settings.configPath = std::string(kBoard) + "/quil.cfg";
    RunContext context(platform::hostClock(), memory);
    readCompilerConfig(context, settings);
    const FileTree left = readTree(memory);
    if (!leftoversOf(left).empty()) recoveriesOnAFailingDisk(left);
    ASSERT_EQ(recoverOn(memory).code(), 0);
    const FileTree recovered = readTree(memory);
    EXPECT_TRUE(leftoversOf(recovered).empty());
    const Index index = indexOf(recovered);
    // A message file that could not be read (exit code 127) or a folder that
    // could not be listed or opened (124) is named, never taken for a missing
    // one: the next run of the same mode indexes its mail (an update kept
    // the area's mark before it).
    if (run.code == 124 || run.code == 127) {
      const Outcome next = quilcomp(mode, memory);
      EXPECT_EQ(next.code, 0) << next.screen;
      const Index after = indexOf(readTree(memory));
      EXPECT_TRUE(mode == 'C' ? after == clean.index : sameMailInAnyOrder(memory, after, clean.index))
          << "the next run gives " << differences(after, clean.index);
      ++unreadNamed;
      return;
    }
    // With the power gone nobody sees the exit code: the index of before
    // is right whatever the run went on to say.
    if (index == clean.index || ((run.code != 0 || faults.powerIsOff()) && index == indexOf(before))) {
      const Outcome next = quilcomp(mode, memory);
      EXPECT_EQ(next.code, 0) << next.screen;
      EXPECT_TRUE(indexOf(readTree(memory)) == clean.index)
          << "the next run gives " << differences(indexOf(readTree(memory)), clean.index);
      return;
    }
    // A board file that cannot be opened is taken for a missing one: the
    // tosser log as when it is not there, a folder that cannot be listed as
    // an empty one (exit code 124). The next full compile finds the mail.
    const auto without = std::find_if(clean.withoutAFile.begin(), clean.withoutAFile.end(),
                                      [&](const auto& e) { return e.second == index; });
    ASSERT_TRUE(without != clean.withoutAFile.end())
        << "exit code " << run.code << " with " << differences(index, clean.index)
        << "the index of no run that lacks a file";
    if (without != clean.withoutAFile.end() && without->first.back() == '/') {
      EXPECT_TRUE(run.code == 0 || run.code == 124) << without->first;
    } else {
      EXPECT_EQ(run.code, 0);
    }
    ++skips;
    const Outcome next = quilcomp('C', memory);
    EXPECT_EQ(next.code, 0) << next.screen;
    EXPECT_TRUE(indexOf(readTree(memory)) == fullCompile)
        << "the next full compile gives " << differences(indexOf(readTree(memory)), fullCompile);
  }

  // The recovery of what a run left on tree, with each of its operations
  // failing in turn: it gives the index that a clean recovery gives, or it
  // reports the failure and keeps what it has not done (the journal or the
  // temporary files) for the next recovery, which gives that index.
  void recoveriesOnAFailingDisk(const FileTree& tree) {
    writeTree(memory, tree);
    platform::FaultFileSystem counter(memory);
    const int cleanly = recoverOn(counter).code();
    ASSERT_EQ(cleanly, 0);
    const Index expected = indexOf(readTree(memory));
    for (size_t k = 0; k < platform::FaultFileSystem::kKinds; ++k) {
      for (int n = 1; n <= counter.count(Kind(k)); ++n) {
        SCOPED_TRACE("the recovery's operation " + std::to_string(n) + " of kind " + std::to_string(k) + " fails");
        writeTree(memory, tree);
        platform::FaultFileSystem faults(memory);
        faults.failNth(Kind(k), n, EIO);
        const int first = recoverOn(faults).code();
        ++recoveries;
        if (first != 0) {
          ASSERT_EQ(recoverOn(memory).code(), 0);
        }
        const FileTree after = readTree(memory);
        EXPECT_TRUE(leftoversOf(after).empty());
        EXPECT_TRUE(indexOf(after) == expected) << differences(indexOf(after), expected);
      }
    }
    writeTree(memory, tree);
  }

  // Every operation of the clean run failing, and the power cut after each.
  void sweep(char mode) {
    fullCompile = indexAfter(start, 'C');
    const Clean clean = cleanRun(mode);
    ASSERT_TRUE(cleanRun(mode).index == clean.index) << "a clean run gives one index";
    ASSERT_FALSE(clean.index == indexOf(before));
    for (size_t k = 0; k < platform::FaultFileSystem::kKinds; ++k) {
      for (int n = 1; n <= clean.counts[k]; ++n) {
        sweepCase(mode, clean, "operation " + std::to_string(n) + " of kind " + std::to_string(k) + " fails",
                  [&](platform::FaultFileSystem& f) { f.failNth(Kind(k), n, EIO); }, Kind(k) == Kind::kSync);
      }
    }
    const int writes = clean.counts[size_t(Kind::kWrite)];
    for (int n = 1; n <= writes; ++n) {
      sweepCase(mode, clean, "a full disk from write " + std::to_string(n),
                [&](platform::FaultFileSystem& f) { f.fullDiskFrom(n); });
      sweepCase(mode, clean, "write " + std::to_string(n) + " is short",
                [&](platform::FaultFileSystem& f) { f.shortWrite(n, 1); });
    }
    for (int n = 1; n <= clean.operations; ++n) {
      sweepCase(mode, clean, "the power goes after operation " + std::to_string(n),
                [&](platform::FaultFileSystem& f) { f.powerCutAfter(n); });
    }
    RecordProperty("operations", clean.operations);
    RecordProperty("cases", cases);
    RecordProperty("skips", skips);
    RecordProperty("unread named", unreadNamed);
    RecordProperty("recoveries", recoveries);
    EXPECT_GT(recoveries, 0) << "no run left anything to recover";
    EXPECT_GT(unreadNamed, 0) << "no read of a message file failed";
  }

  // The recovery of the board's index on fs, on a disk whose drive C is the
  // board, as the board's configuration maps it.
  platform::FileResult recoverOn(platform::FileSystem& fs) {
    platform::DosDisk board(fs);
    board.setDriveRoot('C', kBoard);
    return recoverIndex(board, compilerIndexFiles(settings));
  }

  platform::MemoryFileSystem memory;
  RunContext board{platform::hostClock(), memory};  // the board's, for making it and posting
  FileTree before;    // the board compiled, before the new mail
  FileTree start;     // with the new mail and the tosser log
  Index fullCompile;  // what a full compile makes of the start
  int cases = 0;
  int skips = 0;
  int unreadNamed = 0;  // runs that named a message file they could not read
  int recoveries = 0;   // recoveries run with one of their operations failing
  CompilerSettings settings;  // of the board, for the recoveries
};

TEST_F(IndexFaultSweep, FullCompile) { sweep('C'); }

TEST_F(IndexFaultSweep, Update) { sweep('U'); }

}  // namespace
