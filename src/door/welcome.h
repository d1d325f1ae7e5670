// The welcome screen: the door's banner and searching text, the lock-group
// rule, the broadcast question and the wait text that stays on the screen
// while the mail search runs.
#ifndef QUIL_DOOR_WELCOME_H_
#define QUIL_DOOR_WELCOME_H_

#include <string>

struct DoorCall;

// The broadcast name as the question shows it: broadcastName cut to 25
// characters, every "_" a blank (capitaliseAfterBlanks gives its case on
// screen).
std::string broadcastDisplayName(const std::string& broadcastName);

// Shows the welcome screen on the call's open console for its callerRecord,
// with its settings. A caller whose privilege is at or below LOCK_GROUP_PRIV
// while LOCK_GROUP is on sees the lock-group text and waits for ENTER:
// lockedOut becomes true and nothing more is shown. Otherwise lockedOut
// becomes false, the broadcast question (with BROADCAST on) sets
// scanBroadcast, true for Y only, and the wait text ends the screen, the
// cursor left on it. Console failures end the program as getKey does.
void showWelcome(DoorCall& call);

#endif  // QUIL_DOOR_WELCOME_H_
