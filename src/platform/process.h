// The process: its exit code and what must happen on every way out.
//
// A fatal outcome below a program's run function calls endRun, which
// unwinds to the run function (runToEnd); only the program's main ends the
// process, through exitProgram, so that the clean-ups registered here (the
// terminal put back in its old mode, open files closed) run on a normal end,
// on every exit code and on the termination signals alike. Tests and fuzz
// targets run a program's steps in process and meet its stops as results.
#ifndef QUIL_PLATFORM_PROCESS_H_
#define QUIL_PLATFORM_PROCESS_H_

#include <csignal>
#include <functional>

namespace platform {

// What endRun throws: the exit code that the program ends with. Nothing
// below a run function catches it.
struct RunEnded {
  int exitCode;
};

// Ends the run with exitCode: unwinds to the innermost runToEnd.
[[noreturn]] void endRun(int exitCode);

// Runs run and returns its exit code, or the code of the endRun that ended
// it early.
int runToEnd(const std::function<int()>& run);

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

// Holds SIGTERM, SIGHUP, SIGINT and SIGQUIT for the life of the object:
// one that arrives meanwhile waits, and ends the program (through
// handleTerminationSignals) as soon as the last holder is destroyed. For a
// step that must be done whole or not at all. Holders nest.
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
