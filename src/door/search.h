// The mail search: the caller's mail, and the broadcast name's when the
// caller asked for it, looked up in the mail index that quilcomp built,
// checked against each message file and written to the found list
// QUILFND.DAT for the outcome dialogue and the reader.
//
// The index is trusted only to point: a message is listed when its file
// can still be read and its header says it is for the name searched (and,
// for the caller's own run, not yet received), so mail that was received,
// deleted or re-addressed since the compile is never listed.
#ifndef QUIL_DOOR_SEARCH_H_
#define QUIL_DOOR_SEARCH_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/areatable.h"
#include "common/messagebase.h"
#include "common/runcontext.h"
#include "platform/dosfile.h"

struct DoorCall;
struct DoorSettings;

// The door's exit code after a fatal error of the index files (the same as
// quilcomp's).
constexpr int kIndexFatalExit = 123;

// Reads the first count records of the area table open as file into
// areas. Fails with the DOS error of the read (areas then unchanged).
platform::FileResult readAreaRecords(platform::DosFile& file, size_t count,
                                     std::vector<AreaTableRecord>& areas);

// Names in a "!" log line (with logging on) a message file whose header
// read ended with code: "Can't read : " path ", error " code. Nothing for 0
// and for a file gone (2, 3): a message deleted since the compile is no
// fault.
void logUnreadableMessage(RunContext& run, const DoorSettings& settings, std::string_view path, int code);

// Searches the mail of the call's callerRecord with its settings and
// scanBroadcast, writes QUILFND.DAT anew and sets the call's mailFound. First the caller's own run (unread
// messages to the caller's name key; the area's privilege only with
// CHECK_PRIV_ALWAYS), then with scanBroadcast the broadcast name's run
// (received or not, the area's privilege always), each in index order.
// Message files that are missing, unreadable, short or addressed to another
// name are skipped; one that is there but cannot be read is named in the log
// (logUnreadableMessage). The list holds at most kFoundListLimit
// messages; a search that found as many or more writes a "!" log line with
// the number found.
//
// Failures: QUILAREA.DAT that cannot be opened or QUILFND.DAT that cannot be
// created: reportFileError with its path. The index files are opened for
// reading only; one that is missing: "Can't find <path> Please Compile with
// QUILCOMP." on a cleared screen, a note to the sysop and exit code 1; one
// that exists but cannot be opened (no permission): reportFileError with its
// path ("File Access Denied : "). The same "Can't find" ends a set of files that are not of
// one compile (a file that is no whole number of records, an index entry
// under another key than its record's, a record naming an area beyond
// QUILAREA.DAT), with the path of the file found wanting. A failed read of
// the area table or write of the found list: runtimeError with the DOS
// error. A damaged index ends the program through the container's fatal
// path, whose hook closes the mail files without writing into them, with
// exit code kIndexFatalExit. What a
// run of quilcomp that was cut off left is recovered first
// (common/indexjournal.h).
void searchMail(DoorCall& call);

#endif  // QUIL_DOOR_SEARCH_H_
