/*
 * Runs the message editor: it prepares the reply or the header, takes in text line by line with
 * word wrap, then loops over a one-key menu until the caller saves or quits. runEditor owns
 * openLine and entryStarted and passes them by reference, so typing, deleting, inserting and
 * restarting agree on where the next line goes. The text itself lives in the call's editorLines,
 * which must be cleared before the first entry. Entry and menu alternate: a blank line leads to
 * the menu, and Cont leads back to typing.
 */
#include "door/editor.h"

#include "common/charset.h"
#include "common/text.h"
#include "door/console.h"
#include "door/doorcall.h"
#include "door/editcommands.h"
#include "door/quoting.h"
#include "door/saving.h"
#include "platform/charconv.h"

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
bool typeLine(Console& console, std::string& line) {
  // The limit is measured in shown width, not bytes, as a character from readRun may take several
  // bytes. The line may already hold a word carried over by the last wrap, which can be erased
  // like typed text.
  while (shownWidth(line) < kWrapLength) {
    uint8_t key = uint8_t(console.getKeyWhere([](char k) {
      return k == '\r' || k == kBackspace || k == platform::kRunStart || isTextKey(uint8_t(k));
    }));
    if (key == '\r') return true;
    if (isTextKey(key)) {
      line += char(key);
      console.write(std::string_view(line).substr(line.size() - 1));
    } else if (key == uint8_t(platform::kRunStart)) {
      // A letter code page 437 lacks, as one character.
      const std::string run = console.readRun();
      if (!run.empty()) {
        line += run;
        console.write(run);
      }
    } else if (key == kBackspace && !line.empty()) {
      // A whole character goes, however many bytes it has, and one column is erased for it.
      line.resize(platform::lastCharacterStart(line));
      console.write("\b \b");
    }
  }
  return false;
}

// The wrap of a full line: its last blank and the word after it leave the
// line and the screen; returns that word without leading blanks. A line
// without such a blank (none, or only its first character) is broken hard
// after its 65th character: it stays whole and nothing is carried.
std::string wrapLine(Console& console, std::string& line) {
  size_t p = lastPos(' ', line);
  // lastPos counts from 1 and gives 0 for no blank. A blank in first place is no use either, since
  // cutting there would leave the line empty, which enterText takes for the end of entry.
  if (p <= 1) return {};
  std::string carried = line.substr(p - 1);
  line.resize(p - 1);
  // With "hello world" p is 6: the line keeps "hello", six columns are erased for " world", and
  // "world" is returned.
  console.write(erasure(shownWidth(carried)));
  return stripChar(carried, 'L', ' ');
}

}  // namespace

void clearEditor(Console& console, EditorBuffer& buffer, int16_t& openLine, bool& entryStarted) {
  console.clearScreen();
  for (std::string& line : buffer.lines) line.clear();
  openLine = 1;
  // This makes the next enterText clear the screen and show its banner again.
  entryStarted = false;
}

void enterText(Console& console, EditorBuffer& buffer, int16_t& openLine, bool& entryStarted) {
  if (!entryStarted) {
    console.clearScreen();
    console.writeLine(console.colourCode(0, 7) + padCenter(kEntryBanner, kBarWidth) +
                      console.colourCode(7, 0));
  } else {
    console.write(barEraser());
  }
  // Tested before the line is touched, since the loop below could otherwise advance openLine past
  // the buffer.
  if (openLine >= kEditorLineCount) {
    console.writeLine();
    console.writeLine("You've reached the end. (Max: " + std::to_string(kEntryLineLimit) + " Lines)");
    console.writeLine();
    return;
  }
  // Leftovers can stand here, for example after deleteLine has moved openLine up, and typing would
  // continue after them.
  buffer.line(openLine).clear();
  for (;;) {
    std::string& line = buffer.line(openLine);
    console.write(console.colourCode(14, 0) + numberField(openLine, 2) + console.colourCode(7, 0) + "> " +
                  line);
    bool entered = typeLine(console, line);
    std::string carried = entered ? std::string() : wrapLine(console, line);
    // Only Enter on an empty line gets here, because a wrap leaves at least one character.
    // openLine stays on the blank line, so it does not count as finished.
    if (line.empty()) break;
    ++openLine;
    // The carried word becomes the start of the next line, and the top of the loop prints it after
    // the new line number.
    buffer.setLine(openLine, carried);
    console.writeLine();
    // Entry stops at the line limit; a word that a wrap carried into the
    // last line is kept, and typing goes on after it.
    if (openLine > kEntryLineLimit || (openLine == kEntryLineLimit && carried.empty())) break;
  }
  entryStarted = true;
}

