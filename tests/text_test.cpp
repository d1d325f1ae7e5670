#include "common/text.h"

#include <gtest/gtest.h>

TEST(Text, PadRightAndPadCenterGiveExactWidths) {
  EXPECT_EQ(padRight(std::string(90, 'x'), 79, ' '), std::string(79, 'x'));
  EXPECT_EQ(padRight("", 79, '-'), std::string(79, '-'));
  EXPECT_EQ(padRight("ab", 4, '.'), "ab..");
  // The fill of 8 splits evenly, 4 blanks on each side.
  EXPECT_EQ(padCenter(std::string(71, 'b'), 79, ' '), "    " + std::string(71, 'b') + "    ");
  EXPECT_EQ(padCenter("ab", 5, '*'), "*ab**");    // the odd fill goes to the right
  EXPECT_EQ(padCenter("abcdef", 3, ' '), "bcd");  // excess 3: the left loses 1, the right 2
  // An even excess of 2 loses one character at each end.
  EXPECT_EQ(padCenter("abcde", 3, ' '), "bcd");
  EXPECT_EQ(padCenter("", 3, '-'), "---");
}

TEST(Text, CaseRoutinesTouchOnlyAsciiLetters) {
  EXPECT_EQ(lowerCase("ABC xyz \x8e\x9a 09"), "abc xyz \x8e\x9a 09");
  struct Case {
    std::string_view in, out;
  };
  const Case cases[] = {
      {"(ALL users)", "(All Users)"},    // the parenthesis does not use up the capital
      {"jOHN o'bRIEN", "John O'brien"},  // only a blank starts a word
      {"  two  blanks ", "  Two  Blanks "},
      {"1st net", "1St Net"},
      {"", ""},
      // The compiler's "Reading " and "Writing " lines.
      {"C:\\OPUS\\QUIL.CFG", "C:\\opus\\quil.cfg"},
      {"/TMP/BOARD/QUIL.CFG", "/Tmp/board/quil.cfg"},
      {"12AB CD  eF", "12Ab Cd  Ef"},
      {"\x8e\x41",
       "\x8e"
       "A"},
  };
  for (const Case& c : cases) EXPECT_EQ(capitaliseAfterBlanks(c.in), c.out) << c.in;
}

TEST(Text, CapitaliseLetterRunsKeepsOnlyTheFirstLetterOfEachRunUpper) {
  struct Case {
    std::string_view in, out;
  };
  const Case cases[] = {
      {"jOHN o'bRIEN", "John O'Brien"},  // the apostrophe starts a new run
      {"C:\\FIDO\\ECHO.LOG", "C:\\Fido\\Echo.Log"},
      {"c:\\fido\\echotoss.log", "C:\\Fido\\Echotoss.Log"},
      {"/tmp/b1x/a_b", "/Tmp/B1X/A_B"},
      {"mary-ANN \x84x", "Mary-Ann \x84X"},  // a byte above 127 is no letter
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(capitaliseLetterRuns(c.in), c.out) << c.in;
}

// The letters of code page 437 at the edges of their ranges: a letter
// before "AB" keeps the run going, so the A becomes a; a sign starts none.
TEST(Text, CodePage437LettersCarryTheRunAndSignsDoNot) {
  struct Case {
    uint8_t byte;
    bool letter;
    const char* glyph;
  };
  const Case cases[] = {
      {0x80, true, "C cedilla"},  {0x9A, true, "U diaeresis"},       {0x9B, false, "cent"},
      {0x9E, false, "peseta"},    {0x9F, true, "f with hook"},       {0xA5, true, "N tilde"},
      {0xA6, false, "ordinal a"}, {0xDF, false, "upper half block"}, {0xE0, true, "alpha"},
      {0xEB, true, "delta"},      {0xEC, false, "infinity"},         {0xED, true, "phi"},
      {0xEE, true, "epsilon"},    {0xEF, false, "intersection"},
  };
  for (const Case& c : cases) {
    const std::string in = std::string(1, char(c.byte)) + "AB";
    const std::string out = std::string(1, char(c.byte)) + (c.letter ? "ab" : "Ab");
    EXPECT_EQ(capitaliseLetterRuns(in, LetterRun::kCodePage437), out) << c.glyph;
    EXPECT_EQ(capitaliseLetterRuns(in), std::string(1, char(c.byte)) + "Ab") << c.glyph;  // ASCII runs only
  }
}

TEST(Text, StripCharByMode) {
  struct Case {
    std::string_view text;
    char mode, ch;
    std::string_view out;
  };
  // L and R strip one end, B both ends and A every occurrence, with lower-case modes accepted too;
  // the unknown mode x leaves the text as it is.
  const Case cases[] = {
      {"  a b  ", 'L', ' ', "a b  "}, {"  a b  ", 'r', ' ', "  a b"},   {"  a b  ", 'B', ' ', "a b"},
      {"  a b  ", 'a', ' ', "ab"},    {"  a b  ", 'x', ' ', "  a b  "}, {"    ", 'B', ' ', ""},
      {"    ", 'R', ' ', ""},         {">>> q", 'L', '>', " q"},        {"", 'A', ' ', ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(stripChar(c.text, c.mode, c.ch), c.out) << '"' << c.text << "\" " << c.mode;
  }
}

TEST(Text, LastPosCountsFromOne) {
  // 0 means not found, which is why positions start at 1; "a b c" has blanks at 2 and 4, and the
  // last one counts.
  EXPECT_EQ(lastPos(' ', "nowhitespace"), 0u);
  EXPECT_EQ(lastPos(' ', "a b c"), 4u);
  EXPECT_EQ(lastPos('a', "a"), 1u);
  EXPECT_EQ(lastPos('a', ""), 0u);
}
