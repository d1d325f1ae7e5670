#include "platform/process.h"

#include <pthread.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <iterator>

namespace platform {
namespace {

constexpr int kMaxCleanups = 16;
// The signals that end the program through its clean-ups. With the local
// terminal in raw mode the keyboard sends none of them; they come from kill
// or from a hang-up of the terminal.
constexpr int kTerminationSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};
// The signals of a crash. The clean-ups run, then the signal takes its
// former course (the default: the process dies of it, with a core dump
// where one is wanted; or a handler that was there before, such as a
// sanitizer's).
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
// Global: the signal handlers read them, and a handler reaches nothing that
// a run owns.
struct sigaction formerCrashActions[std::size(kCrashSignals)];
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

void onCrashSignal(int sig) {
  runCleanups();
  for (size_t i = 0; i < std::size(kCrashSignals); ++i) {
    if (kCrashSignals[i] == sig) sigaction(sig, &formerCrashActions[i], nullptr);
  }
  // Held until this handler returns; a fault then happens again and meets
  // the former action too.
  ::raise(sig);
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

void endRun(int exitCode) { throw RunEnded{exitCode}; }

int runToEnd(const std::function<int()>& run) {
  try {
    return run();
  } catch (const RunEnded& ended) {
    return ended.exitCode;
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

TerminationSignalsHeld::TerminationSignalsHeld() {
  sigset_t held;
  sigemptyset(&held);
  for (int sig : kTerminationSignals) sigaddset(&held, sig);
  pthread_sigmask(SIG_BLOCK, &held, &former_);
}

TerminationSignalsHeld::~TerminationSignalsHeld() { pthread_sigmask(SIG_SETMASK, &former_, nullptr); }

void handleTerminationSignals(int exitCode) {
  signalExitCode = exitCode;
  struct sigaction sa {};
  sa.sa_handler = onTerminationSignal;
  // One signal handler at a time: a second signal waits for the exit.
  sigemptyset(&sa.sa_mask);
  for (int sig : kTerminationSignals) sigaddset(&sa.sa_mask, sig);
  for (int sig : kTerminationSignals) sigaction(sig, &sa, nullptr);
  std::signal(SIGPIPE, SIG_IGN);

  struct sigaction crash {};
  crash.sa_handler = onCrashSignal;
  sigemptyset(&crash.sa_mask);
  for (int sig : kTerminationSignals) sigaddset(&crash.sa_mask, sig);
  for (size_t i = 0; i < std::size(kCrashSignals); ++i) {
    sigaction(kCrashSignals[i], &crash, &formerCrashActions[i]);
  }
}

}  // namespace platform
