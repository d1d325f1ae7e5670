// A whole call of the door in process, on a board in memory and the fake
// console, run once clean and then once for every file operation of that
// call with the operation failing, and once with the power cut right after
// it. After each run what the caller was told, the exit code and the files
// left must agree: no half message, no link to a missing message, the index
// and the found list whole, the logs whole lines.
#include <dirent.h>
#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "board/board.h"
#include "compiler/startup.h"
#include "door/search.h"
#include "door/startup.h"
#include "platform/dosfile.h"
#include "platform/faultfilesystem.h"
#include "platform/filelock.h"
#include "platform/filesystem.h"
#include "platform/memoryfilesystem.h"
#include "support/fake_console.h"

using namespace std::string_view_literals;

namespace {

using Kind = platform::FaultFileSystem::Kind;

constexpr std::string_view kRoot = "/b";
const std::string kConfig = "/b/quil.cfg";
const std::string kAnswered = "/b/mail/linux/1.msg";
const std::string kReply = "/b/mail/linux/2.msg";
const std::string kFoundList = "/b/quilmail/QUILFND.DAT";
const std::string kQuoteFile = "/b/quilmail/QUILQUOT.CSA";
const std::string kActivityLog = "/b/opus/QUILMAIL.LOG";
const std::string kEchoTossLog = "/b/opus/ECHOTOSS.LOG";
const std::string kIndexFiles[] = {"/b/quilmail/QUILAREA.DAT", "/b/quilmail/QUILMAIL.DAT",
                                   "/b/quilmail/QUILMAIL.IDX"};
constexpr size_t kHeaderSize = 190;
constexpr std::string_view kNotRecorded =
    " Your message was saved, but its area was NOT recorded for export (error ";
constexpr std::string_view kNoMail = "Sorry, no mail for you this time...\r\n";

// Every file of a folder tree by path; a folder as nullopt.
using Tree = std::map<std::string, std::optional<std::string>>;

void collect(platform::MemoryFileSystem& fs, const std::string& folder, Tree& tree) {
  std::vector<platform::FolderEntry> entries;
  if (fs.list(folder.c_str(), &entries) != 0) return;
  for (const platform::FolderEntry& e : entries) {
    const std::string path = folder + "/" + e.name;
    if (e.type == DT_DIR) {
      tree[path] = std::nullopt;
      collect(fs, path, tree);
    } else {
      tree[path] = fs.readFile(path);
    }
  }
}

Tree treeOf(platform::MemoryFileSystem& fs) {
  Tree tree;
  collect(fs, std::string(kRoot), tree);
  return tree;
}

// The file system in memory for the whole test program: emptied and filled
// again before each run.
platform::MemoryFileSystem& memory() {
  static platform::MemoryFileSystem fs;
  return fs;
}

void restore(const Tree& tree) {
  memory().clear();
  memory().writeFolder(kRoot);
  for (const auto& [path, bytes] : tree) {
    if (bytes) {
      memory().writeFile(path, *bytes);
    } else {
      memory().writeFolder(path);
    }
  }
}

int runProgram(const std::function<int(int, char**)>& run, std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return run(int(args.size()), argv.data());
}

// The board of the call: quilboard's, with the caller John Smith logged on,
// an echo mail to him with a MSGID that he answers, compiled.
Tree makeBoard() {
  restore({});
  RunContext board(platform::hostClock(), memory());
  testing::internal::CaptureStdout();
  const std::string root(kRoot);
  EXPECT_EQ(initBoard(board, root, false), 0);
  EXPECT_EQ(logOn(board, root, "John Smith", 80, true), 0);
  memory().writeFile(kConfig, memory().readFile(kConfig) + "DELETE_MESSAGES YES\n");
  memory().writeFile("/b/t.txt",
                     "\x01MSGID: 2:280/5 12345678\n"
                     "John, the kernel builds fine now.\n"
                     "LT> did you try 6.1?\n"
                     "Yes I did.\n"
                     "SEEN-BY: 280/1 5\n");
  PostOptions post;
  post.area = 4;
  post.from = "Linus Tor";
  post.to = "John Smith";
  post.subject = "Kernel build";
  post.textFile = "/b/t.txt";
  EXPECT_EQ(postMessage(board, root, post), 0);
  RunHost host;
  host.fileSystem = &memory();
  EXPECT_EQ(runProgram([&](int argc, char** argv) { return runQuilComp(argc, argv, host); },
                       {"quilcomp", kConfig, "C"}),
            0);
  testing::internal::GetCapturedStdout();
  memory().unlink("/b/t.txt");
  return treeOf(memory());
}

// What a call left: its exit code, what the caller was sent, what the local
// screen showed, and the board's files.
struct Call {
  int exitCode = -1;
  std::string sent;
  std::string shown;
  uint64_t sleptMs = 0;  // the time the call slept on its clock
  int operations = 0;
  std::array<int, platform::FaultFileSystem::kKinds> counts{};
  Tree files;
};

// The caller's keys, each group a few seconds after the one before: the
// search, the message read, a reply with a quoted line saved, the message
// deleted, goodbye.
void typeTheCall(FakeLine& line) {
  const char* keys[] = {"N",  "\r", "\r", "\r", "R", "Thanks, it builds here too.\r", "\r", "+", "+", "4\r",
                        "\r", "S",  "D",  "C",  "Q"};
  uint64_t at = 1000;
  for (const char* k : keys) {
    line.type(k, at);
    at += 5000;
  }
}

// One call on board, with the faults that arm sets up.
Call runCall(const Tree& board, const std::function<void(platform::FaultFileSystem&)>& arm,
             bool cutPower = false) {
  restore(board);
  platform::FaultFileSystem faults(memory());
  arm(faults);
  Call call;
  {
    ConsoleRig rig;
    typeTheCall(rig.line);
    DoorHost host;
    host.clock = &rig.clock;
    host.fileSystem = &faults;
    host.screen = &rig.console;  // what the door shows before its console is up: the local screen
    host.consoleDevices = [&rig](const std::string&, bool) { return rig.devices(); };
    testing::internal::CaptureStderr();  // the host's notes on the failures
    call.exitCode =
        runProgram([&](int argc, char** argv) { return runDoor(argc, argv, host); }, {"quilmail", kConfig});
    testing::internal::GetCapturedStderr();
    call.sent = rig.line.sent;
    call.shown = rig.local.shown;
    call.sleptMs = rig.clock.slept;
  }
  call.operations = faults.operations();
  for (size_t k = 0; k < platform::FaultFileSystem::kKinds; ++k) call.counts[k] = faults.count(Kind(k));
  if (cutPower) memory().powerCut();
  call.files = treeOf(memory());
  return call;
}

class CallFaults : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    for (const char* name :
         {"QUILMAIL_LINE", "QUILMAIL_DROPFILE", "QUILMAIL_NODE", "CALLER_CHARSET", "QUILMAIL_TIMEOUT"})
      unsetenv(name);
    setenv("QUILCOMP_THREADS", "1", 1);
    board_ = new Tree(makeBoard());
  }
  static void TearDownTestSuite() {
    delete board_;
    board_ = nullptr;
    unsetenv("QUILCOMP_THREADS");
  }
  static Tree* board_;
};

