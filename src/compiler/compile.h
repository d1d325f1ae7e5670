// The full compile (mode C): after the area table has been rebuilt and the
// board's user keys read, creates QUILMAIL.DAT and QUILMAIL.IDX anew and
// indexes every message of every area that has not been received and is
// addressed to a known user or to the broadcast name.
#ifndef QUIL_COMPILER_COMPILE_H_
#define QUIL_COMPILER_COMPILE_H_

#include <cstdint>
#include <string_view>

#include "common/msgfile.h"

// Scans every area of QUILAREA.DAT in file order, each folder's *.msg files
// in directory order, and ends with both mail files closed. A table that
// cannot be read gets the I/O error report; a QUILMAIL.DAT that cannot be
// created gives "Can't create : " and exit code kExitCannotCreateMail;
// container failures take the container's fatal path.
void compileAll();

// Whether the full compile indexes a message with header msg and name key
// key: not received, and to a known user or to the broadcast name.
bool compileIndexes(const MessageRecord& msg, uint32_t key);

#endif  // QUIL_COMPILER_COMPILE_H_
