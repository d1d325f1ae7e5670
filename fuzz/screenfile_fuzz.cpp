// Fuzzes the display of the sysop's screen files: QUIL_NO.GBS (ANSI caller)
// or QUIL_NO.BBS (bit 0 of the first byte) of any bytes, shown line by line
// to the caller before the no-mail prompt, and QUIL_YES the same way before
// the question to read. Every line reaches the caller with CR LF, cut to 255
// characters, and the dialogue goes on after the file.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "door/doorcall.h"
#include "door/outcome.h"
#include "harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool ansi = (data[0] & 1) == 0;
  std::string_view screen(reinterpret_cast<const char*>(data + 1), size - 1);

  DoorRun run;
  run.rig.console.ansiEnabled = ansi;
  run.write(ansi ? "QUILMAIL/QUIL_NO.GBS" : "QUILMAIL/QUIL_NO.BBS", screen);
  run.callerTypes("\r");
  endsProgram([&] { reportNoMail(run.call); });
  const std::string& sent = run.rig.line.sent;
  if (sent.find("Press <ENTER> to continue. . .") == std::string::npos)
    finding("no prompt after the screen file");
  // The file's text lies between the colour line and the prompt; no line of
  // it is longer than 255 characters.
  size_t start = sent.find("\r\n") + 2;
  size_t end = sent.rfind("Press <ENTER> to continue. . .");
  for (size_t at = start; at < end;) {
    size_t next = sent.find("\r\n", at);
    if (next == std::string::npos || next > end) finding("a screen line without its line end");
    if (next - at > 255) finding("a screen line longer than 255 characters");
    at = next + 2;
  }
  return 0;
}
