// The output filter: what of a header field or a message text reaches the
// terminal, byte for byte, also when a sequence is cut between two pieces.
#include "common/outputfilter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The result has as many bytes as the input: each of the 33 control characters, 0 to 31 and 127,
// turns into one blank, and bytes from 128 up stay, 0x9B among them. The table is built over all
// byte values, so a change to any one of them shows here.
TEST(BlankControls, EveryControlCharacterBecomesABlankAndLettersStay) {
  std::string all;
  // The counter is an int because a char could not reach 256 and the loop would not end.
  for (int c = 0; c < 256; ++c) all += char(c);
  std::string expected = all;
  for (int c = 0; c < 32; ++c) expected[size_t(c)] = ' ';
  expected[127] = ' ';
  EXPECT_EQ(blankControls(all), expected);
  // Only the ESC and the BEL are blanked; the rest of the title sequence stays as harmless
  // letters. TextFilter, in contrast, drops such a sequence with its text.
  EXPECT_EQ(blankControls("Evil\x1b]0;TITLE\aGuy"), "Evil ]0;TITLE Guy");
  // CR and LF give one blank each, so a line end leaves two blanks and the field stays on one
  // line.
  EXPECT_EQ(blankControls("Mary\r\nJones"), "Mary  Jones");
}

// One row of the table below. The name becomes part of the test's name, so it must be unique and
// hold only letters and digits.
struct FilterCase {
  const char* name;
  std::vector<std::string> pieces;  // fed one after the other
  std::string shown;                // what passes, all pieces together
};

class Filter : public ::testing::TestWithParam<FilterCase> {};

// One filter takes all pieces of a case and appends to the same string, so a sequence begun in one
// piece can be finished by the next. The comparison is exact: a byte too many fails as well as one
// missing.
TEST_P(Filter, PassesOnlyTextColoursAndCursorMoves) {
  TextFilter filter;
  std::string out;
  for (const std::string& piece : GetParam().pieces) filter.pass(piece, out);
  filter.end();
  EXPECT_EQ(out, GetParam().shown);
}

// Kept apart from the text after it, because a hex escape takes in every hex digit that follows:
// written as one literal, ESC and "c" would be read as a single number.
const std::string kEsc = "\x1b";

