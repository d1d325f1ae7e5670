// The index files between the compiler and the doors of many nodes.
//
// The compiler holds the exclusive lock kIndexLockName beside the index files
// for a whole run, so that no door searches an index that is being changed
// and no two compiles run at once; the doors take it shared while they
// search. Every run first finishes or undoes what a run that was cut off
// left (common/indexjournal.h); a full compile then writes the area table
// and the mail index under temporary names and puts them in place together
// once they are complete, and an update changes them under a rollback
// journal, so that a run cut off at any point leaves the index of before or
// of after.
#ifndef QUIL_COMPILER_INDEXLOCK_H_
#define QUIL_COMPILER_INDEXLOCK_H_

#include <cstdint>
#include <string>

#include "common/indexjournal.h"

struct CompilerRun;
struct CompilerSettings;

// How long a run waits for another compile or for searching doors.
constexpr uint32_t kIndexLockWaitMs = 600000;

// Takes the run's exclusive index lock for the rest of the run, making the
// lock file when it is missing (waiting on the run's clock), and recovers
// the index from a run that was cut off. Without the PATH_TO_QUILMAIL folder
// there is no index to guard and the run goes on unlocked (its own reports
// follow); another failure, or the lock still held elsewhere after
// kIndexLockWaitMs, gets the I/O error report and ends the run with the DOS
// error (33 for the lock held elsewhere); so does a recovery that fails,
// with the journal's path.
void lockIndexFiles(CompilerRun& run);

// Lets the lock go at the end of the run, once nothing more is written.
void unlockIndexFiles(CompilerRun& run);

// The index files of the settings.
IndexFiles compilerIndexFiles(const CompilerSettings& s);

// The name a run of settings s writes the file path under: its temporary
// name during a full compile, path itself during an update.
std::string buildName(const CompilerSettings& s, const std::string& path);

#endif  // QUIL_COMPILER_INDEXLOCK_H_
