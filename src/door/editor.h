// QuilEd, the door's line editor: one call writes one message, a reply to a
// found message or, in editor mode, a message to the SysOp.
//
// The text lives in one fixed buffer of 100 numbered lines (EditorBuffer,
// door/callrecords.h). openLine is the line that text entry types into
// next: lines 1 to openLine - 1 are the finished text, the lines after it
// are no part of the text and may hold leftovers of earlier edits. Text
// entry takes at most 65 characters a line (a longer word wraps to the next
// line) and 99 lines; lines that come from quoting, insert or change can
// hold 80 characters.
#ifndef QUIL_DOOR_EDITOR_H_
#define QUIL_DOOR_EDITOR_H_

#include <cstddef>
#include <cstdint>

#include "common/msgfile.h"
#include "door/callrecords.h"
#include "door/foundlist.h"

class Console;
struct DoorCall;

constexpr size_t kWrapLength = 65;       // characters typed into one line before the wrap
constexpr int16_t kEntryLineLimit = 99;  // lines that text entry accepts

// Empties the buffer for a new message: clears the screen, empties all 100
// lines, openLine 1, entryStarted false.
void clearEditor(Console& console, EditorBuffer& buffer, int16_t& openLine, bool& entryStarted);

// The text-entry dialogue: the caller types lines from openLine on, with
// word wrap on the 65th character, until an empty line or the 99-line limit
// (which, once openLine is 100, shows "You've reached the end. (Max: 99
// Lines)" and changes nothing). The first entry after clearEditor clears the
// screen and shows the entry banner; a later one erases the menu bar.
void enterText(Console& console, EditorBuffer& buffer, int16_t& openLine, bool& entryStarted);

// The N command: asks whether to throw the text away; Y or Enter clears the
// editor and starts text entry anew, N changes nothing.
void restartMessage(Console& console, EditorBuffer& buffer, int16_t& openLine, bool& entryStarted);

// The whole editor dialogue for target, on the call's editorLines. When
// replying (the call's editorMode false)
// message is the message answered, loaded with its lines; the editor
// returns to the reader when the caller saves or quits. In editor mode
// message is the record the new message is built in, and the editor ends
// with the closing screen.
void runEditor(DoorCall& call, const FoundRecord& target, MessageRecord& message);

#endif  // QUIL_DOOR_EDITOR_H_
