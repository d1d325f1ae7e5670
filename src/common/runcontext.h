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

struct MailIndex;

// What a host, or a test, hands a program's run: the run's clock and the
// sink of its screen; nullptr: the host's clock, standard output.
struct RunHost {
  platform::Clock* clock = nullptr;
  ScreenSink* screen = nullptr;
};

struct RunContext {
  explicit RunContext(platform::Clock& clock) : clock(clock) {}
  explicit RunContext(const RunHost& host)
      : RunContext(host.clock != nullptr ? *host.clock : platform::hostClock()) {
    screen.setSink(host.screen);
  }
  RunContext(const RunContext&) = delete;
  RunContext& operator=(const RunContext&) = delete;

  platform::Clock& clock;               // the run's time: the host's, or a test's fake
  Screen screen;                        // where the run's texts go, and its line end
  Report report{screen, clock};         // the file-error report and the sysop's notes
  Container container{screen, clock};   // the page cache and fatal path of the index files
  MailIndex* mailIndexInUse = nullptr;  // the mail index that the fatal path abandons
};

#endif  // QUIL_COMMON_RUNCONTEXT_H_
