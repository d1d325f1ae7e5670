#include "platform/process.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>

namespace platform {
namespace {

constexpr int kMaxCleanups = 16;
ExitCleanup cleanups[kMaxCleanups];
volatile sig_atomic_t cleanupCount = 0;
volatile sig_atomic_t signalExitCode = 1;

void runCleanups() {
  // Each clean-up runs at most once, even if a signal arrives meanwhile.
  while (cleanupCount > 0) {
    int last = cleanupCount - 1;
    cleanupCount = last;
    cleanups[last]();
  }
}

void onTerminationSignal(int) {
  runCleanups();
  ::_exit(signalExitCode);
}

}  // namespace

void addExitCleanup(ExitCleanup fn) {
  for (int i = 0; i < cleanupCount; ++i) {
    if (cleanups[i] == fn) return;
  }
  if (cleanupCount < kMaxCleanups) {
    cleanups[cleanupCount] = fn;
    cleanupCount = cleanupCount + 1;
  }
}

void exitProgram(int code) {
  runCleanups();
  std::fflush(nullptr);
  ::_exit(code & 0xFF);
}

void handleTerminationSignals(int exitCode) {
  signalExitCode = exitCode;
  struct sigaction sa {};
  sa.sa_handler = onTerminationSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGHUP, &sa, nullptr);
}

}  // namespace platform
