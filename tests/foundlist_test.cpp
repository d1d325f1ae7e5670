/*
 * Checks the fixed layout of a found-message record by encoding it, comparing the raw bytes and
 * decoding it again, then does the same with fields too long for their places and with damaged
 * length bytes.
 */
#include "door/foundlist.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(FoundRecord, EncodesLengthPrefixedFieldsAtTheirOffsets) {
  FoundRecord r{"C:\\OPUS\\MAIL\\12.MSG", "  (1), Mail", "FIDO_ECHO"};
  uint8_t bytes[kFoundRecordSize];
  // Filled with a pattern so that bytes the encoder leaves untouched show up against the zeros
  // expected behind each text.
  std::memset(bytes, 0xAA, sizeof bytes);
  encodeFoundRecord(r, bytes);

  uint8_t expected[kFoundRecordSize] = {};
  auto put = [&](size_t at, const std::string& s) {
    expected[at] = uint8_t(s.size());
    std::memcpy(expected + at + 1, s.data(), s.size());
  };
  put(0, r.msgPath);
  // One length byte and 72 characters come before: 1 + 72 = 73. The next field follows at 73 + 1 +
  // 60 = 134.
  put(73, r.areaName);
  put(134, r.echoTag);
  EXPECT_EQ(0, std::memcmp(bytes, expected, sizeof bytes));

  FoundRecord back;
  decodeFoundRecord(bytes, &back);
  EXPECT_EQ(back.msgPath, r.msgPath);
  EXPECT_EQ(back.areaName, r.areaName);
  EXPECT_EQ(back.echoTag, r.echoTag);
}

TEST(FoundRecord, CutsLongFieldsAndDamagedLengthBytes) {
  FoundRecord r{std::string(80, 'p'), std::string(70, 'a'), std::string(40, 'e')};
  uint8_t bytes[kFoundRecordSize];
  encodeFoundRecord(r, bytes);
  EXPECT_EQ(bytes[0], 72);
  EXPECT_EQ(bytes[73], 60);
  EXPECT_EQ(bytes[134], 32);

  bytes[0] = 255;  // a damaged length byte reads no further than its field
  bytes[134] = 200;
  FoundRecord back;
  decodeFoundRecord(bytes, &back);
  EXPECT_EQ(back.msgPath, std::string(72, 'p'));
  EXPECT_EQ(back.echoTag, std::string(32, 'e'));
}

}  // namespace
