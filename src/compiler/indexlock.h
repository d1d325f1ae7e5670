// The index files between the compiler and the doors of many nodes.
//
// The compiler holds the exclusive lock kIndexLockName beside the index files
// for a whole run, so that no door searches an index that is being changed
// and no two compiles run at once; the doors take it shared while they
// search. A full compile writes the area table and the mail index under
// temporary names (the last character of the extension becomes "$":
// QUILAREA.DA$, QUILMAIL.DA$, QUILMAIL.ID$) and renames them into place only
// once they are complete, so a compile that is killed or fails part-way
// leaves the old index usable.
#ifndef QUIL_COMPILER_INDEXLOCK_H_
#define QUIL_COMPILER_INDEXLOCK_H_

#include <cstdint>
#include <string>

// How long a run waits for another compile or for searching doors.
constexpr uint32_t kIndexLockWaitMs = 600000;

// Takes the exclusive index lock for the rest of the run, making the lock
// file when it is missing. Without the PATH_TO_QUILMAIL folder there is no
// index to guard and the run goes on unlocked (its own reports follow);
// another failure, or the lock still held elsewhere after kIndexLockWaitMs,
// gets the I/O error report and ends the run with the DOS error (33 for the
// lock held elsewhere).
void lockIndexFiles();

// The name a run writes the file path under: its temporary name during a
// full compile, path itself during an update.
std::string buildName(const std::string& path);

// After a full compile: renames the mail index and the area table from their
// temporary names to their own, QUILMAIL.DAT first. Returns false when
// QUILMAIL.DAT cannot be put in place (then nothing changed); a later
// failure gets the I/O error report.
bool putCompiledFilesInPlace();

#endif  // QUIL_COMPILER_INDEXLOCK_H_
