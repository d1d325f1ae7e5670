// Terminal modes: raw mode for the terminals the door reads from (the local
// keyboard and a tty line) and a line typed without echo; the old settings
// are put back on every way out of the program.
#ifndef QUIL_PLATFORM_RAWTTY_H_
#define QUIL_PLATFORM_RAWTTY_H_

#include <cstddef>
#include <string>

namespace platform {

// Puts the terminal fd in raw mode: no echo, no line editing, no signal or
// flow-control characters, no input translation, one byte at a time, and no
// output processing (the door sends its own CR LF). The old settings come
// back through an exit clean-up (a normal end, every exit code, the
// termination signals of handleTerminationSignals). Returns false when fd is
// not a terminal.
bool makeRaw(int fd);

// Reads one line from standard input up to LF (not kept, nor a CR before
// it): from a terminal with the echo off (prompt written on standard error
// first, the settings put back after the line), else as it comes, such as
// one line of a pipe. Keeps at most limit bytes; tooLong tells that the
// line had more. false when the input ends before any byte of a line or
// cannot be read.
bool readHiddenLine(const char* prompt, size_t limit, std::string& line, bool& tooLong);

}  // namespace platform

#endif  // QUIL_PLATFORM_RAWTTY_H_
