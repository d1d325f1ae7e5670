// QuilComp's main flow: the command line (configuration file and mode letter
// C, U or O), the banner, the configuration test, then the full compile or
// the update.
#ifndef QUIL_COMPILER_STARTUP_H_
#define QUIL_COMPILER_STARTUP_H_

#include "common/runcontext.h"

// Runs the program with its command line and returns its exit code: 0 after
// a run, after --help or --version (on standard output) and after the usage
// text of a call without arguments; 1 (kExitUsage) after the usage text of a
// wrong mode or argument count; the code of a report or fatal stop, after
// the change that the run had begun on the index is undone.
// The run's clock, screen and file system are those host hands in
// (common/runcontext.h).
int runQuilComp(int argc, char** argv, const RunHost& host);

// runQuilComp on the host's clock, files and standard output.
int runQuilComp(int argc, char** argv);

#endif  // QUIL_COMPILER_STARTUP_H_
