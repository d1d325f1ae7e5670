// The incremental update (modes U and O): adds to the existing mail index
// the messages that arrived in each area since the last run, from the stored
// next message file up to the area's current one, and stores the new next
// file. In mode U with the tosser log in use, an echo area is updated only
// when the log names its tag. A JAM area is updated from its stored mark:
// the numbers the base gained since, or the whole base when it was
// renumbered (its next number below the mark).
#ifndef QUIL_COMPILER_UPDATE_H_
#define QUIL_COMPILER_UPDATE_H_

#include <cstddef>

#include "compiler/areascan.h"

struct CompilerRun;

// The whole update of run's index. An area whose folder cannot be listed
// keeps its stored next file and is named (reportUnlistedFolder). New files
// numbered beyond what the index holds (fitsMailIndex) are left out, and each
// area that has them is named after its "Updating Area : " line
// (reportMessagesLeftOut). A new file that is there but cannot be read is
// named (reportUnreadableMessage); its area's mark stays before it. Of two
// new files of one number the one the door opens is indexed and the other
// named (reportTwoFiles). Returns what was left out, unread and unlisted. A
// table that cannot be read gets the I/O error report; mail files that cannot
// be opened give "Can't read : " and exit code kExitCannotReadMail; container
// failures take the container's fatal path.
ScanOutcome updateAll(CompilerRun& run);

#endif  // QUIL_COMPILER_UPDATE_H_
