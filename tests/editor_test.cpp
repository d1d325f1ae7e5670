// QuilEd's text entry and commands, driven by the caller's keys on a fake
// line: the lines kept, openLine and the exact bytes the caller sees.
#include "door/editor.h"

#include <gtest/gtest.h>

#include "door/doorcall.h"
#include "door/editcommands.h"
#include "door/settings.h"
#include "support/editor_rig.h"

using namespace colours;

namespace {

std::string repeat(std::string_view s, int n) {
  std::string r;
  for (int i = 0; i < n; ++i) r += s;
  return r;
}

const std::string kX58(58, 'x');

// ---- Text entry ----

struct EntryCase {
  const char* name;
  std::string typed;
  std::vector<std::string> lines;  // the finished lines
  int16_t openLine;
};

class EnterText : public ::testing::TestWithParam<EntryCase> {};

// Sets started beforehand so that no new-message banner is shown; the bytes sent are left to the
// EnterTextScreen tests.
TEST_P(EnterText, KeepsTheLinesTyped) {
  EditorRig rig;
  int16_t openLine = 1;
  bool started = true;
  rig.type(GetParam().typed);
  enterText(rig.console.console, rig.call.editorLines, openLine, started);
  EXPECT_EQ(openLine, GetParam().openLine);
  for (size_t i = 0; i < GetParam().lines.size(); ++i) {
    EXPECT_EQ(rig.call.editorLines.lines[i], GetParam().lines[i]) << "line " << i + 1;
  }
  EXPECT_EQ(rig.call.editorLines.line(openLine), "");
}

// The first of two closing Enters finishes the last line and the second, on an empty line, ends
// entry; a blank typed as 65th character finishes its line by itself, so one Enter is enough
// there. A wrap drops the last blank and moves the word after it down. With no blank beyond the
// first column the line is cut after 65 characters, so 70 letters give 65 and 5. Literals are
// split after escapes such as \x7f because a following hex digit, like d, would be read as part of
// the escape.
INSTANTIATE_TEST_SUITE_P(
    Wrap, EnterText,
    ::testing::Values(
        // 64 characters ending in a five-letter word, then a sixth letter.
        EntryCase{"WordMovesToTheNextLine", kX58 + " abcdef\r\r", {kX58, "abcdef"}, 3},
        EntryCase{"TypingGoesOnAfterTheCarriedWord", kX58 + " abcdefgh ij\r\r", {kX58, "abcdefgh ij"}, 3},
        EntryCase{"BlankAsSixtyFifthIsDropped", std::string(64, 'x') + " \r", {std::string(64, 'x')}, 2},
        EntryCase{"TwoBlanksLeaveOneOnTheLine", std::string(57, 'x') + "  abcdef\r\r",
                  {std::string(57, 'x') + " ", "abcdef"}, 3},
        EntryCase{"RunWithoutBlankBreaksHard", std::string(70, 'y') + "\r\r", {std::string(65, 'y'), "yyyyy"}, 3},
        EntryCase{"OnlyBlankFirstBreaksHard", " " + std::string(66, 'y') + "\r\r", {" " + std::string(64, 'y'), "yy"},
                  3},
        EntryCase{"EnterOnAnEmptyFirstLine", "\r", {}, 1},
        EntryCase{"BackspaceEditsTheLine", "abc\b\bd\r\r", {"ad"}, 2},
        EntryCase{"BackspaceNeverReachesTheLineAbove", "ab\r\b\bc\r\r", {"ab", "c"}, 3},
        EntryCase{"DelIsBackspace", "abc\x7f\x7f" "d\r\r", {"ad"}, 2},
        EntryCase{"ControlKeysEscapeAndExtendedKeysDoNothing", "a\t\x01\x1b" "b\x1b[Ac\x1b[3~\r\r", {"abc"}, 2},
        // Letters of code page 437 (a-umlaut, o-umlaut, u-umlaut, sharp s)
        // are one column each: the wrap falls where it falls for ASCII.
        EntryCase{"LettersOfCodePage437WrapAtTheSameColumn", std::string(58, '\x84') + " \x94\x81\xE1" "def\r\r",
                  {std::string(58, '\x84'), "\x94\x81\xE1" "def"}, 3},
        EntryCase{"LettersOfCodePage437BreakHard", std::string(67, '\xA4') + "\r\r",
                  {std::string(65, '\xA4'), "\xA4\xA4"}, 3},
        EntryCase{"DelTakesALetterOfCodePage437", "Stra\xE1\x7f" "sse\r\r", {"Strasse"}, 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EnterTextScreen, WrapErasesTheWordAndShowsItOnTheNextPrompt) {
  EditorRig rig;
  int16_t openLine = 1;
  bool started = false;
  rig.type(kX58 + " abcdef\r\r");
  enterText(rig.console.console, rig.call.editorLines, openLine, started);
  const std::string banner =
      kInverse + "     Enter your message, press <ENTER> on a blank line for the QuilEd Menu     " + kNormal + "\r\n";
  EXPECT_EQ(rig.sent(), kClear + banner + entryPrompt(1) + kX58 + " abcdef" + repeat("\b \b", 7) + "\r\n" +
                            entryPrompt(2, "abcdef") + "\r\n" + entryPrompt(3));
  EXPECT_TRUE(started);
}

TEST(EnterTextScreen, SecondEntryErasesTheMenuBarAndEmptiesTheOpenLine) {
  EditorRig rig;
  int16_t openLine = 2;
  bool started = true;
  rig.call.editorLines.setLine(1, "one");
  rig.call.editorLines.setLine(2, "leftover");
  rig.type("\r");
  enterText(rig.console.console, rig.call.editorLines, openLine, started);
  EXPECT_EQ(rig.sent(), kBarEraser + entryPrompt(2));
  EXPECT_EQ(openLine, 2);
  EXPECT_EQ(rig.call.editorLines.line(2), "");
}

// Types at the local keyboard instead of over the line. Bytes 0xE9 and 0x80 are stored and echoed
// unchanged, 0xFF is neither stored nor echoed, and the backspace takes back the b.
TEST(EnterTextScreen, LocalLettersOfCodePage437AreTypedAndByte255IsNot) {
  EditorRig rig;
  rig.console.console.open(0, true);
  rig.console.local.type("a\xe9\x80\xff" "b\bc\r\r");
  int16_t openLine = 1;
  bool started = true;
  enterText(rig.console.console, rig.call.editorLines, openLine, started);
  EXPECT_EQ(rig.call.editorLines.line(1),
            "a\xe9\x80"
            "c");
  EXPECT_EQ(rig.console.local.shown, kBarEraser + entryPrompt(1) + "a\xe9\x80" "b\b \bc\r\n" + entryPrompt(2));
}

TEST(EnterTextLimit, MenuComesByItselfAfterLine98AndOneMoreLineIsAllowed) {
  EditorRig rig;
  int16_t openLine = 98;
  bool started = true;
  rig.type("last but one\r");
  enterText(rig.console.console, rig.call.editorLines, openLine, started);
  EXPECT_EQ(openLine, 99);  // no empty line was needed
  // Called to discard the bytes gathered so far, so that the comparison below sees the third call
  // alone.
  rig.sent();
  rig.type("last\r");
  enterText(rig.console.console, rig.call.editorLines, openLine, started);
  EXPECT_EQ(openLine, 100);
  EXPECT_EQ(rig.call.editorLines.line(99), "last");
  rig.sent();
  enterText(rig.console.console, rig.call.editorLines, openLine, started);
  EXPECT_EQ(rig.sent(), kBarEraser + "\r\nYou've reached the end. (Max: 99 Lines)\r\n\r\n");
  EXPECT_EQ(openLine, 100);
}

TEST(EnterTextLimit, WordCarriedIntoLine99IsKept) {
  EditorRig rig;
  int16_t openLine = 98;
  bool started = true;
  rig.type(kX58 + " abcdefg\r");
  enterText(rig.console.console, rig.call.editorLines, openLine, started);
  EXPECT_EQ(rig.call.editorLines.line(98), kX58);
  EXPECT_EQ(rig.call.editorLines.line(99), "abcdefg");
  EXPECT_EQ(openLine, 100);
  EXPECT_EQ(rig.sent(), kBarEraser + entryPrompt(98) + kX58 + " abcdef" + repeat("\b \b", 7) + "\r\n" +
                            entryPrompt(99, "abcdef") + "g\r\n");
}

// ---- Commands ----

// Five finished lines "line 1" to "line 5", openLine 6.
void fiveLines(EditorBuffer& buffer, int16_t& openLine) {
  for (int16_t i = 1; i <= 5; ++i) buffer.setLine(i, "line " + std::to_string(i));
  openLine = 6;
}

std::string question(std::string_view text) { return kWhite + std::string(text) + kCyan; }

struct ChangeCase {
  const char* name;
  std::string typed;
  std::string screen;  // after the menu bar's erasure
  std::string line;    // the line changed
  int16_t lineNumber;
};

class ChangeLine : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(ChangeLine, AsksForTheLineAndChangesIt) {
  EditorRig rig;
  int16_t openLine;
  fiveLines(rig.call.editorLines, openLine);
  rig.call.editorLines.setLine(3, "tic tac tic");
  rig.type(GetParam().typed);
  changeLine(rig.console.console, rig.call.editorLines, openLine);
  EXPECT_EQ(rig.sent(), kBarEraser + "\r\n" + GetParam().screen);
  EXPECT_EQ(rig.call.editorLines.line(GetParam().lineNumber), GetParam().line);
  EXPECT_EQ(openLine, 6);
}

const std::string kAskChange = question("Change Line (1 to 5) ? : ");
const std::string kWhatTo = question("Change what ? : ");
const std::string kToWhat = question("Change to ?   : ");

// The number must lie in 1 to 5: 9 and 0 bring the question back, and a bare Enter counts as 1.
// Letters are read again after a line break, without a new question. Both texts are asked for
// before the search, so the not-found cases still answer the second question. An empty search text
// counts as not found instead of matching at the start of the line.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChangeLine,
    ::testing::Values(
        ChangeCase{"FirstOccurrenceOnly", "3\rtic\rtoe\r",
                   kAskChange + "3\r\n\r\n" + kNormal + "tic tac tic\r\n\r\n" + kWhatTo + "tic\r\n" + kToWhat +
                       "toe\r\n\r\n" + kYellow + " 3" + kNormal + "> toe tac tic\r\n\r\n",
                   "toe tac tic", 3},
        ChangeCase{"NineAndZeroAskAgainEnterIsOne", "9\r0\r\rline\rrow\r",
                   kAskChange + "9\r\n" + kAskChange + "0\r\n" + kAskChange + "\r\n\r\n" + kNormal +
                       "line 1\r\n\r\n" + kWhatTo + "line\r\n" + kToWhat + "row\r\n\r\n" + kYellow + " 1" + kNormal +
                       "> row 1\r\n\r\n",
                   "row 1", 1},
        ChangeCase{"LettersAreReadAgainWithoutTheQuestion", "abc\r2\rzzz\rq\r",
                   kAskChange + "abc\r\n2\r\n\r\n" + kNormal + "line 2\r\n\r\n" + kWhatTo + "zzz\r\n" + kToWhat +
                       "q\r\n" + kWhite + "Can't find zzz in line : 2." + kCyan + "\r\n",
                   "line 2", 2},
        ChangeCase{"EmptySearchIsNotFound", "4\r\rx\r",
                   kAskChange + "4\r\n\r\n" + kNormal + "line 4\r\n\r\n" + kWhatTo + "\r\n" + kToWhat + "x\r\n" +
                       kWhite + "Can't find  in line : 4." + kCyan + "\r\n",
                   "line 4", 4}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ChangeLineLimits, ALongerLineKeepsEightyCharacters) {
  EditorRig rig;
  int16_t openLine = 2;
  // The line has 61 characters; trading the b for 35 letters would give 60 + 35 = 95, and the cut
  // at 80 leaves 20 of the new ones. The 65-column wrap of text entry plays no part here.
  rig.call.editorLines.setLine(1, std::string(60, 'a') + "b");
  rig.type("1\rb\r" + std::string(35, 'c') + "\r");
  changeLine(rig.console.console, rig.call.editorLines, openLine);
  EXPECT_EQ(rig.call.editorLines.line(1), std::string(60, 'a') + std::string(20, 'c'));
}

// With openLine 1 there is no line to choose, so not even the menu bar's eraser is sent and no key
// has to be typed.
TEST(ChangeLineLimits, WithoutFinishedLinesReturnsAtOnce) {
  EditorRig rig;
  int16_t openLine = 1;
  changeLine(rig.console.console, rig.call.editorLines, openLine);
  EXPECT_EQ(rig.sent(), "");
}

struct MoveCase {
  const char* name;
  bool insert;
  std::string typed;
  std::vector<std::string> lines;  // lines 1 to 6 afterwards
  int16_t openLine;
};

class DeleteInsert : public ::testing::TestWithParam<MoveCase> {};

// Compares six lines, one more than the text had, so that a stale copy left by a delete or a line
// pushed down by an insert shows up.
TEST_P(DeleteInsert, MovesTheLines) {
  EditorRig rig;
  int16_t openLine;
  fiveLines(rig.call.editorLines, openLine);
  rig.type(GetParam().typed);
  if (GetParam().insert) {
    insertLine(rig.console.console, rig.call.editorLines, openLine);
  } else {
    deleteLine(rig.console.console, rig.call.editorLines, openLine);
  }
  EXPECT_EQ(openLine, GetParam().openLine);
  for (int16_t i = 1; i <= 6; ++i)
    EXPECT_EQ(rig.call.editorLines.line(i), GetParam().lines[size_t(i - 1)]) << "line " << i;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DeleteInsert,
    ::testing::Values(
        MoveCase{"DeleteTwo", false, "2\r", {"line 1", "line 3", "line 4", "line 5", "", ""}, 5},
        MoveCase{"DeleteAsksAgainOutOfRange", false, "7\r0\r\r", {"line 2", "line 3", "line 4", "line 5", "", ""}, 5},
        MoveCase{"DeleteTheOpenLine", false, "6\r", {"line 1", "line 2", "line 3", "line 4", "line 5", ""}, 5},
        MoveCase{"InsertAboveTwo", true, "2\rnew\r",
                 {"line 1", "new", "line 2", "line 3", "line 4", "line 5"}, 7},
        MoveCase{"InsertAtTheOpenLine", true, "6\rafter\r",
                 {"line 1", "line 2", "line 3", "line 4", "line 5", "after"}, 7}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DeleteLineScreen, AsksFromOneToTheFinishedLines) {
  EditorRig rig;
  int16_t openLine;
  fiveLines(rig.call.editorLines, openLine);
  rig.type("9\r1\r");
  deleteLine(rig.console.console, rig.call.editorLines, openLine);
  const std::string ask = question("Delete Line (1 to 5) ? : ");
  EXPECT_EQ(rig.sent(), kBarEraser + "\r\n" + ask + "9\r\n" + ask + "1\r\n\r\n");
}

TEST(InsertLineScreen, ThreeLineTextGetsItsNewSecondLine) {
  EditorRig rig;
  for (int16_t i = 1; i <= 3; ++i) rig.call.editorLines.setLine(i, "line " + std::to_string(i));
  int16_t openLine = 4;
  rig.type("2\rnew two\r");
  insertLine(rig.console.console, rig.call.editorLines, openLine);
  EXPECT_EQ(rig.sent(), kBarEraser + "\r\n" + question("Insert above Line (1 to 3) ? : ") + "2\r\n\r\n" +
                            question("New Line : ") + "new two\r\n\r\n");
  EXPECT_EQ(openLine, 5);
  EXPECT_EQ(rig.call.editorLines.line(2), "new two");
  EXPECT_EQ(rig.call.editorLines.line(3), "line 2");
  EXPECT_EQ(rig.call.editorLines.line(4), "line 3");
}

TEST(InsertLineLimits, AtOpenLine100TheCountStays) {
  EditorRig rig;
  for (int16_t i = 1; i <= 100; ++i) rig.call.editorLines.setLine(i, std::to_string(i));
  int16_t openLine = 100;
  rig.type("50\r" + std::string(90, 'n') + "\r");
  insertLine(rig.console.console, rig.call.editorLines, openLine);
  EXPECT_EQ(openLine, 100);
  EXPECT_EQ(rig.call.editorLines.line(50), std::string(80, 'n'));  // no wrap, cut to 80
  EXPECT_EQ(rig.call.editorLines.line(51), "50");
  EXPECT_EQ(rig.call.editorLines.line(100), "99");  // the open line is overwritten
}

// In an empty text a bare Enter still counts as 1, which here is the open line itself, and the new
// text is stored there.
TEST(InsertLineLimits, EnterInAnEmptyTextAddsTheFirstLine) {
  EditorRig rig;
  int16_t openLine = 1;
  rig.type("\rfirst\r");
  insertLine(rig.console.console, rig.call.editorLines, openLine);
  EXPECT_EQ(openLine, 2);
  EXPECT_EQ(rig.call.editorLines.line(1), "first");
}

// A text of n lines "text i".
void textOf(EditorBuffer& buffer, int n, int16_t& openLine) {
  for (int16_t i = 1; i <= n; ++i) buffer.setLine(i, "text " + std::to_string(i));
  openLine = int16_t(n + 1);
}

// The 55 characters of text are filled up with 24 blanks to 79 columns, as wide as the rule under
// the heading. The closing "\r" puts the cursor back at the start of the row before kBarEraser
// follows.
const std::string kListPause =
    kInverse + " Press <ENTER> to continue, or <Q> to quit reading. . ." + std::string(24, ' ') + kCyan + "\r";

// Numbers below 10 get a leading blank so that the texts line up. A quoted line turns white after
// the "> " and no colour is put back at its end, since the next row sets its own.
std::string listed(int i, std::string_view line, bool quoted = false) {
  std::string number = std::to_string(i);
  if (number.size() < 2) number = " " + number;
  return kWhite + number + kCyan + "> " + (quoted ? kWhite : std::string()) + std::string(line) + "\r\n";
}

TEST(ListText, SixtyLinesPauseBeforeLines23And46) {
  EditorRig rig;
  int16_t openLine;
  textOf(rig.call.editorLines, 60, openLine);
  rig.type("\r\r");
  listText(rig.console.console, rig.call.editorLines, openLine);
  std::string expected = kClear + "(List Message)\r\n" + std::string(79, '\xC4') + "\r\n";
  for (int i = 1; i <= 60; ++i) {
    if (i == 23 || i == 46) expected += kListPause + kBarEraser;
    expected += listed(i, "text " + std::to_string(i));
  }
  EXPECT_EQ(rig.sent(), expected);
}

TEST(ListText, QEndsTheListingAndQuotedLinesAreWhite) {
  EditorRig rig;
  int16_t openLine;
  textOf(rig.call.editorLines, 30, openLine);
  rig.call.editorLines.setLine(1, " > quoted");
  rig.call.editorLines.setLine(2, "abcdef> not quoted");
  rig.call.editorLines.setLine(3, "abcde> quoted");
  rig.type("x\x1b[Bq");  // other keys are ignored
  listText(rig.console.console, rig.call.editorLines, openLine);
  std::string expected = kClear + "(List Message)\r\n" + std::string(79, '\xC4') + "\r\n" + listed(1, " > quoted", true) +
                         listed(2, "abcdef> not quoted") + listed(3, "abcde> quoted", true);
  for (int i = 4; i <= 22; ++i) expected += listed(i, "text " + std::to_string(i));
  expected += kListPause + kBarEraser;
  EXPECT_EQ(rig.sent(), expected);
}

// The colour change gets through while the title sequence "\x1b]0;T\a" is dropped whole. The
// cursor query "\x1b[6n" is split over two lines and neither half is sent, so an unfinished
// sequence has to be remembered from one line of text to the next. The line number and colours
// sent in between must not be swallowed by it.
TEST(ListText, AQuotedLineShowsOnlyWhatTheOutputFilterLetsPass) {
  EditorRig rig;
  int16_t openLine = 3;
  rig.call.editorLines.setLine(1, " > title\x1b]0;T\a and \x1b[1;33mcolour\x1b[");
  rig.call.editorLines.setLine(2, "6n query");
  listText(rig.console.console, rig.call.editorLines, openLine);
  EXPECT_EQ(rig.sent(), kClear + "(List Message)\r\n" + std::string(79, '\xC4') + "\r\n" +
                            listed(1, " > title and \x1b[1;33mcolour", true) + listed(2, " query"));
}

TEST(RestartMessage, NKeepsTheTextEnterClearsItAndShowsTheBanner) {
  EditorRig rig;
  int16_t openLine;
  bool started = true;
  textOf(rig.call.editorLines, 3, openLine);
  // The x is no answer and is passed over; the n returns without an echo.
  rig.type("xn");
  restartMessage(rig.console.console, rig.call.editorLines, openLine, started);
  const std::string ask = kBarEraser + kYellow + "    Throw Message away (and start a new one) : Are you sure (" +
                          kNormal + "Y" + kYellow + "/n) ? ";
  EXPECT_EQ(rig.sent(), ask);
  EXPECT_EQ(openLine, 4);
  EXPECT_EQ(rig.call.editorLines.line(3), "text 3");

  // The first Enter takes the default Y, the second ends the text entry that restartMessage goes
  // on to. The screen is cleared twice, by the restart and again ahead of the banner, which
  // appears although started was true.
  rig.type("\r\r");
  restartMessage(rig.console.console, rig.call.editorLines, openLine, started);
  EXPECT_EQ(rig.sent(), ask + kClear + kClear + kInverse + "     Enter your message, press <ENTER> on a blank line for the QuilEd Menu     " +
                            kNormal + "\r\n" + entryPrompt(1));
  EXPECT_EQ(openLine, 1);
  // Setting openLine back to 1 is not enough: the old texts have to be gone from the buffer too.
  EXPECT_EQ(rig.call.editorLines.line(3), "");
}

TEST(ShowEditorHelp, TheHelpLinesWithTheirColours) {
  EditorRig rig;
  showEditorHelp(rig.console.console);
  // Builds the rows that name a single key. The closing > belongs to rest so that it comes out in
  // cyan; the rows for C and H light up two keys and are spelled out below.
  auto entry = [](std::string_view key, std::string_view rest) {
    return " <" + kWhite + std::string(key) + kCyan + std::string(rest) + "\r\n";
  };
  EXPECT_EQ(rig.sent(), kCyan + "\r\n\r\n " + kYellow + "QuilEd Help" + kCyan + "\r\n\r\n" +
                            " <" + kWhite + "C" + kCyan + ">ont.  : or <" + kWhite + "ENTER" + kCyan +
                            "> : Continue with your text.\r\n" + entry("L", ">ist   : List your message.") +
                            entry("+", ">Quote : Quote the the original message.") +
                            entry("E", ">dit   : Make changes to a line.") + entry("D", ">elete : Delete a line.") +
                            entry("I", ">nsert : Insert a line.") +
                            entry("N", ">ew    : Throw message away and begin a new one.") +
                            entry("Q", ">uit   : Quit QuilEd and go back to the QuilMail menu.") +
                            entry("S", ">ave   : Save your message.") + " <" + kWhite + "H" + kCyan +
                            ">elp   : or <" + kWhite + "?" + kCyan + "> : This is it.\r\n\r\n");
}

// ---- The menu ----

const std::string kMenuBar = kInverse + "\r" +
                             " Choose : <C>ont <L>ist <+>Quote <E>dit <D>el <I>ns <N>ew <Q>uit <S>ave <H>elp " + "\r" +
                             kNormal;

// Runs the editor in editor mode's menu part: no SysOp dialogue is
// scripted, so the test enters after it by answering it.
struct MenuCase {
  const char* name;
  std::string keys;      // after the empty first line
  std::string fragment;  // what the command shows
};

class Menu : public ::testing::TestWithParam<MenuCase> {};

// The leading Enter on the empty first line ends text entry and brings up the menu. The fragment
// is searched together with the bar before it, which ties it to the command typed there. Quitting
// must not write the message file, even where a case has put a line into the text.
TEST_P(Menu, LowerCaseLettersWorkLikeUpperCase) {
  EditorRig rig;
  MessageRecord message;
  message.fromName = "Mary";
  message.lineCount = 0;
  FoundRecord target;
  target.msgPath = "C:\\1.MSG";
  rig.type("\r" + GetParam().keys);
  runEditor(rig.call, target, message);
  std::string sent = rig.sent();
  EXPECT_NE(sent.find(kMenuBar + GetParam().fragment), std::string::npos) << sent;
  EXPECT_TRUE(sent.ends_with(kMenuBar)) << sent;  // q ended the editor at the bar
  EXPECT_FALSE(rig.dir.exists("1.MSG"));
}

// A key that is no command, such as x, is ignored, and Enter works like C. Some cases need more
// keys to get back to the bar: the second n declines the restart, and the first q of "+qq" leaves
// the quote screen. E finds no finished line and returns at once, so one bar follows straight on
// the other.
INSTANTIATE_TEST_SUITE_P(
    Keys, Menu,
    ::testing::Values(MenuCase{"C", "c\rq", kBarEraser + entryPrompt(1)},
                      MenuCase{"Enter", "x\r\rq", kBarEraser + entryPrompt(1)},
                      MenuCase{"L", "lq", kClear + "(List Message)"},
                      MenuCase{"H", "hq", kCyan + "\r\n\r\n " + kYellow + "QuilEd Help"},
                      MenuCase{"QuestionMark", "?q", kCyan + "\r\n\r\n " + kYellow + "QuilEd Help"},
                      MenuCase{"D", "d1\rq", kBarEraser + "\r\n" + question("Delete Line (1 to 0) ? : ")},
                      MenuCase{"I", "i\rnew\rq", kBarEraser + "\r\n" + question("Insert above Line (1 to 0) ? : ")},
                      MenuCase{"N", "nnq", kBarEraser + kYellow + "    Throw Message away"},
                      MenuCase{"E", "eq", kMenuBar},
                      MenuCase{"Quote", "+qq", kClear + "(Quote Message)"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MenuEditorMode, QuoteIsNotAvailable) {
  EditorRig rig;
  // In this mode a dialogue comes before the text, so the script answers it first; its last Enter,
  // on the empty first line, opens the menu.
  rig.call.editorMode = true;
  rig.call.settings.sysOpName = "Sam Sysop";
  MessageRecord message;
  FoundRecord target;
  target.msgPath = "C:\\1.MSG";
  target.areaName = "SysOp";
  rig.type("\rhello\r\r\r\r+q");  // yes, subject, private, ok, no text
  runEditor(rig.call, target, message);
  std::string sent = rig.sent();
  EXPECT_NE(sent.find(kMenuBar + "\r\n" + kYellow + "<Q>uote Option not available in stand alone editor mode." +
                      kNormal + "\r\n" + kMenuBar),
            std::string::npos)
      << sent;
  // Q ends with the closing screen and its thank-you line; nothing is written.
  EXPECT_TRUE(sent.ends_with(kMenuBar + kClear + kNormal + "\r\nThank you for using QuilMail v3.15\r\n")) << sent;
  EXPECT_FALSE(rig.dir.exists("1.MSG"));
}

}  // namespace
