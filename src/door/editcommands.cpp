/*
 * Carries out the menu commands that show or alter the text already typed. They share the line
 * buffer, counted from 1, and openLine, the line where typing goes on: the lines before it are
 * finished. Listing and changing leave openLine alone, while deleting and inserting shift the
 * lines and move it, so the caller must go on with the updated value. Text passes through a filter
 * on its way to the screen only; the buffer keeps it as typed.
 */
#include "door/editcommands.h"

#include "common/outputfilter.h"
#include "common/text.h"
#include "door/console.h"
#include "door/quoting.h"

namespace {

constexpr size_t kChangeAnswerLimit = 35;
constexpr int kListPauseEvery = 23;

// A question in white; the answer is echoed in cyan.
void ask(Console& console, std::string_view question) {
  console.write(console.colourCode(15, 0) + std::string(question) + console.colourCode(3, 0));
}

// Erases the menu bar and ends the line.
void leaveMenuBar(Console& console) { console.writeLine(barEraser()); }

}  // namespace

void listText(Console& console, const EditorBuffer& buffer, int16_t openLine) {
  console.clearScreen();
  console.writeLine("(List Message)");
  console.writeLine(std::string(kBarWidth, console.ruleChar));
  TextFilter filter;  // quoted lines are message text
  for (int16_t i = 1; i < openLine; ++i) {
    if (i % kListPauseEvery == 0) {
      console.write(console.bar(" Press <ENTER> to continue, or <Q> to quit reading. . ."));
      char key = console.promptKey("\rQ");
      console.write(barEraser());
      if (key == 'Q') return;
    }
    const std::string& line = buffer.line(i);
    console.writeLine(console.colourCode(15, 0) + numberField(i, 2) + console.colourCode(3, 0) + "> " +
                      (isQuotedLine(line) ? console.colourCode(15, 0) : std::string()) + filter.pass(line));
  }
}

void changeLine(Console& console, EditorBuffer& buffer, int16_t openLine) {
  const int16_t finished = int16_t(openLine - 1);
  // Returning before the menu bar is erased matters: with nothing finished, the question would
  // offer the range 1 to 0.
  if (finished < 1) return;  // no line to change
  leaveMenuBar(console);
  int16_t n = console.askNumber("Change Line (1 to " + std::to_string(finished) + ") ? : ", 1, 1, finished);
  console.writeLine();
  console.writeLine(console.colourCode(7, 0) + filterText(buffer.line(n)));
  console.writeLine();
  ask(console, "Change what ? : ");
  std::string what = console.readLine(kChangeAnswerLimit);
  ask(console, "Change to ?   : ");
  std::string to = console.readLine(kChangeAnswerLimit);
  // find would report an empty text at position 0, and the replacement would then be put in front
  // of the line; treating it as not found leaves the line unchanged. The search is case-sensitive.
  size_t at = what.empty() ? std::string::npos : buffer.line(n).find(what);
  if (at == std::string::npos) {
    console.writeLine(console.colourCode(15, 0) + "Can't find " + what + " in line : " + std::to_string(n) +
                      "." + console.colourCode(3, 0));
    return;
  }
  // The replacement is made on a copy because it can lengthen the line; setLine then applies the
  // buffer's length limit. An empty answer to the second question simply removes the text found.
  std::string changed = buffer.line(n);
  changed.replace(at, what.size(), to);
  buffer.setLine(n, changed);
  console.writeLine();
  console.writeLine(console.colourCode(14, 0) + numberField(n, 2) + console.colourCode(7, 0) + "> " +
                    filterText(buffer.line(n)));
  console.writeLine();
}

void deleteLine(Console& console, EditorBuffer& buffer, int16_t& openLine) {
  leaveMenuBar(console);
  int16_t n =
      console.askNumber("Delete Line (1 to " + std::to_string(openLine - 1) + ") ? : ", 1, 1, openLine);
  for (int16_t i = n; i < openLine; ++i) buffer.line(i) = buffer.line(int16_t(i + 1));
  if (openLine > 1) --openLine;
  console.writeLine();
}

void insertLine(Console& console, EditorBuffer& buffer, int16_t& openLine) {
  leaveMenuBar(console);
  int16_t n =
      console.askNumber("Insert above Line (1 to " + std::to_string(openLine - 1) + ") ? : ", 1, 1, openLine);
  for (int16_t i = openLine; i > n; --i) buffer.line(i) = buffer.line(int16_t(i - 1));
  if (openLine < kEditorLineCount) ++openLine;
  console.writeLine();
  ask(console, "New Line : ");
  buffer.setLine(n, console.readLine(kEditorLineLength));
  console.writeLine();
}

void showEditorHelp(Console& console) {
  // Between braces: the text in white; the rest is in cyan.
  static constexpr std::string_view kHelp[] = {
      " <{C}>ont.  : or <{ENTER}> : Continue with your text.",
      " <{L}>ist   : List your message.",
      " <{+}>Quote : Quote the the original message.",
      " <{E}>dit   : Make changes to a line.",
      " <{D}>elete : Delete a line.",
      " <{I}>nsert : Insert a line.",
      " <{N}>ew    : Throw message away and begin a new one.",
      " <{Q}>uit   : Quit QuilEd and go back to the QuilMail menu.",
      " <{S}>ave   : Save your message.",
      " <{H}>elp   : or <{?}> : This is it.",
  };
  const std::string white = console.colourCode(15, 0);
  const std::string cyan = console.colourCode(3, 0);
  std::string text = cyan + "\r\n\r\n" + " " + console.colourCode(14, 0) + "QuilEd Help" + cyan + "\r\n\r\n";
  for (std::string_view line : kHelp) {
    // A brace is replaced by a colour code and takes no column: "<{C}>ont." shows as "<C>ont."
    // with a white C. Help text can therefore hold no brace of its own.
    for (char c : line) {
      if (c == '{') {
        text += white;
      } else if (c == '}') {
        text += cyan;
      } else {
        text += c;
      }
    }
    text += "\r\n";
  }
  text += "\r\n";
  console.write(text);
}
