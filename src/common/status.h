// The status word: one signed 16-bit word through which the console, file
// and message functions of both programs leave their first failure code for
// their caller (DOS and run-time file errors 2 to 106, console codes 190 to
// 195, message-file codes 210 to 212). A code is stored only while the word
// is 0; the caller takes it right after the operation whose outcome matters.
// Each thread has a word of its own: the compiler's header readers read
// message files beside the main thread, each taking its own outcomes.
#ifndef QUIL_COMMON_STATUS_H_
#define QUIL_COMMON_STATUS_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

extern thread_local constinit int16_t consoleStatus;

// Returns the status word and sets it to 0.
int16_t takeStatus();
// Takes the pending I/O error into the word (when that error is not 0 and
// the word is 0), then returns the word and sets it to 0.
int16_t takeIoStatus();
// Takes the pending I/O error into the word the same way, without returning
// or clearing the word.
void noteIoResult();
// Stores code when the word is 0.
void setStatus(int16_t code);

// Reads the first record (size bytes) of the file at path into bytes, as the
// board's files are read: open, read one record, close, each outcome noted
// in the status word (2 for a missing file, 100 for a short one). bytes keeps
// what it held where nothing was read.
void readFirstRecord(std::string_view path, uint8_t* bytes, size_t size);

#endif  // QUIL_COMMON_STATUS_H_
