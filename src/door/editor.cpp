#include "door/editor.h"

#include "common/text.h"
#include "door/call.h"
#include "door/console.h"
#include "door/editcommands.h"
#include "door/quoting.h"
#include "door/saving.h"

EditorBuffer editorLines;

namespace {

constexpr std::string_view kEntryBanner =
    " Enter your message, press <ENTER> on a blank line for the QuilEd Menu ";
constexpr std::string_view kMenuBar =
    " Choose : <C>ont <L>ist <+>Quote <E>dit <D>el <I>ns <N>ew <Q>uit <S>ave <H>elp ";
constexpr uint8_t kBackspace = 8;

// Erases n characters before the cursor: backspace, blank, backspace each.
std::string erasure(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += "\b \b";
  return s;
}

// Reads keys into line until Enter or the 65th character; true when Enter
// ended it.
bool typeLine(std::string& line) {
  while (line.size() < kWrapLength) {
    uint8_t key =
        uint8_t(getKeyWhere([](char k) { return k == '\r' || k == kBackspace || isTextKey(uint8_t(k)); }));
    if (key == '\r') return true;
    if (isTextKey(key)) {
      line += char(key);
      consoleWrite(std::string_view(line).substr(line.size() - 1));
    } else if (key == kBackspace && !line.empty()) {
      line.pop_back();
      consoleWrite("\b \b");
    }
  }
  return false;
}

// The wrap of a full line: its last blank and the word after it leave the
// line and the screen; returns that word without leading blanks. A line
// without such a blank (none, or only its first character) is broken hard
// after its 65th character: it stays whole and nothing is carried.
std::string wrapLine(std::string& line) {
  size_t p = lastPos(' ', line);
  if (p <= 1) return {};
  std::string carried = line.substr(p - 1);
  line.resize(p - 1);
  consoleWrite(erasure(carried.size()));
  return stripChar(carried, 'L', ' ');
}

}  // namespace

void clearEditor(EditorBuffer& buffer, int16_t& openLine, bool& entryStarted) {
  clearScreen();
  for (std::string& line : buffer.lines) line.clear();
  openLine = 1;
  entryStarted = false;
}

void enterText(EditorBuffer& buffer, int16_t& openLine, bool& entryStarted) {
  if (!entryStarted) {
    clearScreen();
    consoleLine(colourCode(0, 7) + padCenter(kEntryBanner, kBarWidth) + colourCode(7, 0));
  } else {
    consoleWrite(barEraser());
  }
  if (openLine >= kEditorLineCount) {
    consoleLine();
    consoleLine("You've reached the end. (Max: " + std::to_string(kEntryLineLimit) + " Lines)");
    consoleLine();
    return;
  }
  buffer.line(openLine).clear();
  for (;;) {
    std::string& line = buffer.line(openLine);
    consoleWrite(colourCode(14, 0) + numberField(openLine, 2) + colourCode(7, 0) + "> " + line);
    bool entered = typeLine(line);
    std::string carried = entered ? std::string() : wrapLine(line);
    if (line.empty()) break;
    ++openLine;
    buffer.setLine(openLine, carried);
    consoleLine();
    // Entry stops at the line limit; a word that a wrap carried into the
    // last line is kept, and typing goes on after it.
    if (openLine > kEntryLineLimit || (openLine == kEntryLineLimit && carried.empty())) break;
  }
  entryStarted = true;
}

void runEditor(const FoundRecord& target, MessageRecord& message) {
  bool declined = false;
  if (editorMode) {
    declined = askSysOpMessage() || enterMessageHeader(target);
  } else {
    removeKludgeLines(message);
    writeQuoteFile(message);
  }
  if (!declined) {
    int16_t openLine = 1;
    bool entryStarted = false;
    clearEditor(editorLines, openLine, entryStarted);
    enterText(editorLines, openLine, entryStarted);
    for (bool done = false; !done;) {
      consoleWrite(colourCode(0, 7) + "\r" + padRight(kMenuBar, kBarWidth) + "\r" + colourCode(7, 0));
      switch (promptKey("CL+EDINSQH?\r")) {
        case 'C':
        case '\r':
          enterText(editorLines, openLine, entryStarted);
          break;
        case 'L':
          listText(editorLines, openLine);
          break;
        case '+':
          if (editorMode) {
            consoleLine();
            consoleLine(colourCode(14, 0) + "<Q>uote Option not available in stand alone editor mode." +
                        colourCode(7, 0));
          } else {
            quoteLines(editorLines, openLine);
          }
          break;
        case 'E':
          changeLine(editorLines, openLine);
          break;
        case 'D':
          deleteLine(editorLines, openLine);
          break;
        case 'I':
          insertLine(editorLines, openLine);
          break;
        case 'N':
          restartMessage(editorLines, openLine, entryStarted);
          break;
        case 'S':
          saveMessage(editorLines, openLine, target, message);
          done = true;
          break;
        case 'Q':
          done = true;
          break;
        case 'H':
        case '?':
          showEditorHelp();
          break;
      }
    }
  }
  if (editorMode) endSession(declined);
}