Tree* CallFaults::board_ = nullptr;

bool endsWith(std::string_view s, std::string_view end) {
  return s.size() >= end.size() && s.substr(s.size() - end.size()) == end;
}

bool has(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

bool isMessage(const std::string& path) { return endsWith(path, ".msg") || endsWith(path, ".MSG"); }

// A message's bytes without what a save writes from the clock (the date text
// and the two DOS stamps) and without the three header words a call
// rewrites in place (reply to, attribute, next reply).
std::string messageBody(std::string bytes) {
  if (bytes.size() < kHeaderSize) return bytes;
  for (size_t i = 144; i < 164; ++i) bytes[i] = '#';
  for (size_t i = 176; i < 190; ++i) bytes[i] = '#';
  return bytes;
}

uint16_t word(const std::string& bytes, size_t at) {
  return uint16_t(uint8_t(bytes[at]) | uint8_t(bytes[at + 1]) << 8);
}

// The lines of a log (each with its CR LF) after the first skip bytes, with
// the date and time of an activity log line masked; false when the rest is
// no whole lines.
bool logLines(const std::string& log, size_t skip, bool dated, std::vector<std::string>& lines) {
  size_t at = skip;
  while (at < log.size()) {
    size_t end = log.find("\r\n", at);
    if (end == std::string::npos) return false;
    std::string line = log.substr(at, end + 2 - at);
    if (dated && line.size() > 17) line.replace(2, 15, 15, '#');
    lines.push_back(line);
    at = end + 2;
  }
  return true;
}

// What the call left that it must not: each problem as one line. diskFailed:
// the fault was an operation that the disk failed (EIO).
std::string problemsOf(const Tree& before, const Call& clean, const Call& c, bool cut,
                       bool diskFailed = false) {
  std::string problems;
  auto problem = [&](const std::string& what) { problems += what + "\n"; };
  auto in = [](const Tree& t, const std::string& path) -> const std::optional<std::string>* {
    auto it = t.find(path);
    return it == t.end() ? nullptr : &it->second;
  };

  // The exit code and the last thing the caller or the SysOp was told.
  const std::string code = std::to_string(c.exitCode);
  const bool fatal = has(c.sent, "Fatal error ");
  bool told = false;
  if (c.exitCode == 0) {
    told = endsWith(c.sent, "Thank you for using QuilMail v3.15\r\n");
  } else if (c.exitCode == kIndexFatalExit) {
    told = fatal;
  } else if (c.exitCode == 1) {
    told = has(c.shown, "\r\nCritical error: ") || has(c.sent, " Please Compile with QUILCOMP.\r\n");
  } else if (c.exitCode >= 2 && c.exitCode <= 106) {
    told = endsWith(c.shown, "\r\nRuntime error " + code + "\r\n") ||
           endsWith(c.shown, "Halt, errorlevel : " + code + "\r\n\r\n");
  } else if (c.exitCode == 193) {
    told = endsWith(c.sent, "\a Time Out! \a\r");
  }
  if (!told) problem("exit code " + code + " without its report");

  // Every message whole: as before the call or as the clean call left it,
  // but for the header words rewritten in place; only the one the caller
  // deleted may have gone, and only the clean call's reply is new.
  for (const auto& [path, bytes] : before) {
    if (!isMessage(path) || in(c.files, path) != nullptr) continue;
    if (path != kAnswered || !has(c.sent, "Your choice (C/n) ? : ")) problem(path + " lost");
  }
  for (const auto& [path, bytes] : c.files) {
    if (has(path, "/.quil-")) {
      if (!cut) problem(path + " left behind");
      continue;
    }
    if (!isMessage(path)) continue;
    const auto* old = in(before, path);
    const auto* made = in(clean.files, path);
    const std::string body = messageBody(*bytes);
    if (!(old != nullptr && messageBody(**old) == body) && !(made != nullptr && messageBody(**made) == body))
      problem(path + " is no whole message of the call");
    // A reply link set by the call names a message that is there.
    if (bytes->size() >= kHeaderSize) {
      const uint16_t next = word(*bytes, 188);
      if (next != 0 && (old == nullptr || word(**old, 188) != next)) {
        const std::string linked = path.substr(0, path.rfind('/') + 1) + std::to_string(next) + ".msg";
        if (in(c.files, linked) == nullptr) problem(path + " links to the missing " + linked);
      }
    }
  }

  // The logs: what was there, then whole lines of the clean call's.
  for (const auto& [path, dated] : {std::pair{kActivityLog, true}, std::pair{kEchoTossLog, false}}) {
    const auto* old = in(before, path);
    const auto* now = in(c.files, path);
    const auto* full = in(clean.files, path);
    const std::string was = old != nullptr ? **old : "";
    const std::string is = now != nullptr ? **now : "";
    std::vector<std::string> lines, cleanLines;
    logLines(full != nullptr ? **full : "", was.size(), dated, cleanLines);
    if (is.compare(0, was.size(), was) != 0 || !logLines(is, was.size(), dated, lines)) {
      problem(path + " is no whole lines");
      continue;
    }
    size_t next = 0;
    bool unreadNamed = false;
    for (const std::string& line : lines) {
      // The lines a call writes for what went wrong, each where the caller
      // was told of it, or for the sysop alone: a message that could not be
      // read.
      if ((has(line, " Can't write C:\\OPUS\\ECHOTOSS.LOG, error ") && has(c.sent, kNotRecorded)) ||
          (has(line, " John Smith has no mail\r\n") && has(c.sent, kNoMail)))
        continue;
      if (line.starts_with("! ") && has(line, " Can't read : C:\\MAIL\\") && has(line, ".MSG, error ")) {
        unreadNamed = true;
        continue;
      }
      while (next < cleanLines.size() && cleanLines[next] != line) ++next;
      if (next == cleanLines.size()) problem(path + " has a line the clean call does not write: " + line);
    }
    // A caller told of no mail where the clean call found some, for an
    // operation that the disk failed: never without the message named in
    // the log.
    if (diskFailed && dated && has(c.sent, kNoMail) && !has(clean.sent, kNoMail) && !unreadNamed)
      problem("no mail without a word of the message that could not be read");
  }

  // Every other file of the board as it was; the door's work files as the
  // clean call left them, or not there.
  for (const auto& [path, bytes] : c.files) {
    if (isMessage(path) || has(path, "/.quil-") || path == kActivityLog || path == kEchoTossLog) continue;
    const auto* old = in(before, path);
    const auto* made = in(clean.files, path);
    // The found list is made empty when the call locks it, and written
    // whole by the search.
    const bool emptyFoundList = path == kFoundList && bytes->empty();
    // The quote file is written anew for every quote; a failed write ends
    // the call.
    const bool cutQuote = path == kQuoteFile && made != nullptr && **made != *bytes &&
                          (*made)->compare(0, bytes->size(), *bytes) == 0 && c.exitCode != 0;
    if (old != nullptr ? *old != bytes : (made == nullptr || *made != bytes) && !emptyFoundList && !cutQuote)
      problem(path + " changed");
  }
  for (const auto& [path, bytes] : before) {
    if (!isMessage(path) && in(c.files, path) == nullptr && (cut || path != kActivityLog))
      problem(path + " gone");
  }

  // A save the caller was not told had failed is there, with its tag.
  const bool saved = in(c.files, kReply) != nullptr;
  const auto* tags = in(c.files, kEchoTossLog);
  const bool tagged = tags != nullptr && has(**tags, "LINUX_TALK\r\n");
  if (has(c.sent, " Your message was NOT saved (error ")) {
    if (saved || tagged) problem("a reply said to be not saved is there");
  } else if (c.exitCode == 0 && has(c.sent, " Saving your message in Area:") && !saved) {
    problem("the reply is lost without a word");
  }
  if (saved && !tagged && !has(c.sent, kNotRecorded)) problem("the reply lacks its tag without a word");
  return problems;
}

TEST_F(CallFaults, TheCleanCallReadsRepliesWithAQuoteTagsTheEchoAndDeletes) {
  const Call clean = runCall(*board_, [](platform::FaultFileSystem&) {});
  EXPECT_EQ(clean.exitCode, 0);
  EXPECT_TRUE(endsWith(clean.sent, "Thank you for using QuilMail v3.15\r\n"));
  EXPECT_EQ(clean.files.count(kAnswered), 0u);
  ASSERT_EQ(clean.files.count(kReply), 1u);
  const std::string& reply = *clean.files.at(kReply);
  EXPECT_EQ(reply.substr(0, 36), std::string("John Smith") + std::string(26, '\0'));
  EXPECT_TRUE(has(reply, "Thanks, it builds here too.\r\n\r\n > John, the kernel builds fine now.\r\n"));
  EXPECT_TRUE(endsWith(reply, "\r\n\0"sv));
  EXPECT_EQ(*clean.files.at(kEchoTossLog), "LINUX_TALK\r\n");
  EXPECT_TRUE(has(*clean.files.at(kActivityLog), " John Smith replied on a message from Linus Tor\r\n"));
  for (const std::string& index : kIndexFiles) EXPECT_EQ(clean.files.at(index), board_->at(index)) << index;
  // A second clean call leaves what the first did.
  EXPECT_EQ(problemsOf(*board_, clean, runCall(*board_, [](platform::FaultFileSystem&) {}), false), "");
}

TEST_F(CallFaults, EveryFileOperationFailingLeavesTheCallsFilesWholeAndTheFailureReported) {
  const Call clean = runCall(*board_, [](platform::FaultFileSystem&) {});
  struct Fault {
    const char* name;
    Kind kind;
    std::function<void(platform::FaultFileSystem&, int)> arm;
  };
  std::vector<Fault> faults;
  for (size_t k = 0; k < platform::FaultFileSystem::kKinds; ++k) {
    faults.push_back(
        {"EIO", Kind(k), [k](platform::FaultFileSystem& f, int n) { f.failNth(Kind(k), n, EIO); }});
  }
  faults.push_back(
      {"full disk", Kind::kWrite, [](platform::FaultFileSystem& f, int n) { f.fullDiskFrom(n); }});
  faults.push_back(
      {"short write", Kind::kWrite, [](platform::FaultFileSystem& f, int n) { f.shortWrite(n, 1); }});
  int cases = 0;
  for (const Fault& fault : faults) {
    for (int n = 1; n <= clean.counts[size_t(fault.kind)]; ++n) {
      SCOPED_TRACE(std::string(fault.name) + " at operation " + std::to_string(n) + " of kind " +
                   std::to_string(int(fault.kind)));
      const Call c = runCall(*board_, [&](platform::FaultFileSystem& f) { fault.arm(f, n); });
      const bool diskFailed = std::string(fault.name) == "EIO";
      EXPECT_EQ(problemsOf(*board_, clean, c, false, diskFailed), "");
      ++cases;
    }
  }
  EXPECT_GE(cases, clean.operations);
}

TEST_F(CallFaults, APowerCutAfterAnyFileOperationLeavesWholeFilesAndABoardThatWorks) {
  const Call clean = runCall(*board_, [](platform::FaultFileSystem&) {});
  for (int n = 1; n <= clean.operations; ++n) {
    SCOPED_TRACE("power cut after operation " + std::to_string(n));
    const Call c = runCall(
        *board_, [n](platform::FaultFileSystem& f) { f.powerCutAfter(n); }, true);
    EXPECT_EQ(problemsOf(*board_, clean, c, true), "");
    // The board after the cut: an update of the index takes it, and the
    // next call ends as a call does.
    restore(c.files);
    RunHost host;
    host.fileSystem = &memory();
    testing::internal::CaptureStdout();
    EXPECT_EQ(runProgram([&](int argc, char** argv) { return runQuilComp(argc, argv, host); },
                         {"quilcomp", kConfig, "U"}),
              0);
    testing::internal::GetCapturedStdout();
    const Call next = runCall(treeOf(memory()), [](platform::FaultFileSystem&) {});
    EXPECT_TRUE(next.exitCode == 0 || next.exitCode == 193) << next.exitCode << "\n" << next.shown;
  }
}

// A full disk from the call's first write on: the activity log takes no
// line (it keeps its whole lines), the found list cannot be written, and
// the call ends with runtime error 101 after the search's wait text. No
// message changes, and the next call on the board runs as ever.
TEST_F(CallFaults, AFoundListOnAFullDiskEndsTheCallWithRuntimeError101) {
  const Call clean = runCall(*board_, [](platform::FaultFileSystem&) {});
  const Call c = runCall(*board_, [](platform::FaultFileSystem& f) { f.fullDiskFrom(1); });
  EXPECT_EQ(c.exitCode, 101);
  EXPECT_TRUE(endsWith(c.sent, "Searching.. \x1b[0;40;37m\b")) << c.sent;
  EXPECT_TRUE(endsWith(c.shown, "\r\nRuntime error 101\r\n")) << c.shown;
  for (const auto& [path, bytes] : *board_) {
    if (isMessage(path)) {
      EXPECT_EQ(c.files.at(path), bytes) << path;
    }
  }
  EXPECT_EQ(c.files.at(kActivityLog), board_->at(kActivityLog));
  EXPECT_TRUE(endsWith(c.files.at(kActivityLog).value_or(""), "Compile\r\n"));
  EXPECT_EQ(problemsOf(*board_, clean, c, false), "");
  const Call next = runCall(c.files, [](platform::FaultFileSystem&) {});
  EXPECT_EQ(next.exitCode, 0);
  EXPECT_TRUE(endsWith(next.sent, "Thank you for using QuilMail v3.15\r\n"));
}

// Another node or a running compile holding a lock: the call waits for it
// on its own clock, as long as the lock's wait, and goes on as the outcome
// says. Nothing sleeps for real.
TEST_F(CallFaults, ALockHeldElsewhereIsWaitedForOnTheCallsClock) {
  struct Case {
    const char* name;
    std::string path;
    int exitCode;
    std::string said;
    uint64_t waitedMs;
  };
  const Case cases[] = {
      {"the index lock of a compile", "/b/quilmail/QUILMAIL.LCK", 1,
       "Can't find C:\\QUILMAIL\\QUILMAIL.DAT Please Compile with QUILCOMP.\r\n", 60000},
      {"the EchoToss log of another node", kEchoTossLog, 0,
       " Your message was saved, but its area was NOT recorded for export (error 33).", 10000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tree board = *board_;
    board.emplace(c.path, "");
    platform::DosDisk lockDisk(memory());
    platform::FileLock held;
    const Call call = runCall(board, [&](platform::FaultFileSystem&) {
      ASSERT_EQ(held.acquire(lockDisk, c.path, platform::FileLock::Mode::kExclusive,
                             platform::FileLock::Missing::kFail, 0, platform::hostClock())
                    .code(),
                0);
    });
    held.release();
    EXPECT_EQ(call.exitCode, c.exitCode);
    EXPECT_TRUE(has(call.sent, c.said)) << call.sent;
    EXPECT_GE(call.sleptMs, c.waitedMs);
  }
}

}  // namespace
