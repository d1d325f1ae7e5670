// The compiler's exit codes beyond 0 (a normal run, the usage text of a run
// without arguments) and the DOS error numbers of its I/O error report: a
// wrong mode or argument count ends with 1, a configuration that lacks a
// key the run needs with kExitConfigIncomplete (common/configfile.h, 110),
// and the stops that leave no usable
// mail index end with a code of their own, so that a batch file can tell a
// failed compile from a good one. They lie above the DOS and run-time error
// numbers (up to 106) and below the run-time's own stops (200 and up), of
// which the heap overflow is kept.
#ifndef QUIL_COMPILER_EXITCODES_H_
#define QUIL_COMPILER_EXITCODES_H_

enum : int {
  kExitUsage = 1,               // a wrong mode or number of arguments: the usage text
  kExitBadUserIndex = 120,      // "Error reading your USER.IDX, please reindex with OMan"
  kExitCannotCreateMail = 121,  // "Can't create : " QUILMAIL.DAT
  kExitCannotReadMail = 122,    // "Can't read : " QUILMAIL.DAT or QUILMAIL.IDX
  kExitContainerFatal = 123,    // a fatal error of the mail index files
  kExitFolderUnlisted = 124,    // a compile or an update met an area folder that cannot be listed
  kExitMessagesLeftOut = 125,   // message files numbered above 32767 were not indexed
  kExitNoAreas = 126,           // a full compile whose area lists gave no area: the old index stands
  kExitMessagesUnread = 127,    // message files that are there could not be read
  kExitHeapOverflow = 203,      // the run-time's heap overflow: no memory for the user key table
};

#endif  // QUIL_COMPILER_EXITCODES_H_
