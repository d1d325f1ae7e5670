// Starting another program: quilboard plays the board's part at logon and
// runs the door on the caller's connection.
#ifndef QUIL_PLATFORM_SPAWN_H_
#define QUIL_PLATFORM_SPAWN_H_

#include <string>
#include <vector>

namespace platform {

// The host folder of the running program's executable; empty when unknown.
std::string executableFolder();

// Runs program with args in the host folder folder, with the environment
// variable envName set to envValue and the descriptor keepFd (-1: none)
// left open in it, and waits for it to end. Returns its exit code, 128 plus
// the signal number when a signal ended it, or -1 when it could not start.
int runProgram(const std::string& program, const std::vector<std::string>& args, const std::string& folder,
               const std::string& envName, const std::string& envValue, int keepFd);

}  // namespace platform

#endif  // QUIL_PLATFORM_SPAWN_H_
