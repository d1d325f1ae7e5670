// What one run of a program works with, made by the program's run function
// and handed down to everything the run does: nothing of a run lives at
// namespace level, so two runs (two door calls in one test, a compile beside
// them) can go on in one process side by side, each on its own files and
// clock.
#ifndef QUIL_COMMON_RUNCONTEXT_H_
#define QUIL_COMMON_RUNCONTEXT_H_

#include "platform/clock.h"
#include "platform/dosdisk.h"

struct RunContext {
  platform::Clock& clock;  // the run's time: the host's, or a test's fake
  platform::DosDisk& disk;  // the run's drives and files: on the host's file system, or a test's
};

#endif  // QUIL_COMMON_RUNCONTEXT_H_
