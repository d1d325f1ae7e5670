// The board's logon on a telnet connection, before the door runs: the
// caller's name, unless the board serves one fixed name, and the password
// of a user who has one. What the caller types is taken as untrusted: a
// name that is no caller name is refused and asked again, and the whole
// logon has a time limit, so that a silent caller frees the node.
#ifndef QUIL_BOARD_LOGON_H_
#define QUIL_BOARD_LOGON_H_

#include <cstdint>
#include <string>
#include <vector>

#include "board/passwords.h"

// How long a caller has for the whole logon unless the board says other.
constexpr int32_t kLogonTimeoutSeconds = 60;
// How many names, and how many passwords, a caller may try.
constexpr int kLogonTries = 3;

// What a logon asks of the board around each password check, so that the
// board can space the guesses of one address and bound the checks at once.
class PasswordGate {
 public:
  virtual ~PasswordGate() = default;
  // Waits up to timeoutMs for the turn of this call's check; false when
  // the time ran out or the board has gone.
  virtual bool waitTurn(int32_t timeoutMs) = 0;
  // Says how the check came out.
  virtual void checked(bool fits) = 0;
};

struct LogonRequest {
  int connection = -1;
  std::string from;       // the caller's address, as serve's lines name it
  std::string fixedName;  // empty: the caller types a name
  const std::vector<PasswordEntry>* passwords = nullptr;
  int32_t timeoutMs = kLogonTimeoutSeconds * 1000;
  PasswordGate* gate = nullptr;  // none: every check at once
  bool utf8 = false;             // the client types UTF-8, taken into code page 437
};

// Runs the logon dialogue. true with name set (a caller name) when the
// caller may go on to the door; false when the call ends: the caller hung
// up, typed no name, gave no caller name or no fitting password in three
// tries, or the time ran out (waiting for a check's turn too). The caller is
// told why before the call ends; three wrong passwords are also named on
// standard output.
bool logOnCaller(const LogonRequest& request, std::string& name);

#endif  // QUIL_BOARD_LOGON_H_
