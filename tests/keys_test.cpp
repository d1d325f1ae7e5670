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

// Extended keys carry the PC scan code in the high byte and zero in the low one, so "\x1b[A" gives
// 0x4800. In "\x1b[1;2Ax" the sequence runs through the A and is dropped whole; the x after it is
// an ordinary key.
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
                      KeyCase{"CtrlCIsAKey", "\x03", {3}}),
    [](const auto& info) { return std::string(info.param.name); });

// A caller needs pending to know when a flush is due, so it must turn true with the ESC itself and
// false with the byte that completes the key.
TEST(KeyDecoder, PendingOnlyWhileASequenceIsOpen) {
  platform::KeyDecoder decoder;
  uint16_t out[platform::kMaxKeysPerByte];
  EXPECT_EQ(decoder.feed(0x1b, out), 0);
  EXPECT_TRUE(decoder.pending());
  EXPECT_EQ(decoder.feed('[', out), 0);
  EXPECT_TRUE(decoder.pending());
  ASSERT_EQ(decoder.feed('B', out), 1);
  EXPECT_EQ(out[0], 0x5000);
  EXPECT_FALSE(decoder.pending());
}

}  // namespace
