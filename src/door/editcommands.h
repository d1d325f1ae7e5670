// The commands of the QuilEd menu that work on the text: list, change,
// delete, insert, and the help screen. Each takes the editor text and
// openLine (editor.h) and leaves the cursor where the menu bar is
// drawn next. N in the questions is openLine - 1, the number of finished
// lines. Questions are written in white and answered in cyan; a line-number
// answer outside its range asks again.
#ifndef QUIL_DOOR_EDITCOMMANDS_H_
#define QUIL_DOOR_EDITCOMMANDS_H_

#include <cstdint>

#include "door/callrecords.h"

class Console;

// The finished lines under the title "(List Message)", pausing before every
// 23rd line (Enter goes on, Q ends the listing); quoted lines (a ">" in
// columns 1 to 6) in white, others in cyan.
void listText(Console& console, const EditorBuffer& buffer, int16_t openLine);

// Asks for a finished line, a text to find in it and its replacement, and
// replaces the first occurrence (the line keeps at most 80 characters), or
// says "Can't find ...". Without finished lines it returns at once.
void changeLine(Console& console, EditorBuffer& buffer, int16_t openLine);

// Asks for a line from 1 to openLine and removes it; the lines below move
// up and openLine drops by one (never below 1).
void deleteLine(Console& console, EditorBuffer& buffer, int16_t& openLine);

// Asks for a line from 1 to openLine and a new line of at most 80
// characters (no wrap) to put above it; the lines from it on move down, and
// openLine grows by one (never above 100).
void insertLine(Console& console, EditorBuffer& buffer, int16_t& openLine);

// The help lines below the menu bar; waits for no key.
void showEditorHelp(Console& console);

#endif  // QUIL_DOOR_EDITCOMMANDS_H_
