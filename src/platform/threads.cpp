/*
 * Asks the host about processors, threads and disk reads, and turns a refused call into a plain
 * value: a fallback count, a thread that is not joinable, or 0.
 */
#include "platform/threads.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>

#include <csignal>
#include <system_error>

namespace platform {

int processorCount() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    int n = CPU_COUNT(&set);
    if (n > 0) return n;
  }
  unsigned n = std::thread::hardware_concurrency();
  // hardware_concurrency may give 0 when the number is unknown.
  return n > 0 ? int(n) : 1;
}

std::thread startWorker(std::function<void()> fn) {
  // A new thread inherits the signal mask of the thread that makes it.
  sigset_t blocked, old;
  sigemptyset(&blocked);
  for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) sigaddset(&blocked, sig);
  // Blocked before the thread exists, so fn never runs with these signals open.
  pthread_sigmask(SIG_BLOCK, &blocked, &old);
  std::thread worker;
  try {
    worker = std::thread(std::move(fn));
  } catch (const std::system_error&) {
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return worker;
}

uint64_t blocksReadFromDisk() {
  struct rusage usage {};
  if (::getrusage(RUSAGE_SELF, &usage) != 0) return 0;
  return uint64_t(usage.ru_inblock);
}

}  // namespace platform
