/*
 * Checks that packed user keys decode from raw bytes, and that a table filled with keys made from
 * names finds those names and rejects others.
 */
#include "compiler/userkeys.h"

#include <gtest/gtest.h>

#include <string>

#include "common/namekey.h"

namespace {

// Lowest byte first: 0x11223344 becomes 44 33 22 11.
std::string keyBytes(uint32_t k) { return std::string{char(k), char(k >> 8), char(k >> 16), char(k >> 24)}; }

TEST(UserKeys, DecodesWholeLittleEndianRecordsOnly) {
  std::string bytes = keyBytes(0x11223344) + keyBytes(0xFFFFFFFF) + "\x01\x02";
  std::vector<uint32_t> keys = decodeUserKeys(bytes);
  EXPECT_EQ(keys, (std::vector<uint32_t>{0x11223344, 0xFFFFFFFF}));
  EXPECT_TRUE(decodeUserKeys("\x01\x02\x03").empty());
}

TEST(UserKeys, KnowsExactlyTheKeysOfTheTable) {
  std::vector<uint32_t> keys;
  for (int i = 0; i < 20000; ++i) keys.push_back(nameKey("USER " + std::to_string(i)));
  keys.push_back(keys.front());  // a key listed twice is harmless
  UserKeys table;
  table.set(keys);
  // The count includes the repeat: 20000 names plus one.
  EXPECT_EQ(table.count(), 20001u);
  EXPECT_TRUE(table.contains(nameKey("user 0")));
  EXPECT_TRUE(table.contains(nameKey("USER 19999")));
  EXPECT_FALSE(table.contains(nameKey("USER 20000")));
  EXPECT_FALSE(table.contains(nameKey("")));
  // A second set replaces the earlier keys instead of adding to them, so an empty list clears the
  // table.
  table.set({});
  EXPECT_FALSE(table.contains(nameKey("USER 0")));
}

}  // namespace
