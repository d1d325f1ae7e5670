// The status word: one signed 16-bit word through which the door's console
// hands a code on to the step that shows or acts on it (console codes 190 to
// 195, and the DOS and message-file codes a later key prompt must still
// see). A code is stored only while the word is 0. File and message
// functions return their outcome and leave the word alone. It is constinit,
// so no thread-local initialiser stands between a use and the word.
#ifndef QUIL_COMMON_STATUS_H_
#define QUIL_COMMON_STATUS_H_

#include <cstdint>

extern constinit thread_local int16_t consoleStatus;

// Returns the status word and sets it to 0.
int16_t takeStatus();
// Stores code when the word is 0.
void setStatus(int16_t code);

#endif  // QUIL_COMMON_STATUS_H_
