#include "platform/process.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>

namespace platform {
namespace {

constexpr int kMaxCleanups = 16;
// The signals that end the program through its clean-ups. With the local
// terminal in raw mode the keyboard sends none of them; they come from kill
// or from a hang-up of the terminal.
constexpr int kTerminationSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};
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
  // A termination signal must not cut a clean-up short: it waits until
  // the clean-ups are done.
  sigset_t blocked, old;
  sigemptyset(&blocked);
  for (int sig : kTerminationSignals) sigaddset(&blocked, sig);
  sigprocmask(SIG_BLOCK, &blocked, &old);
  runCleanups();
  sigprocmask(SIG_SETMASK, &old, nullptr);
  std::fflush(nullptr);
  ::_exit(code & 0xFF);
}

void handleTerminationSignals(int exitCode) {
  signalExitCode = exitCode;
  struct sigaction sa {};
  sa.sa_handler = onTerminationSignal;
  // One signal handler at a time: a second signal waits for the exit.
  sigemptyset(&sa.sa_mask);
  for (int sig : kTerminationSignals) sigaddset(&sa.sa_mask, sig);
  for (int sig : kTerminationSignals) sigaction(sig, &sa, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
}

}  // namespace platform
