// What one run of the compiler works with: the run's context (clock, and
// what the programs share), the settings of its configuration and command
// line, the user keys of its board, the index lock it holds and the change
// of the index it makes. The run function (runQuilComp) makes one and hands
// it down to every step that needs any of it, so two runs can go on in one
// process side by side, each on its own settings.
#ifndef QUIL_COMPILER_COMPILERRUN_H_
#define QUIL_COMPILER_COMPILERRUN_H_

#include <string_view>

#include "common/indexjournal.h"
#include "common/runcontext.h"
#include "compiler/settings.h"
#include "compiler/userkeys.h"
#include "platform/filelock.h"

struct CompilerRun {
  explicit CompilerRun(RunContext& run) : run(run) {}
  CompilerRun(const CompilerRun&) = delete;
  CompilerRun& operator=(const CompilerRun&) = delete;

  RunContext& run;
  CompilerSettings settings;
  UserKeys userKeys;               // the board's users, for the full compile
  platform::FileLock indexLock;    // held from lockIndexFiles to the end of the run
  IndexJournal journal{run.disk};  // the run's change of the index
};

// Writes a log line with code and text when the run's settings turn
// logging on.
void compilerLog(const CompilerRun& run, char code, std::string_view text);

// Names what the sysop must see on the screen and in a "!" log line.
void compilerWarning(const CompilerRun& run, std::string_view text);

#endif  // QUIL_COMPILER_COMPILERRUN_H_
