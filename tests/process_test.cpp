#include "platform/process.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>

namespace {

void cleanupA() { static_cast<void>(::write(STDERR_FILENO, "A", 1)); }
void cleanupB() { static_cast<void>(::write(STDERR_FILENO, "B", 1)); }

void endWithCleanups(int code) {
  platform::addExitCleanup(cleanupA);
  platform::addExitCleanup(cleanupB);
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

}  // namespace

TEST(ProcessDeathTest, CleanupsRunOnceInReverseOrderAndTheCodeIsTheErrorlevel) {
  EXPECT_EXIT(endWithCleanups(2), testing::ExitedWithCode(2), "^BA$");
  EXPECT_EXIT(endWithCleanups(300), testing::ExitedWithCode(300 & 0xFF), "^BA$");
}

TEST(ProcessDeathTest, TerminationSignalsRunTheCleanups) {
  EXPECT_EXIT(endBySignal(SIGTERM), testing::ExitedWithCode(7), "^BA$");
  EXPECT_EXIT(endBySignal(SIGHUP), testing::ExitedWithCode(7), "^BA$");
}
