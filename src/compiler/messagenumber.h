// The message numbers of the compile: the number of a message file's name
// (by the number conversion of common/number.h), and the numbers the mail
// index can hold.
#ifndef QUIL_COMPILER_MESSAGENUMBER_H_
#define QUIL_COMPILER_MESSAGENUMBER_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "common/number.h"

struct CompilerRun;

// The message number of a file name: the part before the first "." converted
// by convertNumber; a name that is no number gives 0.
int32_t messageNumberOf(std::string_view fileName);

// Whether the mail index can record number: its field is a signed 16-bit
// word (as the door reads it), so 32768.MSG and above would be recorded as
// other files' numbers and are never indexed.
bool fitsMailIndex(int32_t number);

// Names on the screen and, with logging on, in a "!" log line an area whose
// count message files are numbered beyond what the index holds.
void reportMessagesLeftOut(const CompilerRun& run, const std::string& displayName, size_t count);

#endif  // QUIL_COMPILER_MESSAGENUMBER_H_