// A CSI sequence is held until its final byte decides. In "[1", CR, ";33m" the CR therefore comes
// out first and the whole colour after it, while a 0x03 in the same place vanishes. Byte 0x18
// gives up the held part, so the "m" behind it is plain text. Of two ESCs in a row the first is
// dropped and the second starts a sequence.
INSTANTIATE_TEST_SUITE_P(
    Cases, Filter,
    ::testing::Values(
        FilterCase{"PlainTextAndLineEndsAndTabsPass", {"Hello\tJohn\r\n"}, "Hello\tJohn\r\n"},
        FilterCase{"CodePageLettersPass", {"caf\x82 \xC4\xC4 \x9B\x9D\x90"}, "caf\x82 \xC4\xC4 \x9B\x9D\x90"},
        FilterCase{
            "ColoursPass", {kEsc + "[0;1;33mYellow" + kEsc + "[m"}, kEsc + "[0;1;33mYellow" + kEsc + "[m"},
        FilterCase{"CursorMovesPass",
                   {kEsc + "[2J" + kEsc + "[10;5H" + kEsc + "[3A" + kEsc + "[B" + kEsc + "[12C" + kEsc +
                    "[D" + kEsc + "[1;1f" + kEsc + "[K" + kEsc + "[s" + kEsc + "[u"},
                   kEsc + "[2J" + kEsc + "[10;5H" + kEsc + "[3A" + kEsc + "[B" + kEsc + "[12C" + kEsc + "[D" +
                       kEsc + "[1;1f" + kEsc + "[K" + kEsc + "[s" + kEsc + "[u"},
        FilterCase{"TitleSetIsDropped", {"a" + kEsc + "]0;TITLE\ab"}, "ab"},
        FilterCase{"TitleSetEndedBySTIsDropped", {"a" + kEsc + "]2;TITLE" + kEsc + "\\b"}, "ab"},
        FilterCase{"ClipboardWriteIsDropped", {"x" + kEsc + "]52;c;ZXZpbA==\ay"}, "xy"},
        FilterCase{"DeviceStatusQueryIsDropped", {"x" + kEsc + "[6ny" + kEsc + "[5n"}, "xy"},
        FilterCase{"DeviceAttributesQueriesAreDropped", {kEsc + "[c" + kEsc + "[>0c" + kEsc + "[=c|"}, "|"},
        FilterCase{"StatusStringRequestIsDropped", {"x" + kEsc + "P$qm" + kEsc + "\\y"}, "xy"},
        FilterCase{
            "DcsStringIsDroppedUpToItsEnd", {"x" + kEsc + "P1;1|17/ab\a\r\nmore" + kEsc + "\\y"}, "xy"},
        FilterCase{
            "ApcPmAndSosStringsAreDropped",
            {"1" + kEsc + "_apc" + kEsc + "\\2" + kEsc + "^pm" + kEsc + "\\3" + kEsc + "Xsos" + kEsc + "\\4"},
            "1234"},
        FilterCase{"LoneEscIsDropped", {"a" + kEsc + kEsc + "[1mb" + kEsc}, "a" + kEsc + "[1mb"},
        FilterCase{"EscAndALetterIsASequenceAndDropped", {"a" + kEsc + "bc"}, "ac"},
        FilterCase{"EscBeforeALetterOfTheCodePageIsDroppedAlone", {kEsc + "\x82!"}, "\x82!"},
        FilterCase{"TwoAndThreeByteEscapeSequencesAreDroppedButCursorSaveAndRestore",
                   {"a" + kEsc + "c" + kEsc + "(0" + kEsc + "#8" + kEsc + "7" + kEsc + "8b"},
                   "a" + kEsc + "7" + kEsc + "8b"},
        FilterCase{"OtherCsiFunctionsAreDropped",
                   {"a" + kEsc + "[?25l" + kEsc + "[21t" + kEsc + "[1 q" + kEsc + "[4h" + kEsc + "[2;3r" +
                    kEsc + "[38:2:1:2:3m" + kEsc + "[5bb"},
                   "ab"},
        FilterCase{"SaveAndRestoreWithParametersAreDropped", {kEsc + "[1;5s" + kEsc + "[2u."}, "."},
        FilterCase{"ControlCharactersATerminalActsOnAreDropped",
                   {"a\x05\a\b\x0b\x0c\x0e\x0f" + std::string(1, '\0') + "z"},
                   "az"},
        // Code page 437 art: glyph bytes that a terminal only shows pass.
        FilterCase{"GlyphBytesOfArtPass",
                   {"\x01\x02\x03\x04\x06\x10\x11\x12\x13\x14\x15\x16\x17\x19\x1c\x1d\x1e\x1f\x7f"},
                   "\x01\x02\x03\x04\x06\x10\x11\x12\x13\x14\x15\x16\x17\x19\x1c\x1d\x1e\x1f\x7f"},
        FilterCase{"GlyphBytesInsideASequenceAreDropped", {kEsc + "[1\x03;33m"}, kEsc + "[1;33m"},
        FilterCase{"DisplayOnlySequencesPass",
                   {kEsc + "[5G" + kEsc + "[3d" + kEsc + "[2E" + kEsc + "[F" + kEsc + "[4@" + kEsc + "[2P" + kEsc +
                    "[7X" + kEsc + "[L" + kEsc + "[3M" + kEsc + "[S" + kEsc + "[2T"},
                   kEsc + "[5G" + kEsc + "[3d" + kEsc + "[2E" + kEsc + "[F" + kEsc + "[4@" + kEsc + "[2P" + kEsc +
                       "[7X" + kEsc + "[L" + kEsc + "[3M" + kEsc + "[S" + kEsc + "[2T"},
        FilterCase{"ReportsModesMarginsAndStringsStayDropped",
                   {"a" + kEsc + "[6n" + kEsc + "[c" + kEsc + "[>0c" + kEsc + "[?1049h" + kEsc + "[4l" + kEsc +
                    "[1;20r" + kEsc + "Pq#0" + kEsc + "\\" + kEsc + "X sos" + kEsc + "\\" + kEsc + "^pm" + kEsc +
                    "\\" + kEsc + "_apc" + kEsc + "\\" + kEsc + "]52;c;eA==\ab"},
                   "ab"},
        FilterCase{"CanEndsASequence", {kEsc + "[1;2\x18m"}, "m"},
        FilterCase{"AControlInsideACsiActsAndTheSequenceGoesOn", {kEsc + "[1\r;33m"}, "\r" + kEsc + "[1;33m"},
        FilterCase{"ACsiTooLongForAnyMoveIsDroppedWhole", {kEsc + "[" + std::string(40, '1') + "mX"}, "X"},
        // Cut between two pieces: recognised as one sequence.
        FilterCase{"AColourCutBetweenPiecesPassesWhole", {"a" + kEsc, "[1;3", "3mb"}, "a" + kEsc + "[1;33mb"},
        FilterCase{"AQueryCutBetweenPiecesIsDroppedWhole", {"a" + kEsc + "[", "6", "nb"}, "ab"},
        FilterCase{"AnOscCutBetweenPiecesIsDroppedUpToItsEnd", {"a" + kEsc + "]0;ti", "tle", "\ab"}, "ab"},
        FilterCase{"AnStCutBetweenPiecesEndsTheString", {"a" + kEsc + "P$q", "m" + kEsc, "\\b"}, "ab"},
        FilterCase{"AnUnendedSequenceAtTheEndIsDropped", {"a" + kEsc + "[1;3"}, "a"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FilterMemory, AMegabyteOscStringIsDroppedAndTheTextAfterItPasses) {
  TextFilter filter;
  std::string out;
  // The string is left open here: "before" passes at once, and what follows counts as title text
  // until an end mark comes.
  filter.pass("before" + kEsc + "]0;", out);
  const std::string chunk(4096, 'A');
  // 256 pieces of 4096 bytes are 1,048,576 bytes, none of which may reach the output.
  for (int i = 0; i < 256; ++i) filter.pass(chunk, out);
  // The BEL ends the string, and "after" is text again.
  filter.pass("\aafter", out);
  EXPECT_EQ(out, "beforeafter");
}

TEST(FilterEnd, ASequenceHeldAtTheEndDoesNotReachTheNextText) {
  TextFilter filter;
  std::string out;
  filter.pass("one" + kEsc + "[1", out);
  // Without this call the "m" of the next text would complete ESC "[1" to a colour, and the output
  // would be "one", ESC "[1m", " two". With it the held bytes are gone and the "m" is a letter.
  filter.end();
  filter.pass("m two", out);
  EXPECT_EQ(out, "onem two");
}

}  // namespace
