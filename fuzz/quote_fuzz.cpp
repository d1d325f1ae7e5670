// Fuzzes quoting: a message text of any bytes, cut into its lines as the
// reader does, is reflowed into the quote file, which the editor's +
// command reads back and copies from with the caller's keys. The quote file
// holds exactly quoteFileText, every line ended by CR LF; the copied lines
// fit the editor's buffer; the caller gets no escape sequence of the text
// but colours and cursor moves.
//
// Input: two bytes giving the length of the message text, the text, then
// what the caller types at the + command (a hang-up follows it).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/msgfile.h"
#include "door/editor.h"
#include "door/quoting.h"
#include "harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text, keys;
  splitInput(data, size, &text, &keys);
  text = text.substr(0, text.find('\0'));

  DoorRun run;
  MessageRecord message;
  message.fromName = "Mary Jones";
  message.dateText = " 4 Apr 90  9:05:07";
  if (cutMessageLines(text, message) != 0) return 0;

  for (QuoteStyle style : {QuoteStyle::kInitials, QuoteStyle::kPlain}) {
    const std::string quote = quoteFileText(message, style);
    if (quote.size() < 2 || !quote.ends_with("\r\n")) finding("the quote text does not end with CR LF");
    for (size_t at = 0; at < quote.size();) {
      size_t end = quote.find("\r\n", at);
      if (end == std::string::npos || quote.find_first_of("\r\n", at) != end)
        finding("a quote line holds a line end");
      at = end + 2;
    }
  }
  const std::string quote = quoteFileText(message, QuoteStyle::kPlain);
  if (endsProgram([&] { writeQuoteFile(run.call, message); })) finding("the quote file was not written");
  if (run.read("QUILMAIL/QUILQUOT.CSA") != quote) finding("the quote file differs from its text");

  run.callerTypes(keys);
  int16_t openLine = int16_t(1 + keys.size() % kEditorLineCount);
  endsProgram([&] { quoteLines(run.call, run.call.editorLines, openLine); });
  if (openLine < 1 || openLine > kEditorLineCount) finding("the open line left the buffer");
  expectOnlyColoursAndMoves(run.rig.line.sent);
  for (const std::string& line : run.call.editorLines.lines) {
    if (line.size() > kEditorLineLength) finding("an editor line longer than 80 characters");
  }
  return 0;
}
