// The full compile (mode C): after the area table has been rebuilt and the
// board's user keys read, creates QUILMAIL.DAT and QUILMAIL.IDX anew and
// indexes every message of every area that has not been received and is
// addressed to a known user or to the broadcast name. A JAM area's messages
// are those numbered below the mark its record took when the table was
// built (compiler/jamscan.h).
#ifndef QUIL_COMPILER_COMPILE_H_
#define QUIL_COMPILER_COMPILE_H_

#include <cstddef>

#include "compiler/areas.h"
#include "compiler/areascan.h"

struct CompilerRun;

// Scans every area of QUILAREA.DAT in file order, each folder's *.msg files
// in directory order, for the board and the users of run, and ends with both
// mail files closed. The folders are not listed again: listings holds what
// the build of the table found (each area's listing is released once the area
// is scanned; a table of other records than listings has is listed afresh).
// The headers are read on scanThreadCount() threads. Files numbered beyond
// what the index holds (fitsMailIndex) are left out, and each area that has
// them is named after its "Compiling Area : " line (reportMessagesLeftOut); a
// file that is there but cannot be read is named (reportUnreadableMessage).
// Returns how many were left out and unread in all. At the end the three
// files are put in place together (common/indexjournal.h). A table that
// cannot be read gets the I/O error report. Before any area is compiled, a
// QUILMAIL.DAT, QUILMAIL.IDX or QUILAREA.DAT that cannot be put in place (a
// folder or a file that may not be written of that name) or a QUILMAIL.DAT
// that cannot be created gives "Can't create : " with its path and exit code
// kExitCannotCreateMail; container failures take the container's fatal path.
// The temporary files are erased on every such way out.
ScanOutcome compileAll(CompilerRun& run, AreaListings& listings);

#endif  // QUIL_COMPILER_COMPILE_H_
