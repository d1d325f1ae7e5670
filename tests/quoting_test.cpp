// Quoting: the quote mark of a line, the quote file that the reflow writes
// (exact bytes) and the + command that pages through it and copies lines
// into the editor text.
#include "door/quoting.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include <string>
#include <vector>

#include "door/editor.h"
#include "platform/dosfile.h"
#include "support/editor_rig.h"
#include "support/runend.h"

using namespace colours;

namespace {

// ---- quotePrefix ----

struct PrefixCase {
  const char* name;
  std::string text;
  std::string quoted;
};

class QuotePrefix : public ::testing::TestWithParam<PrefixCase> {};

TEST_P(QuotePrefix, MarksTheText) { EXPECT_EQ(quotePrefix(GetParam().text), GetParam().quoted); }

INSTANTIATE_TEST_SUITE_P(
    Cases, QuotePrefix,
    ::testing::Values(PrefixCase{"TwoPlainWords", "hello world", " > hello world"},
                      PrefixCase{"BlanksAtBothEndsGo", "   hello  world  ", " > hello  world"},
                      PrefixCase{"EmptyStaysEmpty", "", ""},
                      PrefixCase{"BlanksOnlyStayAsTheyAre", "   ", "   "},
                      // A name, ">" and a second ">" further on: both go, the
                      // blanks around the inner one stay.
                      PrefixCase{"TwoBracketsBecomeTheDoubleMark", "MJ> said a > b", " >> MJ said a  b"},
                      PrefixCase{"QuotedTwiceBeforeGetsTwoNeverMore", " >> > old text", " >> old text"},
                      PrefixCase{"BracketAtTheEnd", "look here >", " >> look here"},
                      PrefixCase{"BracketsOnly", ">>", " >> "}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- writeQuoteFile ----

const std::string kHeaderBlock = " \r\nIn a message of <12 Mar 26 10:00:00>, Mary Jones writes :\r\n \r\n";

MessageRecord messageOf(const std::vector<std::string>& lines) {
  MessageRecord m;
  m.fromName = "Mary Jones";
  m.dateText = "12 Mar 26 10:00:00";
  m.lines = lines;
  m.lineCount = uint16_t(lines.size());
  return m;
}

std::string fileOf(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// Words of six letters: "word01", "word02", ...
std::string sixLetterWords(int first, int last) {
  std::string s;
  for (int i = first; i <= last; ++i) {
    if (!s.empty()) s += ' ';
    s += (i < 10 ? "word0" : "word") + std::to_string(i);
  }
  return s;
}

const std::string kTenWords = "aaaaaa bbbbbb cccccc dddddd eeeeee ffffff gggggg hhhhhh iiiiii jjjjjj";
const std::string kNineWords = kTenWords.substr(0, 62);
const std::string kX55 = std::string(55, 'x') + " abcdef";  // 62 characters
const std::string kA55 = std::string(55, '\x84') + " \x94\x81\xE1" "def";  // 62 characters

struct ReflowCase {
  const char* name;
  std::vector<std::string> message;
  std::vector<std::string> quoted;  // the file lines after the header block
};

class WriteQuoteFile : public ::testing::TestWithParam<ReflowCase> {};

TEST_P(WriteQuoteFile, WritesTheHeaderAndTheReflowedLines) {
  EditorRig rig;
  rig.dir.write("QUILQUOT.CSA", "an old quote that must go\r\n" + std::string(500, 'z'));
  writeQuoteFile(rig.call, messageOf(GetParam().message));
  EXPECT_EQ(rig.dir.read("QUILQUOT.CSA"), kHeaderBlock + fileOf(GetParam().quoted));
}

INSTANTIATE_TEST_SUITE_P(
    Reflow, WriteQuoteFile,
    ::testing::Values(
        ReflowCase{"TwoPlainWords", {"hello world"}, {" > hello world"}},
        ReflowCase{"QuotedBeforeGetsTwoBrackets", {"MJ> said a > b"}, {" >> MJ said a  b"}},
        ReflowCase{"EmptyLineIsTwoBlanks", {"one", "two", ""}, {" > one", " > two", "  "}},
        ReflowCase{"NoLinesOnlyTheHeader", {}, {}},
        // The accumulator "  " + 69 characters is 71 long; word 9 ends in
        // column 64, so words 1 to 9 make the line and word 10 goes on.
        ReflowCase{"TenSixLetterWordsBreakAfterWordNine", {kTenWords}, {" > " + kNineWords, " > jjjjjj"}},
        ReflowCase{"CarriedWordJoinsTheNextLine", {kTenWords, "kk ll"}, {" > " + kNineWords, " > jjjjjj kk ll"}},
        // 64 characters are written as they stand and the accumulator
        // starts anew as one blank, so an empty line after it gives two
        // blanks; at 65 characters the line is broken, the accumulator is
        // left empty and the empty line gives one blank.
        ReflowCase{"SixtyFourCharactersAreAShortLine", {kX55, ""}, {" > " + kX55, "  "}},
        ReflowCase{"SixtyFiveCharactersAreBroken", {kX55 + " ", ""}, {" > " + kX55, " "}},
        // A letter of code page 437 (here a-umlaut) is one column as any
        // other.
        ReflowCase{"LettersOfCodePage437CountOneColumnEach", {kA55, ""}, {" > " + kA55, "  "}},
        ReflowCase{"LettersOfCodePage437BreakAtTheSameColumn", {kA55 + " ", ""}, {" > " + kA55, " "}},
        // The last word runs to the end of the accumulator, its trailing
        // blanks included, so it reaches column 64 and breaks the line.
        ReflowCase{"TrailingBlanksOfTheLastWordReachTheColumn",
                   {"abc" + std::string(62, ' '), "def"},
                   {" > abc", " > def"}},
        // Blanks alone: a short run is a line of blanks, a run of 65 or
        // more holds no word to break at and is carried into the next line.
        ReflowCase{"ShortBlankLineIsWritten", {"   ", "def"}, {"     ", " > def"}},
        ReflowCase{"LongBlankLineIsCarried", {std::string(70, ' '), "def"}, {" > def"}},
        // Word numbers go on after a break: 9 words, then word 10 of the
        // shortened accumulator (10 words), then word 11 (11 words).
        ReflowCase{"WordNumbersAreNotRestartedAfterABreak",
                   {sixLetterWords(1, 30)},
                   {" > " + sixLetterWords(1, 9), " > " + sixLetterWords(10, 19), " > " + sixLetterWords(20, 30)}},
        ReflowCase{"EightyCharacterRunIsOneLine", {std::string(80, 'y')}, {" > " + std::string(80, 'y')}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WriteQuoteFileFailure, AFolderThatCannotTakeTheFileEndsTheDoorWithItsReport) {
  EditorRig rig;
  rig.call.settings.quoteFile = "C:\\NOPE\\QUILQUOT.CSA";
  EXPECT_EQ(stopCodeOf([&] { writeQuoteFile(rig.call, messageOf({"hello"})); }), 3);
  EXPECT_NE(rig.console.line.sent.find("QuilMail v3.15 Error -=> Path Not Found : C:\\NOPE\\QUILQUOT.CSA"),
            std::string::npos)
      << rig.console.line.sent;
}

// ---- The INITIALS style ----

std::string initialsFile(const std::string& from, const std::vector<std::string>& lines) {
  EditorRig rig;
  rig.call.settings.quoteStyle = QuoteStyle::kInitials;
  MessageRecord m = messageOf(lines);
  m.fromName = from;
  writeQuoteFile(rig.call, m);
  return rig.dir.read("QUILQUOT.CSA");
}

std::string headerOf(const std::string& from) {
  return " \r\nIn a message of <12 Mar 26 10:00:00>, " + from + " writes :\r\n \r\n";
}

// The mark of each name on a quoted line; the header line names the author
// as before.
TEST(WriteQuoteFileInitials, TheMarkHoldsTheFirstLetterOfEachWordAtMostThree) {
  const std::pair<std::string, std::string> cases[] = {
      {"Mary", " M> "},
      {"Mary Jones", " MJ> "},
      {"mary ann jones", " MAJ> "},
      {"Mary Ann van Dyke", " MAV> "},
      {"  Bert   de  Groot ", " BDG> "},
      {"(John) 2nd Smith", " JNS> "},       // the first letter of a word, not its first character
      {"John 2:280/1 Smith", " JS> "},      // a word without a letter gives none
      {"\x82mile \x8Fsa", " \x90\x8F> "},   // code page 437: e acute, A ring
      {"\x9Frank \x9B Smith", " \x9FS> "},  // f with hook is a letter, the cent sign none
      {"2:280/1 #42", " ?\?> "},
      {"", " ?\?> "},
  };
  for (const auto& [name, mark] : cases) {
    EXPECT_EQ(initialsFile(name, {"hello world", "  a > b inside  ", "", "bye"}),
              headerOf(name) + fileOf({mark + "hello world", mark + "a > b inside", "  ", mark + "bye"}))
        << name;
  }
}

// The message answered in another charset: its lines and the author's
// name come into the reply's charset, the initials from the name in code
// page 437 (Cyrillic transliterated), the letters of code page 437 kept.
TEST(QuoteFileCharsets, TheMessageComesIntoTheRepliesCharset) {
  MessageRecord m;
  m.fromName = "\x88\xa2\xa0\xad \x8f\xa5\xe2\xe0\xae\xa2";  // CP866
  m.dateText = "12 Mar 26 10:00:00";
  m.lines = {"\x8a\xa0\xaa \xa4\xa5\xab\xa0?"};
  m.lineCount = 1;
  const Charset cp866 = charsetNamed("CP866");
  EXPECT_EQ(quoteFileText(m, QuoteStyle::kInitials, cp866, kUtf8Charset),
            headerOf("\xd0\x98\xd0\xb2\xd0\xb0\xd0\xbd \xd0\x9f\xd0\xb5\xd1\x82\xd1\x80\xd0\xbe\xd0\xb2") +
                " IP> \xd0\x9a\xd0\xb0\xd0\xba \xd0\xb4\xd0\xb5\xd0\xbb\xd0\xb0?\r\n");
  EXPECT_EQ(quoteFileText(m, QuoteStyle::kPlain, cp866, kCp437Charset),
            headerOf("Ivan Petrov") + " > Kak dela?\r\n");
  m.fromName = "J\xc3\xbcrgen";
  m.lines = {"Gr\xc3\xbc\xc3\x9f" "e"};
  EXPECT_EQ(quoteFileText(m, QuoteStyle::kPlain, kUtf8Charset, kCp437Charset),
            headerOf("J\x81rgen") + " > Gr\x81\xe1" "e\r\n");
}

TEST(WriteQuoteFileInitials, LinesQuotedByOthersGainOneMarkAndNoSecondInitials) {
  EXPECT_EQ(initialsFile("Mary Jones",
                         {" JS> quoted once", " JS>> quoted twice", "> bare mark", "      >> indented",
                          "\x82M>accented", "  ABCDE>text", "ABCDEF> six letters", "JS > a blank", "1>0"}),
            headerOf("Mary Jones") + fileOf({" JS>> quoted once", " JS>>> quoted twice", " >> bare mark",
                                             " >>> indented", " \x82M>>accented", " ABCDE>>text",
                                             " MJ> ABCDEF> six letters", " MJ> JS > a blank", " MJ> 1>0"}));
}

// One line of 64 characters: "x" * 48, a word that ends in column 62 of the
// accumulator and "kl" after it. Plain quoting keeps it whole (64 < 65);
// two initials break after the first word that reaches column 63, which is
// "kl"; three break one column earlier, so "kl" goes on to the next line.
TEST(WriteQuoteFileInitials, TheReflowBreaksEarlierByTheLongerMark) {
  const std::string x48 = std::string(48, 'x');
  const std::string line = x48 + " abcdefghij kl";
  {
    EditorRig rig;
    writeQuoteFile(rig.call, messageOf({line, "mn"}));
    EXPECT_EQ(rig.dir.read("QUILQUOT.CSA"), kHeaderBlock + fileOf({" > " + line, " > mn"}));
  }
  EXPECT_EQ(initialsFile("Mary Jones", {line, "mn"}),
            headerOf("Mary Jones") + fileOf({" MJ> " + line, " MJ> mn"}));
  EXPECT_EQ(initialsFile("Mary Ann Jones", {line, "mn"}),
            headerOf("Mary Ann Jones") + fileOf({" MAJ> " + x48 + " abcdefghij", " MAJ> kl mn"}));
  // Ten six-letter words: word 9 ends in column 64 and breaks with every mark.
  EXPECT_EQ(initialsFile("Mary Jones", {kTenWords}),
            headerOf("Mary Jones") + fileOf({" MJ> " + kNineWords, " MJ> jjjjjj"}));
}

// ---- quoteLines ----

// A quote file of lines "q1" to "qn", taken as the one this reply wrote.
void writeQuoteLines(EditorRig& rig, int n) {
  std::string text;
  for (int i = 1; i <= n; ++i) text += "q" + std::to_string(i) + "\r\n";
  rig.dir.write("QUILQUOT.CSA", text);
  platform::DosFile file;
  ASSERT_EQ(
      file.open(rig.call.run.disk, rig.call.settings.quoteFile, platform::DosFile::Access::kRead).code(), 0);
  ASSERT_EQ(file.identity(&rig.call.quoteFileWritten).code(), 0);
}

const std::string kQuoteTitle = kClear + "(Quote Message)\r\n" + std::string(79, '\xC4') + "\r\n";
// A pause prompt: inverse, 79 columns, then cyan and a carriage return.
std::string pausePrompt(const std::string& text) {
  return kInverse + text + std::string(79 - text.size(), ' ') + kCyan + "\r";
}
const std::string kNextPage = pausePrompt(" Press <ENTER> for next page, <+> to Quote lines or <Q> to quit");
const std::string kLastPage = pausePrompt(" Press <+> to Quote lines or <Q> to quit");

std::string shown(int j, std::string_view line) {
  std::string number = std::to_string(j);
  if (number.size() < 2) number = " " + number;
  return kWhite + number + kCyan + "> " + std::string(line) + "\r\n";
}

// Lines first to last of the quote file as listed, with the pauses after
// every 20th line and after line n.
std::string listing(int first, int last, int n) {
  std::string s;
  for (int j = first; j <= last; ++j) {
    s += shown(j, "q" + std::to_string(j));
    if (j == n) {
      s += kLastPage;
    } else if (j % 20 == 0) {
      s += kNextPage;
    }
  }
  return s;
}

TEST(QuoteLinesPages, FortyFiveLinesPauseAfter20And40AndTheLastPageAfter45) {
  EditorRig rig;
  writeQuoteLines(rig, 45);
  int16_t openLine = 3;
  rig.type("x\x1b[B\r\r\r");  // other keys and an arrow key are ignored
  quoteLines(rig.call, rig.call.editorLines, openLine);
  EXPECT_EQ(rig.sent(), kQuoteTitle + listing(1, 20, 45) + kBarEraser + listing(21, 40, 45) + kBarEraser +
                            listing(41, 45, 45) + kBarEraser + kClear);
  EXPECT_EQ(openLine, 3);
}

TEST(QuoteLinesPages, QOnTheFirstPageEndsWithoutQuoting) {
  EditorRig rig;
  writeQuoteLines(rig, 45);
  int16_t openLine = 1;
  rig.type("q");
  quoteLines(rig.call, rig.call.editorLines, openLine);
  EXPECT_EQ(rig.sent(), kQuoteTitle + listing(1, 20, 45) + kBarEraser + kClear);
  EXPECT_EQ(openLine, 1);
}

struct RangeCase {
  const char* name;
  std::string keys;       // after the pause of the 5-line file
  std::string questions;  // what the questions show, answers echoed
  std::vector<std::string> lines;  // the editor lines 1 to lines.size() afterwards
  int16_t openLine;
};

std::string firstQuestion() { return kWhite + "FIRST Line to Quote (1 to 5) <ENTER> = 2 : " + kCyan; }
std::string lastQuestion(int f) {
  const std::string n = std::to_string(f);
  return kWhite + "LAST  Line to Quote (" + n + " to 5) <ENTER> = " + n + " : " + kCyan;
}

class QuoteLinesRange : public ::testing::TestWithParam<RangeCase> {};

TEST_P(QuoteLinesRange, CopiesTheLinesBetweenTwoSeparators) {
  EditorRig rig;
  writeQuoteLines(rig, 5);
  rig.call.editorLines.setLine(1, "my text");
  rig.call.editorLines.setLine(4, "leftover");
  int16_t openLine = 2;
  rig.type(GetParam().keys);
  quoteLines(rig.call, rig.call.editorLines, openLine);
  EXPECT_EQ(rig.sent(), kQuoteTitle + listing(1, 5, 5) + kBarEraser + kBarEraser + "\r\n" + GetParam().questions +
                            kClear);
  EXPECT_EQ(openLine, GetParam().openLine);
  for (size_t i = 0; i < GetParam().lines.size(); ++i) {
    EXPECT_EQ(rig.call.editorLines.lines[i], GetParam().lines[i]) << "line " << i + 1;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QuoteLinesRange,
    ::testing::Values(
        RangeCase{"EnterTwiceQuotesLineTwo", "+\r\r", firstQuestion() + "\r\n" + lastQuestion(2) + "\r\n",
                  {"my text", "", "q2", ""}, 5},
        RangeCase{"FirstOutOfRangeIsAskedAgainLastDefaultsToFirst", "+0\r6\r3\r\r",
                  firstQuestion() + "0\r\n" + firstQuestion() + "6\r\n" + firstQuestion() + "3\r\n" +
                      lastQuestion(3) + "\r\n",
                  {"my text", "", "q3", ""}, 5},
        RangeCase{"LastBelowFirstIsAskedAgain", "+2\r1\r4\r",
                  firstQuestion() + "2\r\n" + lastQuestion(2) + "1\r\n" + lastQuestion(2) + "4\r\n",
                  {"my text", "", "q2", "q3", "q4", ""}, 7},
        RangeCase{"NoNumberIsReadAgainWithoutTheQuestion", "+ab\r1\r5\r",
                  firstQuestion() + "ab\r\n1\r\n" + lastQuestion(1) + "5\r\n",
                  {"my text", "", "q1", "q2", "q3", "q4", "q5", ""}, 9}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(QuoteLinesLimit, From98OneLineGoesIntoLine99AndTheRestIsRefused) {
  EditorRig rig;
  writeQuoteLines(rig, 12);
  for (int16_t i = 1; i <= 97; ++i) rig.call.editorLines.setLine(i, "t" + std::to_string(i));
  int16_t openLine = 98;
  rig.type("+2\r10\r");
  quoteLines(rig.call, rig.call.editorLines, openLine);
  EXPECT_EQ(openLine, 100);
  EXPECT_EQ(rig.call.editorLines.line(97), "t97");
  EXPECT_EQ(rig.call.editorLines.line(98), "");
  EXPECT_EQ(rig.call.editorLines.line(99), "q2");
  EXPECT_EQ(rig.call.editorLines.line(100), "");
  const std::string sent = rig.sent();
  const std::string sorry =
      "10\r\n\r\n" + kWhite + "Sorry, you can't quote more lines, maximum lines of message has been reached." + kCyan +
      "\r\n" + kClear;
  EXPECT_TRUE(sent.ends_with(sorry)) << sent;
  EXPECT_EQ(rig.console.clock.slept, 3000u);
}

// A file put in the quote file's place while the caller typed, by a rename
// or as a symbolic link, is not read back: the file error report, 5.
TEST(QuoteLinesFile, AnotherFileInItsPlaceIsRefusedAndNotShown) {
  for (bool link : {false, true}) {
    EditorRig rig;
    writeQuoteFile(rig.call, messageOf({"hello"}));
    rig.dir.write("secret", "the sysop's secret\r\n");
    const std::string quote = rig.dir / "QUILQUOT.CSA";
    if (link) {
      ASSERT_EQ(::unlink(quote.c_str()), 0);
      ASSERT_EQ(::symlink((rig.dir / "secret").c_str(), quote.c_str()), 0);
    } else {
      ASSERT_EQ(::rename((rig.dir / "secret").c_str(), quote.c_str()), 0);
    }
    int16_t openLine = 1;
    rig.type("+2\r3\r");
    EXPECT_EQ(stopCodeOf([&] { quoteLines(rig.call, rig.call.editorLines, openLine); }), 5);
    EXPECT_NE(rig.sent().find("QuilMail v3.15 Error -=> File Access Denied : C:\\QUILQUOT.CSA"), std::string::npos)
        << rig.sent();
    EXPECT_EQ(rig.sent().find("secret"), std::string::npos);
    EXPECT_EQ(openLine, 1);
  }
}

TEST(QuoteLinesLimit, AtOpenLine100NothingIsCopied) {
  EditorRig rig;
  writeQuoteLines(rig, 3);
  rig.call.editorLines.setLine(100, "open");
  int16_t openLine = 100;
  rig.type("+\r\r");
  quoteLines(rig.call, rig.call.editorLines, openLine);
  EXPECT_EQ(openLine, 100);
  EXPECT_EQ(rig.call.editorLines.line(100), "open");
  EXPECT_NE(rig.sent().find("Sorry, you can't quote more lines"), std::string::npos);
}

// A message of 300 lines, the first of 80 characters without a blank: the
// file holds all of them, the + command shows 96 lines of at most 80
// characters.
TEST(QuoteLinesLongMessage, ThreeHundredLinesGiveNinetySixLinesOfEightyCharacters) {
  EditorRig rig;
  std::vector<std::string> lines(300);
  lines[0] = std::string(80, 'y');
  for (size_t i = 1; i < lines.size(); ++i) lines[i] = "m" + std::to_string(i + 1);
  writeQuoteFile(rig.call, messageOf(lines));
  EXPECT_EQ(rig.dir.read("QUILQUOT.CSA").substr(kHeaderBlock.size(), 85), " > " + std::string(80, 'y') + "\r\n");
  int16_t openLine = 1;
  rig.type("\r\r\r\r+4\r\r");
  quoteLines(rig.call, rig.call.editorLines, openLine);
  const std::string sent = rig.sent();
  EXPECT_NE(sent.find(shown(4, " > " + std::string(77, 'y'))), std::string::npos);
  EXPECT_NE(sent.find(shown(96, " > m93") + kLastPage), std::string::npos) << sent;
  EXPECT_EQ(sent.find(shown(97, "")), std::string::npos);
  EXPECT_NE(sent.find(kWhite + "FIRST Line to Quote (1 to 96) <ENTER> = 2 : "), std::string::npos);
  EXPECT_EQ(rig.call.editorLines.line(2), " > " + std::string(77, 'y'));
  EXPECT_EQ(openLine, 4);
}

TEST(QuoteLinesAgain, ASecondCommandOffersTheSameLines) {
  EditorRig rig;
  writeQuoteLines(rig, 4);
  int16_t openLine = 1;
  rig.type("+\r\r");
  quoteLines(rig.call, rig.call.editorLines, openLine);
  const std::string first = rig.sent();
  rig.type("+\r\r");
  quoteLines(rig.call, rig.call.editorLines, openLine);
  EXPECT_EQ(rig.sent(), first);
  EXPECT_EQ(rig.call.editorLines.line(5), "q2");
  EXPECT_EQ(openLine, 7);
}

// ---- What a quoted message may send to the terminal ----

struct HostileQuoteCase {
  const char* name;
  std::string from;
  std::string text;                // the one message line
  std::string fileHeader;          // line 2 of the quote file
  std::string fileLine;            // line 4 of the quote file
  std::string shownHeader;         // line 2 as the + command shows it
  std::string shownLine;           // line 4 as shown, and as it is copied into the text
};

const std::string kEsc = "\x1b";

class HostileQuote : public ::testing::TestWithParam<HostileQuoteCase> {};

TEST_P(HostileQuote, TheFileKeepsItsLinesAndThePlusCommandShowsAndCopiesOnlyWhatMayPass) {
  const HostileQuoteCase& c = GetParam();
  EditorRig rig;
  MessageRecord m = messageOf({c.text});
  m.fromName = c.from;
  writeQuoteFile(rig.call, m);
  EXPECT_EQ(rig.dir.read("QUILQUOT.CSA"), " \r\n" + c.fileHeader + "\r\n \r\n" + c.fileLine + "\r\n");

  int16_t openLine = 1;
  rig.type("+4\r\r");
  quoteLines(rig.call, rig.call.editorLines, openLine);
  EXPECT_EQ(rig.sent(), kQuoteTitle + shown(1, " ") + shown(2, c.shownHeader) + shown(3, " ") +
                            shown(4, c.shownLine) + kLastPage + kBarEraser + kBarEraser + "\r\n" + kWhite +
                            "FIRST Line to Quote (1 to 4) <ENTER> = 2 : " + kCyan + "4\r\n" + kWhite +
                            "LAST  Line to Quote (4 to 4) <ENTER> = 4 : " + kCyan + "\r\n" + kClear);
  EXPECT_EQ(rig.call.editorLines.line(2), c.shownLine);
}

const std::string kMary = "In a message of <12 Mar 26 10:00:00>, Mary Jones writes :";

INSTANTIATE_TEST_SUITE_P(
    Cases, HostileQuote,
    ::testing::Values(
        HostileQuoteCase{"TitleSetInTheFromName", "Evil" + kEsc + "]0;TITLE\aGuy", "hi",
                         "In a message of <12 Mar 26 10:00:00>, Evil ]0;TITLE Guy writes :", " > hi",
                         "In a message of <12 Mar 26 10:00:00>, Evil ]0;TITLE Guy writes :", " > hi"},
        HostileQuoteCase{"LineEndInTheFromNameStaysOnItsLine", "Mary\r\nJones", "hi",
                         "In a message of <12 Mar 26 10:00:00>, Mary  Jones writes :", " > hi",
                         "In a message of <12 Mar 26 10:00:00>, Mary  Jones writes :", " > hi"},
        HostileQuoteCase{"ClipboardWriteInTheText", "Mary Jones", "see" + kEsc + "]52;c;ZXZpbA==\a this", kMary,
                         " > see" + kEsc + "]52;c;ZXZpbA==\a this", kMary, " > see this"},
        HostileQuoteCase{"StatusAndSettingQueriesInTheText", "Mary Jones",
                         "ask" + kEsc + "[6n" + kEsc + "P$qm" + kEsc + "\\ now", kMary,
                         " > ask" + kEsc + "[6n" + kEsc + "P$qm" + kEsc + "\\ now", kMary, " > ask now"},
        HostileQuoteCase{"DcsStringAndLoneEscInTheText", "Mary Jones",
                         "a" + kEsc + "P1;1|17/ab" + kEsc + "\\b" + kEsc + "\x82", kMary,
                         " > a" + kEsc + "P1;1|17/ab" + kEsc + "\\b" + kEsc + "\x82", kMary, " > ab\x82"},
        HostileQuoteCase{"ColoursOfAnAnsiMessagePass", "Mary Jones", kEsc + "[1;33mYellow" + kEsc + "[0m", kMary,
                         " > " + kEsc + "[1;33mYellow" + kEsc + "[0m", kMary,
                         " > " + kEsc + "[1;33mYellow" + kEsc + "[0m"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(QuoteLinesMissingFile, AQuoteFileDeletedBeforeTheCommandEndsTheDoorWithItsReport) {
  EditorRig rig;
  int16_t openLine = 1;
  EXPECT_EQ(stopCodeOf([&] { quoteLines(rig.call, rig.call.editorLines, openLine); }), 2);
  const std::string sent = rig.console.line.sent;
  EXPECT_NE(sent.find("QuilMail v3.15 Error -=> File Not Found : C:\\QUILQUOT.CSA\r\n\r\nQuilMail v3.15 Halt, "
                      "errorlevel : 2"),
            std::string::npos)
      << sent;
}

}  // namespace
