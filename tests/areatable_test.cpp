/*
 * Pins the byte layout of an area table record in both directions. Strings are stored as a length
 * byte and then the text, in fields at 0, 73, 134 and 167, followed by the privilege at 240 and
 * the echo flag at 241. Text too long for its field is cut when encoding, and a length byte too
 * large for it is cut when decoding.
 */
#include "common/areatable.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(AreaTableRecord, EncodesLengthPrefixedFieldsAtTheirOffsets) {
  AreaTableRecord r;
  r.messageFolder = "C:\\OPUS\\MAIL";
  r.displayName = "  (1), Mail";
  r.echoTag = "FIDO_ECHO";
  r.nextMessagePath = "C:\\OPUS\\MAIL\\8.MSG";
  r.privilege = 80;
  r.echoArea = 1;
  uint8_t bytes[kAreaTableRecordSize];
  // Filled with a nonzero pattern so that a byte the encoder leaves unwritten fails the comparison
  // with the zeroed expected record.
  std::memset(bytes, 0xAA, sizeof bytes);
  encodeAreaTableRecord(r, bytes);

  uint8_t expected[kAreaTableRecordSize] = {};
  auto put = [&](size_t at, const std::string& s) {
    expected[at] = uint8_t(s.size());
    std::memcpy(expected + at + 1, s.data(), s.size());
  };
  put(0, r.messageFolder);
  put(73, r.displayName);
  put(134, r.echoTag);
  put(167, r.nextMessagePath);
  expected[240] = 80;
  expected[241] = 1;
  EXPECT_EQ(0, std::memcmp(bytes, expected, sizeof bytes));

  AreaTableRecord back;
  decodeAreaTableRecord(bytes, &back);
  EXPECT_EQ(back.messageFolder, r.messageFolder);
  EXPECT_EQ(back.displayName, r.displayName);
  EXPECT_EQ(back.echoTag, r.echoTag);
  EXPECT_EQ(back.nextMessagePath, r.nextMessagePath);
  EXPECT_EQ(back.privilege, 80);
  EXPECT_EQ(back.echoArea, 1);
}

TEST(AreaTableRecord, CutsLongStringsToTheirFields) {
  AreaTableRecord r;
  r.messageFolder = std::string(100, 'F');
  r.displayName = std::string(100, 'D');
  r.echoTag = std::string(100, 'E');
  r.nextMessagePath = std::string(100, 'N');
  uint8_t bytes[kAreaTableRecordSize];
  encodeAreaTableRecord(r, bytes);
  EXPECT_EQ(bytes[0], 72);
  EXPECT_EQ(bytes[73], 60);
  EXPECT_EQ(bytes[134], 32);
  EXPECT_EQ(bytes[167], 72);
  // The tag's length byte is at 134 and its 32 characters take 135 to 166.
  EXPECT_EQ(bytes[166], 'E');  // the echo tag ends right before the next field
}

TEST(AreaTableRecord, DamagedLengthBytesAreCutToTheField) {
  uint8_t bytes[kAreaTableRecordSize];
  std::memset(bytes, 'x', sizeof bytes);
  // 255 is more than any of the four fields holds; without the cut a string would run on into the
  // fields after it.
  bytes[0] = 255;
  bytes[73] = 255;
  bytes[134] = 255;
  bytes[167] = 255;
  AreaTableRecord r;
  decodeAreaTableRecord(bytes, &r);
  EXPECT_EQ(r.messageFolder.size(), 72u);
  EXPECT_EQ(r.displayName.size(), 60u);
  EXPECT_EQ(r.echoTag.size(), 32u);
  EXPECT_EQ(r.nextMessagePath.size(), 72u);
}

}  // namespace
