// Threads of the host: how many processors the program may use, worker
// threads that leave the termination signals to the main thread, so that a
// signal always meets the thread that owns the files and the clean-ups, and
// how much the process has had to read from the disk.
#ifndef QUIL_PLATFORM_THREADS_H_
#define QUIL_PLATFORM_THREADS_H_

#include <cstdint>
#include <functional>
#include <thread>

namespace platform {

// The number of processors this process may run on (its CPU affinity), at
// least 1.
int processorCount();

// Starts a thread that runs fn with SIGTERM, SIGHUP, SIGINT and SIGQUIT
// blocked. The caller joins it. When the host refuses another thread (a
// limit of processes), the thread returned is not joinable and fn never
// runs.
std::thread startWorker(std::function<void()> fn);

// The blocks of 512 bytes that all threads of this process have read from
// the disk so far (what the page cache did not hold; getrusage's inblock).
uint64_t blocksReadFromDisk();

}  // namespace platform

#endif  // QUIL_PLATFORM_THREADS_H_
