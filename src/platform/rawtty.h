// Raw mode for the terminals the door reads from (the local keyboard and a
// tty line), put back on every way out of the program.
#ifndef QUIL_PLATFORM_RAWTTY_H_
#define QUIL_PLATFORM_RAWTTY_H_

namespace platform {

// Puts the terminal fd in raw mode: no echo, no line editing, no signal or
// flow-control characters, no input translation, one byte at a time, and no
// output processing (the door sends its own CR LF). The old settings come
// back through an exit clean-up (a normal end, every exit code, the
// termination signals of handleTerminationSignals). Returns false when fd is
// not a terminal.
bool makeRaw(int fd);

}  // namespace platform

#endif  // QUIL_PLATFORM_RAWTTY_H_