void restartMessage(Console& console, EditorBuffer& buffer, int16_t& openLine, bool& entryStarted) {
  console.write(barEraser());
  console.write(console.colourCode(14, 0) + "    Throw Message away (and start a new one) : Are you sure (" +
                console.colourCode(7, 0) + "Y" + console.colourCode(14, 0) + "/n) ? ");
  // Enter counts as yes, so only N keeps the message.
  if (console.promptKey("\rNY") == 'N') return;
  clearEditor(console, buffer, openLine, entryStarted);
  enterText(console, buffer, openLine, entryStarted);
}

void runEditor(DoorCall& call, const FoundRecord& target, MessageRecord& message) {
  Console& console = call.console;
  bool declined = false;
  if (call.editorMode) {
    // Either step can decline by returning true; if the first does, the header is not asked for.
    declined = askSysOpMessage(call) || enterMessageHeader(call, target);
  } else {
    // The order matters: the charset is read before the kludge lines go, and the quote file is
    // written after, so they don't turn up in quotes.
    call.answeredCharset = messageCharset(message);
    removeKludgeLines(message);
    writeQuoteFile(call, message);
  }
  if (!declined) {
    int16_t openLine = 1;
    bool entryStarted = false;
    clearEditor(console, call.editorLines, openLine, entryStarted);
    enterText(console, call.editorLines, openLine, entryStarted);
    for (bool done = false; !done;) {
      // The closing carriage return puts the cursor back at the start of the bar, so that the
      // chosen command can write over it.
      console.write(console.colourCode(0, 7) + "\r" + padRight(kMenuBar, kBarWidth) + "\r" +
                    console.colourCode(7, 0));
      switch (console.promptKey("CL+EDINSQH?\r")) {
        case 'C':
        case '\r':
          enterText(console, call.editorLines, openLine, entryStarted);
          break;
        case 'L':
          listText(console, call.editorLines, openLine);
          break;
        case '+':
          // Editor mode skipped writeQuoteFile above, so there is no quote file to read back.
          if (call.editorMode) {
            console.writeLine();
            console.writeLine(console.colourCode(14, 0) +
                              "<Q>uote Option not available in stand alone editor mode." +
                              console.colourCode(7, 0));
          } else {
            quoteLines(call, call.editorLines, openLine);
          }
          break;
        case 'E':
          changeLine(console, call.editorLines, openLine);
          break;
        case 'D':
          deleteLine(console, call.editorLines, openLine);
          break;
        case 'I':
          insertLine(console, call.editorLines, openLine);
          break;
        case 'N':
          restartMessage(console, call.editorLines, openLine, entryStarted);
          break;
        case 'S':
          saveMessage(call, call.editorLines, openLine, target, message);
          // The loop ends whatever saveMessage did; it reports nothing back here.
          done = true;
          break;
        case 'Q':
          done = true;
          break;
        case 'H':
        case '?':
          showEditorHelp(console);
          break;
      }
    }
  }
  // In editor mode the session ends here even when the caller declined; otherwise control goes
  // back to the code that called the editor.
  if (call.editorMode) console.endSession(declined);
}
