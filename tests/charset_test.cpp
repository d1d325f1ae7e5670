// Character sets of messages: the kludge that names one, and the bytes a
// caller of each kind receives for a message's text (door text through the
// edge of a UTF-8 or a code page 437 line).
#include "common/charset.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/charconv.h"
#include "platform/terminal.h"

namespace {

// What a caller receives of text in charset from.
std::string receivedUtf8(std::string_view text, Charset from) {
  std::string out;
  platform::appendCp437AsUtf8(doorText(text, from), out);
  return out;
}

std::string receivedCp437(std::string_view text, Charset from) {
  std::string out;
  platform::appendShownAsCp437(doorText(text, from), out);
  return out;
}

struct CharsetCase {
  const char* kludge;  // the value of ^ACHRS
  std::string bytes;   // the message's bytes
  std::string utf8;    // what a UTF-8 caller receives
  std::string cp437;   // what a code page 437 caller receives
};

class Received : public ::testing::TestWithParam<CharsetCase> {};

TEST_P(Received, EachCallerGetsTheLettersOfTheMessage) {
  const CharsetCase& c = GetParam();
  Charset charset = charsetNamed(c.kludge);
  EXPECT_EQ(receivedUtf8(c.bytes, charset), c.utf8);
  EXPECT_EQ(receivedCp437(c.bytes, charset), c.cp437);
}

INSTANTIATE_TEST_SUITE_P(
    Charsets, Received,
    ::testing::Values(
        // German in UTF-8: exact both ways (code page 437 has these letters).
        CharsetCase{"UTF-8 4", "sch\xc3\xb6ne Gr\xc3\xbc\xc3\x9f" "e", "schöne Grüße",
                    "sch\x94ne Gr\x81\xe1" "e"},
        CharsetCase{"CP437 2", "sch\x94ne Gr\x81\xe1" "e", "schöne Grüße", "sch\x94ne Gr\x81\xe1" "e"},
        CharsetCase{"IBMPC 2", "\xc9\xcd\xbb", "╔═╗", "\xc9\xcd\xbb"},
        CharsetCase{"LATIN-1 2", "Gr\xfc\xdf" "e \xe9t\xe9 \xa9", "Grüße été ©", "Gr\x81\xe1" "e \x82t\x82 (C)"},
        CharsetCase{"ISO-8859-1 2", "\xe4", "ä", "\x84"},
        CharsetCase{"CP850 2", "\x81\xe1\xb8", "üß©", "\x81\xe1(C)"},
        CharsetCase{"CP852 2", "\x9d\xa2" "d\xab", "Łódź", "L\xa2" "dz"},
        CharsetCase{"ISO-8859-2 2", "\xa3\xf3" "d\xbc", "Łódź", "L\xa2" "dz"},
        CharsetCase{"CP866 2", "\x8f\xe0\xa8\xa2\xa5\xe2", "Привет", "Privet"},
        CharsetCase{"KOI8-R 2", "\xf0\xd2\xc9\xd7\xc5\xd4", "Привет", "Privet"},
        CharsetCase{"ISO-8859-5 2", "\xbf\xe0\xd8\xd2\xd5\xe2", "Привет", "Privet"},
        CharsetCase{"ISO-8859-15 2", "5 \xa4", "5 €", "5 EUR"},
        // ASCII knows no byte above 127; nor does a broken UTF-8 sequence.
        CharsetCase{"ASCII 1", "a\xe9z", "a?z", "a?z"},
        CharsetCase{"UTF-8 4", "a\xc3z \xe2\x82", "a?z ??", "a?z ??"},
        // An unknown set is code page 437, as a message without a kludge.
        CharsetCase{"EBCDIC 2", "\x81\xc4", "ü─", "\x81\xc4"},
        // Colours and line ends pass every conversion.
        CharsetCase{"UTF-8 4", "\x1b[1;31m\xd0\x96\r\n", "\x1b[1;31mЖ\r\n", "\x1b[1;31mZH\r\n"},
        // Art: the glyph bytes the filter lets pass, and DEL.
        CharsetCase{"CP437 2", "\x03\x04\x06\x10\x11\x1e\x1f\x7f", "♥♦♠►◄▲▼⌂",
                    "\x03\x04\x06\x10\x11\x1e\x1f\x7f"}));

TEST(MessageCharset, TheFirstCharsetKludgeOfTheTextCounts) {
  MessageRecord msg;
  msg.lines = {"\x01MSGID: 2:240/1 1", "\x01" "CHRS: UTF-8 4", "\x01" "CHRS: CP866 2", "text"};
  msg.lineCount = 4;
  EXPECT_EQ(messageCharset(msg), kUtf8Charset);
  msg.lines = {"\x01" "CODEPAGE: 866", "text"};
  msg.lineCount = 2;
  EXPECT_EQ(messageCharset(msg), charsetNamed("CP866"));
  msg.lines = {"\x01" "chrs: latin-1 2"};
  msg.lineCount = 1;
  EXPECT_EQ(messageCharset(msg), charsetNamed("ISO-8859-1"));
  msg.lines = {"CHRS: UTF-8 4 is no kludge without its ^A"};
  EXPECT_EQ(messageCharset(msg), kCp437Charset);
}

// The text of a message file and the lines cut from it name the same set:
// a kludge after a bare LF is within a line (LF is dropped), and a soft
// line break in a kludge counts for nothing.
TEST(MessageCharset, TheTextAndItsCutLinesNameTheSameSet) {
  const struct {
    const char* text;
    Charset charset;
  } kCases[] = {
      {"Hi\r\x01" "CHRS: UTF-8 4\r", kUtf8Charset},
      {"Hi\r\n\x01" "CHRS: UTF-8 4\r\n", kUtf8Charset},
      {"Hi\n\x01" "CHRS: UTF-8 4\r", kCp437Charset},
      {"\x8d\x01" "CHRS: UTF-8 4\r", kUtf8Charset},
      {"\x01" "CHR\x8dS: UTF-8 4\r", kUtf8Charset},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(charsetOfText(c.text), c.charset);
    for (bool utf8 : {false, true}) {
      MessageRecord msg;
      ASSERT_EQ(cutMessageLines(c.text, msg, utf8), 0);
      EXPECT_EQ(messageCharset(msg), c.charset);
    }
  }
}

TEST(ShownWidth, ARunCountsOneColumnACharacter) {
  const std::string name = doorText("\xd0\x98\xd0\xb2\xd0\xb0\xd0\xbd J\xc3\xbcrgen", kUtf8Charset);
  EXPECT_EQ(shownWidth(name), 11u);
  EXPECT_EQ(shownWidth(padShown(name, 25)), 25u);
  std::string cut;
  platform::appendCp437AsUtf8(padShown(name, 2), cut);
  EXPECT_EQ(cut, "Ив");
  // A cut between two runs leaves no empty one.
  const std::string two = doorText("\xd0\x96\xe2\x82\xac", kUtf8Charset);
  EXPECT_EQ(cutShown(doorText("a", kUtf8Charset) + two, 1), "a");
  EXPECT_EQ(cutShown(two + "b", 1), "\x0e\xd0\x96\x0f");
}

TEST(CommandLineName, UtfEightLettersBecomeTheBoardsCodePage) {
  EXPECT_EQ(commandLineName("J\xc3\xbcrgen M\xc3\xbcller", true), "J\x81rgen M\x81ller");
  EXPECT_EQ(commandLineName("J\x81rgen", false), "J\x81rgen");
}

TEST(CutUtf8, NeverCutsACharacter) {
  EXPECT_EQ(cutUtf8("ab\xd0\x96", 3), "ab");
  EXPECT_EQ(cutUtf8("ab\xd0\x96", 4), "ab\xd0\x96");
  EXPECT_EQ(cutUtf8("ab\xe2\x82", 9), "ab");  // cut before
  EXPECT_EQ(cutUtf8("a\xe2\x82\xac", 3), "a");
  EXPECT_EQ(cutUtf8("a\xe2\x82\xac", 4), "a\xe2\x82\xac");
}

}  // namespace

namespace {

// An SO or SI that begins no well-formed run (a sysop's screen file may hold
// one) is a byte like any other at both edges.
TEST(Runs, OnlyAWellFormedRunIsOne) {
  const std::pair<std::string, std::string> cases[] = {
      {"a\x0e" "b\x0f" "c", "a\x0e" "b\x0f" "c"},  // ASCII is no run
      {"a\x0e\xff\x0f", "a\x0e\u00a0\x0f"},       // nor a byte that is no UTF-8
      {"a\x0e\x0f", "a\x0e\x0f"},
      {"a\x0e\xd0\x96", "a\x0e╨û"},               // nor one without its SI
      {"\x0f", "\x0f"},
  };
  for (const auto& [text, shown] : cases) {
    std::string cp437, utf8;
    platform::appendShownAsCp437(text, cp437);
    EXPECT_EQ(cp437, text);
    platform::appendCp437AsUtf8(text, utf8);
    EXPECT_EQ(utf8, shown);
  }
  std::string utf8;
  platform::appendCp437AsUtf8("\x82\x0e\xd0\x96\xe2\x82\xac\x0f!", utf8);
  EXPECT_EQ(utf8, "éЖ€!");
}

}  // namespace
