// The process: its exit code and what must happen on every way out.
//
// Every fatal path of both programs ends through exitProgram, so that the
// clean-ups registered here (the terminal put back in its old mode, open
// files closed) run on a normal end, on every exit code and on the
// termination signals alike.
#ifndef QUIL_PLATFORM_PROCESS_H_
#define QUIL_PLATFORM_PROCESS_H_

#include <csignal>

namespace platform {

using ExitCleanup = void (*)();

// Registers fn to run once when the program ends; clean-ups run in the
// reverse order of registration. Registering the same fn again is a no-op.
// A clean-up must be safe to run from a signal handler (see
// handleTerminationSignals).
void addExitCleanup(ExitCleanup fn);

// Runs the clean-ups and ends the process with code (the DOS errorlevel).
[[noreturn]] void exitProgram(int code);

// Makes SIGTERM, SIGHUP, SIGINT and SIGQUIT run the clean-ups and end the
// process with exitCode, and ignores SIGPIPE, so that a write to a pipe or
// socket whose reader has gone fails with an error instead of killing the
// program before its clean-ups (a terminal left in raw mode). Called once at
// start-up by each program. A crash (SIGSEGV, SIGBUS, SIGFPE, SIGILL,
// SIGABRT) runs the clean-ups too and then ends the process as it would
// have without them.
void handleTerminationSignals(int exitCode);

// Holds the termination signals on the calling thread for the life of the
// object, so that a step that must be whole (a file put in place, the index
// files renamed into place) is never cut off half-way by one: a signal that
// comes meanwhile takes effect when the object goes.
class TerminationSignalsHeld {
 public:
  TerminationSignalsHeld();
  ~TerminationSignalsHeld();
  TerminationSignalsHeld(const TerminationSignalsHeld&) = delete;
  TerminationSignalsHeld& operator=(const TerminationSignalsHeld&) = delete;

 private:
  sigset_t former_;
};

}  // namespace platform

#endif  // QUIL_PLATFORM_PROCESS_H_
