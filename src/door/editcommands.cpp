#include "door/editcommands.h"

#include "common/outputfilter.h"
#include "common/text.h"
#include "door/call.h"
#include "door/console.h"
#include "door/quoting.h"

namespace {

constexpr size_t kChangeAnswerLimit = 35;
constexpr int kListPauseEvery = 23;

// A question in white; the answer is echoed in cyan.
void ask(std::string_view question) {
  consoleWrite(colourCode(15, 0) + std::string(question) + colourCode(3, 0));
}

// Erases the menu bar and ends the line.
void leaveMenuBar() { consoleLine(barEraser()); }

}  // namespace

std::string barEraser() { return std::string(kBarWidth, ' ') + "\r"; }

std::string numberField(int n, size_t width) {
  std::string digits = std::to_string(n);
  return digits.size() >= width ? digits : std::string(width - digits.size(), ' ') + digits;
}

void listText(const EditorBuffer& buffer, int16_t openLine) {
  clearScreen();
  consoleLine("(List Message)");
  consoleLine(std::string(kBarWidth, ruleChar));
  TextFilter filter;  // quoted lines are message text
  for (int16_t i = 1; i < openLine; ++i) {
    if (i % kListPauseEvery == 0) {
      consoleWrite(bar(" Press <ENTER> to continue, or <Q> to quit reading. . ."));
      char key = promptKey("\rQ");
      consoleWrite(barEraser());
      if (key == 'Q') return;
    }
    const std::string& line = buffer.line(i);
    consoleLine(colourCode(15, 0) + numberField(i, 2) + colourCode(3, 0) + "> " +
                (isQuotedLine(line) ? colourCode(15, 0) : std::string()) + filter.pass(line));
  }
}

void changeLine(EditorBuffer& buffer, int16_t openLine) {
  const int16_t finished = int16_t(openLine - 1);
  if (finished < 1) return;  // no line to change
  leaveMenuBar();
  int16_t n = askNumber("Change Line (1 to " + std::to_string(finished) + ") ? : ", 1, 1, finished);
  consoleLine();
  consoleLine(colourCode(7, 0) + filterText(buffer.line(n)));
  consoleLine();
  ask("Change what ? : ");
  std::string what = readLine(kChangeAnswerLimit);
  ask("Change to ?   : ");
  std::string to = readLine(kChangeAnswerLimit);
  size_t at = what.empty() ? std::string::npos : buffer.line(n).find(what);
  if (at == std::string::npos) {
    consoleLine(colourCode(15, 0) + "Can't find " + what + " in line : " + std::to_string(n) + "." +
                colourCode(3, 0));
    return;
  }
  std::string changed = buffer.line(n);
  changed.replace(at, what.size(), to);
  buffer.setLine(n, changed);
  consoleLine();
  consoleLine(colourCode(14, 0) + numberField(n, 2) + colourCode(7, 0) + "> " + filterText(buffer.line(n)));
  consoleLine();
}

void deleteLine(EditorBuffer& buffer, int16_t& openLine) {
  leaveMenuBar();
  int16_t n = askNumber("Delete Line (1 to " + std::to_string(openLine - 1) + ") ? : ", 1, 1, openLine);
  for (int16_t i = n; i < openLine; ++i) buffer.line(i) = buffer.line(int16_t(i + 1));
  if (openLine > 1) --openLine;
  consoleLine();
}

void insertLine(EditorBuffer& buffer, int16_t& openLine) {
  leaveMenuBar();
  int16_t n = askNumber("Insert above Line (1 to " + std::to_string(openLine - 1) + ") ? : ", 1, 1, openLine);
  for (int16_t i = openLine; i > n; --i) buffer.line(i) = buffer.line(int16_t(i - 1));
  if (openLine < kEditorLineCount) ++openLine;
  consoleLine();
  ask("New Line : ");
  buffer.setLine(n, readLine(kEditorLineLength));
  consoleLine();
}

void restartMessage(EditorBuffer& buffer, int16_t& openLine, bool& entryStarted) {
  consoleWrite(barEraser());
  consoleWrite(colourCode(14, 0) + "    Throw Message away (and start a new one) : Are you sure (" +
               colourCode(7, 0) + "Y" + colourCode(14, 0) + "/n) ? ");
  if (promptKey("\rNY") == 'N') return;
  clearEditor(buffer, openLine, entryStarted);
  enterText(buffer, openLine, entryStarted);
}

void showEditorHelp() {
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
  const std::string white = colourCode(15, 0);
  const std::string cyan = colourCode(3, 0);
  std::string text = cyan + "\r\n\r\n" + " " + colourCode(14, 0) + "QuilEd Help" + cyan + "\r\n\r\n";
  for (std::string_view line : kHelp) {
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
  consoleWrite(text);
}
