// What one run of a program works with, made by the program's run function
// and handed down to everything the run does: nothing of a run lives at
// namespace level, so two runs (two door calls in one test, a compile beside
// them) can go on in one process side by side, each on its own files and
// clock.
#ifndef QUIL_COMMON_RUNCONTEXT_H_
#define QUIL_COMMON_RUNCONTEXT_H_

#include "common/container.h"
#include "common/report.h"
#include "common/screen.h"
#include "platform/clock.h"
#include "platform/dosdisk.h"
#include "platform/filesystem.h"

struct MailIndex;

// What a host, or a test, hands a program's run: the run's clock, the sink
// of its screen and the file system of its disk; nullptr: the host's clock,
// standard output, the host's files.
struct RunHost {
  platform::Clock* clock = nullptr;
  ScreenSink* screen = nullptr;
  platform::FileSystem* fileSystem = nullptr;
};

struct RunContext {
  RunContext(platform::Clock& clock, platform::FileSystem& fileSystem) : clock(clock), disk(fileSystem) {}
  // A run on the host's files.
  explicit RunContext(platform::Clock& clock) : RunContext(clock, platform::hostFileSystem()) {}
  explicit RunContext(const RunHost& host)
      : RunContext(host.clock != nullptr ? *host.clock : platform::hostClock(),
                   host.fileSystem != nullptr ? *host.fileSystem : platform::hostFileSystem()) {
    screen.setSink(host.screen);
  }
  RunContext(const RunContext&) = delete;
  RunContext& operator=(const RunContext&) = delete;

  platform::Clock& clock;              // the run's time: the host's, or a test's fake
  platform::DosDisk disk;              // the run's drives and files: on the host's file system, or a test's
  Screen screen;                       // where the run's texts go, and its line end
  Report report{screen, clock, disk};  // the file-error report and the sysop's notes
  Container container{screen, clock, disk};  // the page cache and fatal path of the index files
  MailIndex* mailIndexInUse = nullptr;       // the mail index that the fatal path abandons
};

#endif  // QUIL_COMMON_RUNCONTEXT_H_
