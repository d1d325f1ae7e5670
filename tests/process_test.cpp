/*
 * Checks how a process ends: by exitProgram, by a termination signal or by a crash. Each
 * EXPECT_EXIT runs its statement in a child process and compares the exit status and the text on
 * stderr. The clean-ups write one letter each, so BA shows that both ran once, the last added
 * first.
 */
#include "platform/process.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

namespace {

// Writes straight to the descriptor, as this also runs after a signal, where buffered output is
// not allowed.
void cleanupA() { static_cast<void>(::write(STDERR_FILENO, "A", 1)); }
void cleanupB() { static_cast<void>(::write(STDERR_FILENO, "B", 1)); }

void endWithCleanups(int code) {
  platform::addExitCleanup(cleanupA);
  platform::addExitCleanup(cleanupB);
  // A also keeps its first place; moved to the end, it would give AB.
  platform::addExitCleanup(cleanupA);  // already there: runs once
  platform::exitProgram(code);
}

void endBySignal(int sig) {
  platform::handleTerminationSignals(7);
  platform::addExitCleanup(cleanupA);
  platform::addExitCleanup(cleanupB);
  std::raise(sig);
  platform::exitProgram(0);  // not reached
}

// A crash in a child that leaves no core file behind.
void crashBySignal(int sig) {
  // Soft and hard limit are both zero.
  struct rlimit none {0, 0};
  ::setrlimit(RLIMIT_CORE, &none);
  endBySignal(sig);
}

}  // namespace

TEST(ProcessDeathTest, CleanupsRunOnceInReverseOrderAndTheCodeIsTheErrorlevel) {
  EXPECT_EXIT(endWithCleanups(2), testing::ExitedWithCode(2), "^BA$");
  // An exit status keeps only eight bits, so 300 arrives as 44.
  EXPECT_EXIT(endWithCleanups(300), testing::ExitedWithCode(300 & 0xFF), "^BA$");
}

TEST(ProcessDeathTest, TerminationSignalsRunTheCleanups) {
  EXPECT_EXIT(endBySignal(SIGTERM), testing::ExitedWithCode(7), "^BA$");
  EXPECT_EXIT(endBySignal(SIGHUP), testing::ExitedWithCode(7), "^BA$");
  EXPECT_EXIT(endBySignal(SIGINT), testing::ExitedWithCode(7), "^BA$");
  EXPECT_EXIT(endBySignal(SIGQUIT), testing::ExitedWithCode(7), "^BA$");
}

TEST(ProcessDeathTest, ACrashRunsTheCleanupsAndStillDiesOfItsSignal) {
#if defined(__SANITIZE_ADDRESS__)
  // The address sanitizer's own handler takes SIGSEGV and SIGFPE after the
  // clean-ups: it reports the crash and ends the process with exit code 1.
  EXPECT_EXIT(crashBySignal(SIGSEGV), testing::ExitedWithCode(1), "^BA");
  // No $ after BA, since the sanitizer's report follows on stderr.
  EXPECT_EXIT(crashBySignal(SIGFPE), testing::ExitedWithCode(1), "^BA");
#else
  EXPECT_EXIT(crashBySignal(SIGSEGV), testing::KilledBySignal(SIGSEGV), "^BA$");
  EXPECT_EXIT(crashBySignal(SIGFPE), testing::KilledBySignal(SIGFPE), "^BA$");
#endif
  EXPECT_EXIT(crashBySignal(SIGABRT), testing::KilledBySignal(SIGABRT), "^BA$");
}

// By default SIGPIPE would kill the child at the write. Exit code 2 means that no pipe could be
// made, 3 that the write did not fail with EPIPE.
TEST(ProcessDeathTest, AWriteToAPipeWithoutReaderIsAnErrorNotASignal) {
  EXPECT_EXIT(
      {
        platform::handleTerminationSignals(7);
        int fds[2];
        if (::pipe(fds) != 0) std::_Exit(2);
        ::close(fds[0]);
        ssize_t w = ::write(fds[1], "x", 1);
        platform::exitProgram(w < 0 && errno == EPIPE ? 0 : 3);
      },
      testing::ExitedWithCode(0), "");
}
