// Two whole door calls and a full compile in one process at once, each on a
// board of its own in memory and a fake clock of its own: each ends as it
// ends when it runs alone, on the caller's line, on the screen and in every
// file of its board.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "board/board.h"
#include "common/runcontext.h"
#include "compiler/startup.h"
#include "door/startup.h"
#include "platform/memoryfilesystem.h"
#include "support/fake_console.h"
#include "support/filetree.h"
#include "support/screencapture.h"

namespace {

const std::string kRoot = "/b";
const std::string kConfig = "/b/quil.cfg";
// The local date and time of every run's fake clock when the run starts.
constexpr platform::DateTimeFields kStart = {2027, 1, 3, 20, 15, 0};

// A board of quilboard's in fs: caller logged on, a message from sender to
// him in the echo area with text, and with compiled the mail index of it.
FileTree makeBoard(std::string_view caller, std::string_view sender, std::string_view text, bool compiled) {
  platform::MemoryFileSystem fs;
  fs.writeFolder(kRoot);
  FakeClock clock;
  clock.date = kStart;
  RunContext board(clock, fs);
  testing::internal::CaptureStdout();  // quilboard's lines of what it made
  EXPECT_EQ(initBoard(board, kRoot, false), kBoardOk);
  EXPECT_EQ(logOn(board, kRoot, caller, 80, true), kBoardOk);
  fs.writeFile(kConfig, fs.readFile(kConfig) + "DELETE_MESSAGES YES\n");
  fs.writeFile("/b/t.txt", std::string(text));
  PostOptions post;
  post.area = 4;
  post.from = std::string(sender);
  post.to = std::string(caller);
  post.subject = "Kernel build";
  post.textFile = "/b/t.txt";
  EXPECT_EQ(postMessage(board, kRoot, post), kBoardOk);
  fs.unlink("/b/t.txt");
  testing::internal::GetCapturedStdout();
  if (compiled) {
    ScreenCapture screen;
    RunHost host;
    host.screen = &screen;
    host.fileSystem = &fs;
    std::string program = "quilcomp", config = kConfig, mode = "C";
    char* argv[] = {program.data(), config.data(), mode.data(), nullptr};
    EXPECT_EQ(runQuilComp(3, argv, host), 0) << screen.text();
  }
  return readTree(fs);
}

// How a run ended: its exit code, what the caller was sent and the local
// screen showed (a call), or what the screen showed (a compile), and every
// file of its board.
struct Outcome {
  int exitCode = -1;
  std::string sent;
  std::string shown;
  FileTree files;
};

// text with the figures of the compile's memory lines left out: they are
// the host's free memory at that moment, which no run holds.
std::string withoutMemoryFigures(const std::string& text) {
  static const std::regex memoryLine(R"((Memory stats\(\d\): )\d+)");
  return std::regex_replace(text, memoryLine, "$1...");
}

void expectSame(const Outcome& got, const Outcome& alone, std::string_view run) {
  EXPECT_EQ(got.exitCode, alone.exitCode) << run;
  EXPECT_EQ(got.sent, alone.sent) << run;
  EXPECT_EQ(withoutMemoryFigures(got.shown), withoutMemoryFigures(alone.shown)) << run;
  EXPECT_EQ(got.files, alone.files) << run;
}

// The caller's keys, each group a few seconds after the one before: the
// search, the message read, a reply with a quoted line saved, the message
// deleted, goodbye.
void typeTheCall(FakeLine& line, std::string_view reply) {
  const std::string replyLine = std::string(reply) + "\r";
  const std::vector<std::string_view> keys = {"N", "\r",  "\r", "\r", "R", replyLine, "\r", "+",
                                              "+", "4\r", "\r", "S",  "D", "C",       "Q"};
  uint64_t at = 1000;
  for (std::string_view k : keys) {
    line.type(k, at);
    at += 5000;
  }
}

// A whole online call of the door on the board tree, answered with reply.
Outcome call(const FileTree& board, std::string_view reply) {
  platform::MemoryFileSystem fs;
  writeTree(fs, board);
  ConsoleRig rig;
  rig.clock.date = kStart;
  typeTheCall(rig.line, reply);
  DoorHost host;
  host.clock = &rig.clock;
  host.fileSystem = &fs;
  host.screen = &rig.console;  // what the door shows before its console is up: the local screen
  host.consoleDevices = [&rig](const std::string&, bool) { return rig.devices(); };
  std::string program = "quilmail", config = kConfig;
  char* argv[] = {program.data(), config.data(), nullptr};
  Outcome outcome;
  outcome.exitCode = runDoor(2, argv, host);
  outcome.sent = rig.line.sent;
  outcome.shown = rig.local.shown;
  outcome.files = readTree(fs);
  return outcome;
}

// A full compile of the board tree.
Outcome compile(const FileTree& board) {
  platform::MemoryFileSystem fs;
  writeTree(fs, board);
  FakeClock clock;
  clock.date = kStart;
  ScreenCapture screen;
  RunHost host;
  host.clock = &clock;
  host.screen = &screen;
  host.fileSystem = &fs;
  std::string program = "quilcomp", config = kConfig, mode = "C";
  char* argv[] = {program.data(), config.data(), mode.data(), nullptr};
  Outcome outcome;
  outcome.exitCode = runQuilComp(3, argv, host);
  outcome.shown = screen.text();
  outcome.files = readTree(fs);
  return outcome;
}

class RunsSideBySide : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    for (const char* name :
         {"QUILMAIL_LINE", "QUILMAIL_DROPFILE", "QUILMAIL_NODE", "CALLER_CHARSET", "QUILMAIL_TIMEOUT"})
      unsetenv(name);
  }
};

