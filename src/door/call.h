// The door's per-call state: who is calling and how the call goes. One
// global instance of each, set up during start-up and read by the console,
// the search, the reader and the editor.
#ifndef QUIL_DOOR_CALL_H_
#define QUIL_DOOR_CALL_H_

#include <cstdint>
#include <string>

// The caller that the mail search looks for.
struct CallerRecord {
  uint32_t nameKey = 0;   // name key of the caller's name (common/namekey.h)
  uint8_t privilege = 0;  // the board's privilege level; 208 in a local search
};

extern bool editorMode;            // the door runs as stand-alone editor
extern CallerRecord callerRecord;  // set by identifyCaller, or the local search
extern std::string callerName;     // as shown and logged, at most 35 characters
extern bool ansiEnabled;           // colour and cursor sequences are sent
extern char ruleChar;              // repeated to draw separator lines
extern bool localOnly;             // no serial line: everything goes to the local screen
extern bool lockedOut;             // the caller was shown the lock-group text
extern bool scanBroadcast;         // the caller asked for the broadcast name's mail too
extern bool mailFound;             // the search found mail for the caller
extern uint8_t nodeNumber;         // the board's node of this call, 1 to 255; 0: none
extern bool callerAtConsole;       // the drop file says the caller is local (comm type 0)

// The longest callerName.
constexpr size_t kCallerNameLimit = 35;

// ruleChar for the ANSI setting: the code page 437 single horizontal line
// (0xC4) with ANSI, "_" without.
char ruleCharFor(bool ansi);

#endif  // QUIL_DOOR_CALL_H_
