// The door's per-call state: who is calling, how the call goes, and the
// records and buffers that the call's steps share. The run makes one
// DoorCall on its RunContext beside its Console and hands it to every step;
// a test makes its own.
#ifndef QUIL_DOOR_DOORCALL_H_
#define QUIL_DOOR_DOORCALL_H_

#include <cstdint>
#include <string>

#include "common/charset.h"
#include "common/mailindex.h"
#include "common/msgfile.h"
#include "common/runcontext.h"
#include "door/callrecords.h"
#include "door/console.h"
#include "door/foundlist.h"
#include "door/settings.h"
#include "platform/filelock.h"

// The caller that the mail search looks for.
struct CallerRecord {
  uint32_t nameKey = 0;   // name key of the caller's name (common/namekey.h)
  uint8_t privilege = 0;  // the board's privilege level; 208 in a local search
};

// The longest callerName.
constexpr size_t kCallerNameLimit = 35;

struct DoorCall {
  DoorCall(RunContext& run, Console& console) : run(run), console(console) {}
  DoorCall(const DoorCall&) = delete;
  DoorCall& operator=(const DoorCall&) = delete;

  RunContext& run;        // the run's disk, clock, screen, report and index container
  Console& console;       // the caller's console (ANSI, rule character, local-only)
  DoorSettings settings;  // the configuration (readConfig)

  bool editorMode = false;       // the door runs as stand-alone editor
  CallerRecord callerRecord;     // set by identifyCaller, or the local search
  std::string callerName;        // as shown and logged, at most 35 characters
  bool lockedOut = false;        // the caller was shown the lock-group text
  bool scanBroadcast = false;    // the caller asked for the broadcast name's mail too
  bool mailFound = false;        // the search found mail for the caller
  uint8_t nodeNumber = 0;        // the board's node of this call, 1 to 255; 0: none
  bool autoNode = false;         // QUILMAIL_NODE auto: holdNodeFiles takes the lowest free node
  platform::FileLock nodeLock;   // the node's found list, held for the call (holdNodeFiles)

  // The header that the caller typed in editor mode.
  std::string newSubject;  // at most kNewSubjectLimit characters
  bool newPrivate = false;

  EditorBuffer editorLines;  // the text QuilEd writes
  QuoteBuffer quoteBuffer;   // the quote file's lines, refilled by every + command
  platform::FileIdentity quoteFileWritten;  // the quote file of this reply, the one + reads back
  // The message on hand: the one read or answered, or in editor mode the
  // one being written.
  MessageRecord messageRecord;
  // The charset of the message answered, taken before its kludges go.
  Charset answeredCharset;
  FoundList foundList;          // QUILFND.DAT as the search wrote it, open to the end of the call
  FoundListCursor foundCursor;  // the reader's place in the found list
  MailIndex mailIndex;          // QUILMAIL.DAT and QUILMAIL.IDX, open while the search runs
};

#endif  // QUIL_DOOR_DOORCALL_H_
