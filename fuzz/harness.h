// What the fuzz targets share: a way back to the harness from every end of
// the program, and the door's dialogues on the fake console of tests/support
// (a scripted caller, a clock that moves only when the door waits, so a
// time-out costs nothing) with a scratch folder in memory as drive C.
#ifndef QUIL_FUZZ_HARNESS_H_
#define QUIL_FUZZ_HARNESS_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "support/fake_console.h"

// One run of a door target. Construction installs the file system in memory
// (the host's comes back at destruction), empties the scratch folder, makes
// it drive C with C:\MAIL and C:\QUILMAIL, makes a fresh call (caller
// "John Smith", ANSI on, not in editor mode) with its settings naming files
// in C:\QUILMAIL, and opens the console on the fake line.
class DoorRun {
 public:
  DoorRun();
  ~DoorRun();
  DoorRun(const DoorRun&) = delete;
  DoorRun& operator=(const DoorRun&) = delete;

  // Writes bytes as the file name of the scratch folder ("MAIL/1.MSG").
  void write(std::string_view name, std::string_view bytes) const;
  std::string read(std::string_view name) const;

  // Writes list as QUILMAIL/QUILFND.DAT and opens it as the call's found
  // list, with the area folder C:\MAIL, as the search leaves it.
  void foundList(std::string_view list);

  // The caller's bytes, followed by a hang-up once they are all read.
  void callerTypes(std::string_view bytes);

  // Puts other, a run beside the call (a compile), on the scratch folder's
  // file system with its drive C, as the call's own run is.
  void shareScratch(RunContext& other) const;

  ConsoleRig rig;
  DoorCall& call = rig.call;
};

// Runs body; true when the program ended (platform::endRun: a time-out, a
// lost carrier, the run-time's stop, a fatal error), false when body
// returned.
bool endsProgram(const std::function<void()>& body);

// Splits data at the length its first two bytes give (little-endian, cut to
// what follows them): *first gets those bytes, *rest what comes after.
void splitInput(const uint8_t* data, size_t size, std::string_view* first, std::string_view* rest);

// A finding unless the bytes sent to the caller hold no escape sequence but
// the colours, cursor moves and edits ESC [ digits and ";" with a final A,
// B, C, D, E, F, G, H, f, d, J, K, @, P, X, L, M, S, T or m, ESC [ s and
// ESC [ u, ESC 7 and ESC 8, and no control character but the door's own
// CR, LF, tab, BS and BEL and the glyph bytes of art (1 to 4, 6, 16 to 23,
// 25, 28 to 31, 127): what no text from a file may add to.
void expectOnlyColoursAndMoves(std::string_view sent);

// Stops the fuzzer with a finding: what broke, on standard error.
[[noreturn]] void finding(std::string_view what);

#endif  // QUIL_FUZZ_HARNESS_H_
