// The entries of an area list, as the compile and quilboard's area command
// both read them.
#include "common/arealist.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

TEST(AreaList, EachWordAfterTheKeyIsAnEntryOfThreeCharacters) {
  const std::vector<AreaListEntry> entries = areaListEntries("SYSTEMDATNRSDEC_1 1  $0B 1000 abc 256 -1");
  struct Expected {
    std::string word;
    std::string text;
    std::optional<uint8_t> area;
  };
  const Expected expected[] = {
      {"1", "1", 1},         //
      {"$0B", "$0B", 11},    // hexadecimal
      {"1000", "100", 100},  // cut to 3 before it is read
      {"abc", "abc", {}},    // no number
      {"256", "256", 0},     // the low 8 bits
      {"-1", "-1", 255},
  };
  ASSERT_EQ(entries.size(), std::size(expected));
  for (size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].word, expected[i].word) << i;
    EXPECT_EQ(entries[i].text, expected[i].text) << i;
    EXPECT_EQ(entries[i].area, expected[i].area) << i;
  }
}

TEST(AreaList, AListOfTheKeyAloneHasNoEntry) {
  EXPECT_TRUE(areaListEntries("SYSTEMDATNRSDEC_2").empty());
  EXPECT_TRUE(areaListEntries("").empty());
}

TEST(AreaList, NamesAnAreaByAnyEntryOfItsNumber) {
  EXPECT_TRUE(areaListNames("SYSTEMDATNRSDEC_2 $0B", 11));
  EXPECT_TRUE(areaListNames("SYSTEMDATNRSDEC_1 x 267", 11));  // 267 is 11 in 8 bits
  EXPECT_FALSE(areaListNames("SYSTEMDATNRSDEC_1 1 2 3", 11));
  EXPECT_FALSE(areaListNames("SYSTEMDATNRSDEC_1 abc", 0));  // no number names no area
}

}  // namespace
