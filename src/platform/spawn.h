// Starting another program: quilboard plays the board's part at logon and
// runs the door on the caller's connection.
#ifndef QUIL_PLATFORM_SPAWN_H_
#define QUIL_PLATFORM_SPAWN_H_

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace platform {

// The host folder of the running program's executable; empty when unknown.
std::string executableFolder();

// Starts a child process that runs body and ends with body's result (the
// child never returns from here). Returns the child's id, or -1 when no
// process could be started.
int startChild(const std::function<int()>& body);

// In a child: replaces the process with program, run with args in the host
// folder folder, the variables env (name, value) set and the descriptor
// keepFd (-1: none) left open. Returns only when that failed.
void execProgram(const std::string& program, const std::vector<std::string>& args, const std::string& folder,
                 const std::vector<std::pair<std::string, std::string>>& env, int keepFd);

// In a child: points standard input and output at /dev/null, so that a
// program started for one of many callers neither reads the keyboard nor
// writes to the screen of the terminal it was started from.
void detachStandardStreams();

// A descriptor that becomes readable whenever a child process ends
// (SIGCHLD), so that a loop that waits for input also wakes for the end of
// a child; drainChildEnded empties it before reapChild is called. Made once.
int childEndedWakeFd();
void drainChildEnded();

// A byte channel between this process and a child: a connected pair of
// sockets, both closed on exec. Returns 0 or the host's errno.
int openChildChannel(int& parentEnd, int& childEnd);
// Sends one byte; false when the other end has gone.
bool sendByte(int fd, uint8_t byte);
// Receives one byte within timeoutMs (-1: without end): the byte, -1 when
// the other end has gone, -2 when the time ran out.
int receiveByte(int fd, int32_t timeoutMs);

// A child's end from its wait status: the exit code, 128 plus the signal
// number for a signal, -1 when execProgram failed (the child's 127).
int exitCodeOf(int status);

// A child that has ended: with block the next one to end (waiting for it),
// else one that has ended already. Returns its id and sets code
// (exitCodeOf); 0 when none has ended (without block) or no child is left.
int reapChild(bool block, int& code);

}  // namespace platform

#endif  // QUIL_PLATFORM_SPAWN_H_
