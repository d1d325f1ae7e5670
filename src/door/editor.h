// QuilEd, the door's line editor: one call writes one message, a reply to a
// found message or, in editor mode, a message to the SysOp.
#ifndef QUIL_DOOR_EDITOR_H_
#define QUIL_DOOR_EDITOR_H_

#include "common/msgfile.h"
#include "door/foundlist.h"

// The whole editor dialogue for target. When replying (editorMode false)
// message is the message answered, loaded with its lines; the editor
// returns to the reader when the caller saves or quits. In editor mode
// message is the record the new message is built in, and the editor ends
// with the closing screen.
void runEditor(const FoundRecord& target, MessageRecord& message);

#endif  // QUIL_DOOR_EDITOR_H_
