// The editor's tests: the console on fakes with ANSI on and the line open,
// a temporary drive C for the quote file, the logs and the message areas,
// and the colour sequences that the editor's screens use.
#ifndef QUIL_TESTS_SUPPORT_EDITOR_RIG_H_
#define QUIL_TESTS_SUPPORT_EDITOR_RIG_H_

#include <string>
#include <string_view>

#include "support/fake_console.h"
#include "support/tempdir.h"

namespace colours {
inline const std::string kInverse = "\x1b[0;47;30m";  // 0 on 7
inline const std::string kNormal = "\x1b[0;40;37m";   // 7 on 0
inline const std::string kYellow = "\x1b[0;40;1;33m"; // 14 on 0
inline const std::string kWhite = "\x1b[0;40;1;37m";  // 15 on 0
inline const std::string kCyan = "\x1b[0;40;36m";     // 3 on 0
}  // namespace colours

// The screen sequences the editor writes.
inline const std::string kClear = "\x1b[2J\r\n\x1b[1;1f";
inline const std::string kBarEraser = std::string(79, ' ') + "\r";

// The line prompt of text entry for line n with its content.
std::string entryPrompt(int n, std::string_view content = {});

// The editor on fakes. Drive C is dir; the call's settings are the
// defaults with the quote file C:\QUILQUOT.CSA; the caller is
// "Jan de Vries"; not in editor mode. The caller's keys are typed with type().
class EditorRig {
 public:
  EditorRig();

  void type(std::string_view keys) { console.line.type(keys); }
  // What the door sent to the caller since the last call.
  std::string sent();

  ConsoleRig console;
  DoorCall& call = console.call;
  TempDir dir;

 private:
  size_t seen_ = 0;
};

#endif  // QUIL_TESTS_SUPPORT_EDITOR_RIG_H_
