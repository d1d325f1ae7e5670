// The one key decoder of the local keyboard and the caller's line: plain
// bytes, Backspace from DEL and Ctrl-H, the extended keys of the usual
// terminals read whole, sequences outside the table read whole and dropped,
// Escape on its own.
#include "platform/keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The name becomes the suffix of the test's name, where gtest accepts no spaces or dashes, so each
// case is named in one run of letters and digits.
struct KeyCase {
  const char* name;
  std::string bytes;
  std::vector<uint16_t> keys;  // with a flush at the end
};

class KeyDecoding : public ::testing::TestWithParam<KeyCase> {};

TEST_P(KeyDecoding, GivesPcKeys) {
  platform::KeyDecoder decoder;
  std::vector<uint16_t> keys;
  // One byte can bring out more than one key: in "\x1bx" the ESC is held back, as it may begin a
  // sequence, and comes out as 0x1b ahead of the x.
  uint16_t out[platform::kMaxKeysPerByte];
  for (char c : GetParam().bytes) {
    int n = decoder.feed(uint8_t(c), out);
    // Only the first n entries belong to this byte; what lies behind them in out is left over or
    // unset.
    keys.insert(keys.end(), out, out + n);
  }
  // Flush stands for "no more bytes are coming". A held ESC then counts as the Escape key, while a
  // sequence already begun, such as "\x1b[9", gives nothing.
  int n = decoder.flush(out);
  keys.insert(keys.end(), out, out + n);
  EXPECT_EQ(keys, GetParam().keys);
  EXPECT_FALSE(decoder.pending());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KeyDecoding,
    ::testing::Values(KeyCase{"Letters", "ab", {'a', 'b'}},
                      KeyCase{"CodePage437Letters", "\x84\xE1\xFE", {0x84, 0xE1, 0xFE}},
                      KeyCase{"DelIsBackspace", "a\x7f", {'a', 8}},
                      KeyCase{"CtrlHIsBackspace", "a\x08", {'a', 8}},
                      KeyCase{"ArrowUp", "\x1b[A", {0x4800}},
                      KeyCase{"ArrowLeftApplicationMode", "\x1bOD", {0x4B00}},
                      KeyCase{"HomeAndEnd", "\x1b[H\x1b[4~", {0x4700, 0x4F00}},
                      KeyCase{"Delete", "\x1b[3~", {0x5300}},
                      KeyCase{"PageDown", "\x1b[6~", {0x5100}},
                      KeyCase{"F1", "\x1bOP", {0x3B00}},
                      KeyCase{"F10", "\x1b[21~", {0x4400}},
                      KeyCase{"F12", "\x1b[24~", {0x8600}},
                      KeyCase{"LinuxConsoleF1", "\x1b[[A", {0x3B00}},
                      KeyCase{"OutsideTheTableIsNoKey", "\x1b[1;2Ax\x1b[200~y", {'x', 'y'}},
                      KeyCase{"LoneEscape", "\x1b", {0x1b}},
                      KeyCase{"EscapeThenLetter", "\x1bx", {0x1b, 'x'}},
                      KeyCase{"EscapeThenArrow", "\x1b\x1b[D", {0x1b, 0x4B00}},
                      KeyCase{"EscapeThenDel", "\x1b\x7f", {0x1b, 8}},
                      KeyCase{"ControlCharacterEndsASequenceAndCounts", "\x1b[1\r", {'\r'}},
                      KeyCase{"HighByteEndsASequenceAndCounts", "\x1bO\x82", {0x82}},
                      KeyCase{"BegunSequenceFlushedIsNoKey", "\x1b[9", {}},
                      KeyCase{"CtrlCIsAKey", "\x03", {3}},
                      // Answers of a terminal to queries: no byte of one is a key.
                      KeyCase{"SettingsAnswerDcs", "a\x1bP1$r0m\x1b\\b", {'a', 'b'}},
                      KeyCase{"ColourReportOscEndedByBel", "\x1b]11;rgb:0000/0000/0000\x07r", {'r'}},
                      KeyCase{"ColourReportOscEndedBySt", "\x1b]10;rgb:ffff/ffff/ffff\x1b\\m", {'m'}},
                      KeyCase{"ApcPmAndSos", "\x1b_Gi=1;OK\x1b\\\x1b^pm\x1b\\\x1bXsos\x1b\\q", {'q'}},
                      KeyCase{"ControlsAndHighBytesInsideAString", "\x1bP\r\x03\x7f\x90Y\x1b\\\r", {'\r'}},
                      KeyCase{"BelEndsOnlyAnOsc", "\x1bPab\x07" "cd\x1b\\e", {'e'}},
                      KeyCase{"CancelEndsAString", "\x1b]0;title\x18y\x1b_x\x1az", {'y', 'z'}},
                      KeyCase{"EscapeInAStringBeginsASequence", "\x1b]0;cut\x1b[A\x1bPcut\x1bx", {0x4800, 0x1b, 'x'}},
                      KeyCase{"LongStringReadWhole", "\x1bP" + std::string(100000, 'M') + "\x1b\\n", {'n'}},
                      KeyCase{"UnendedStringGivesNothing", "\x1bP1$r0m", {}},
                      KeyCase{"HighLettersAreNoC1Controls", "\x90\x9d\x9f\x9c", {0x90, 0x9d, 0x9f, 0x9c}}),
    [](const auto& info) { return std::string(info.param.name); });

// Whether a source should wait kEscapeWaitMs and flush, after each byte: a
// short sequence is pending until it ends; a string is no short sequence to
// be flushed (its pieces may lie apart, and the rest of it is still no key).
struct PendingCase {
  const char* name;
  std::string bytes;
  std::string pendingAfter;    // per byte: 'p' pending, '.' not
  std::vector<uint16_t> keys;  // given by the last byte; the others give none
};

class KeyPending : public ::testing::TestWithParam<PendingCase> {};

TEST_P(KeyPending, OnlyWhileAShortSequenceIsOpen) {
  const PendingCase& c = GetParam();
  ASSERT_EQ(c.bytes.size(), c.pendingAfter.size());
  platform::KeyDecoder decoder;
  uint16_t out[platform::kMaxKeysPerByte];
  for (size_t i = 0; i < c.bytes.size(); ++i) {
    const int n = decoder.feed(uint8_t(c.bytes[i]), out);
    if (i + 1 < c.bytes.size()) {
      EXPECT_EQ(n, 0) << "byte " << i;
    } else {
      EXPECT_EQ(std::vector<uint16_t>(out, out + n), c.keys);
    }
    EXPECT_EQ(decoder.pending(), c.pendingAfter[i] == 'p') << "byte " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, KeyPending,
                         ::testing::Values(PendingCase{"ArrowDown", "\x1b[B", "pp.", {0x5000}},
                                           PendingCase{"SettingsAnswerThenAKey", "\x1bP1$r0m\x1b\\R",
                                                       "p.........", {'R'}}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
