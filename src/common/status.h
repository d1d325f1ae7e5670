// The status word: one signed 16-bit word through which the door's console
// hands a code on to the step that shows or acts on it (console codes 190 to
// 195, and the DOS and message-file codes a later key prompt must still
// see). A code is stored only while the word is 0. File and message
// functions return their outcome and leave the word alone. It is constinit,
// so no thread-local initialiser stands between a use and the word.
#ifndef QUIL_COMMON_STATUS_H_
#define QUIL_COMMON_STATUS_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

extern constinit thread_local int16_t consoleStatus;

// Returns the status word and sets it to 0.
int16_t takeStatus();
// Stores code when the word is 0.
void setStatus(int16_t code);

// Reads the first record (size bytes) of the file at path into bytes, as the
// board's files are read: open, read one record, close. Returns 0 or the
// first DOS error (2 for a missing file, 100 for a short one). bytes keeps
// what it held where nothing was read.
[[nodiscard]] int readFirstRecord(std::string_view path, uint8_t* bytes, size_t size);

#endif  // QUIL_COMMON_STATUS_H_