TEST_F(RunsSideBySide, TwoCallsAndACompileEndAsEachEndsAlone) {
  const FileTree john = makeBoard("John Smith", "Linus Tor",
                                  "\x01MSGID: 2:280/5 12345678\n"
                                  "John, the kernel builds fine now.\n"
                                  "LT> did you try 6.1?\n"
                                  "Yes I did.\n",
                                  true);
  const FileTree mary = makeBoard("Mary Jones", "Alan Cox",
                                  "\x01MSGID: 2:280/7 87654321\n"
                                  "Mary, the patch is in.\n"
                                  "MJ> will it reach 6.2?\n"
                                  "It will.\n",
                                  true);
  const FileTree fresh = makeBoard("Peter van Dijk", "Linus Tor", "Peter, welcome aboard.\n", false);

  const Outcome johnAlone = call(john, "Thanks, it builds here too.");
  const Outcome maryAlone = call(mary, "Good to hear, thank you.");
  const Outcome compileAlone = compile(fresh);
  // Each run did its whole work: the calls read and answered the mail and
  // said goodbye, the compile made the index.
  for (const Outcome* alone : {&johnAlone, &maryAlone}) {
    EXPECT_EQ(alone->exitCode, 0);
    EXPECT_TRUE(alone->sent.ends_with("Thank you for using QuilMail v3.15\r\n")) << alone->sent;
    EXPECT_TRUE(alone->files.contains("/b/mail/linux/2.msg"));
  }
  EXPECT_NE(johnAlone.sent.find("the kernel builds fine now"), std::string::npos);
  EXPECT_NE(maryAlone.sent.find("the patch is in"), std::string::npos);
  EXPECT_EQ(compileAlone.exitCode, 0) << compileAlone.shown;
  EXPECT_TRUE(compileAlone.files.contains("/b/quilmail/QUILMAIL.IDX"));
  EXPECT_FALSE(fresh.contains("/b/quilmail/QUILMAIL.IDX"));

  // Again, all three at once; a few rounds, as threads meet differently each time.
  for (int round = 0; round < 4; ++round) {
    Outcome johnBeside, maryBeside, compileBeside;
    std::thread first([&] { johnBeside = call(john, "Thanks, it builds here too."); });
    std::thread second([&] { maryBeside = call(mary, "Good to hear, thank you."); });
    std::thread third([&] { compileBeside = compile(fresh); });
    first.join();
    second.join();
    third.join();
    SCOPED_TRACE("round " + std::to_string(round));
    expectSame(johnBeside, johnAlone, "John's call");
    expectSame(maryBeside, maryAlone, "Mary's call");
    expectSame(compileBeside, compileAlone, "the compile");
  }
}

}  // namespace
