#include "common/words.h"

#include <gtest/gtest.h>

TEST(Words, CountAndStartFollowTheWalk) {
  struct Case {
    std::string_view s;
    size_t p;
    unsigned n;
    size_t start;
  };
  const Case cases[] = {
      {"", 1, 1, 0},                                   // empty string
      {"abc", 1, 0, 0},                                // word 0
      {"abc", 4, 1, 0},                                // p beyond the end
      {"abc", 0, 1, 0},                                // p before the start
      {"  ab  cd ", 1, 1, 3},                          // leading blanks
      {"  ab  cd ", 1, 2, 7}, {"  ab  cd ", 1, 3, 0},  // end comes first
      {"  ab  cd ", 4, 1, 4},                          // p inside a word counts its rest as a word
      {"  ab  cd ", 4, 2, 7}, {"a\tb c", 1, 2, 5},     // a tab is a word character
  };
  for (const Case& c : cases) {
    EXPECT_EQ(wordStart(c.s, c.p, c.n), c.start) << '"' << c.s << "\" p=" << c.p << " n=" << c.n;
  }
  EXPECT_EQ(wordCount(""), 0);
  EXPECT_EQ(wordCount("     "), 0);
  EXPECT_EQ(wordCount(" a  b\tc d "), 3);
}

TEST(Words, ExtractKeepsInnerAndTrailingBlanks) {
  struct Case {
    std::string_view s;
    unsigned first, count;
    std::string_view text;
  };
  const Case cases[] = {
      {"", 1, 1, ""},
      {"KEY", 2, 1, ""},        // word 2 missing
      {"KEY value", 2, 0, ""},  // count 0
      {"KEY value", 2, 1, "value"},
      {"KEY value   ", 2, 1, "value   "},   // last word: runs to the end
      {"KEY value   next", 2, 1, "value"},  // blanks before the next word dropped
      {"YOUR_NAME John  Smith ", 2, 2, "John  Smith "},
      {"  KEY  a  b", 1, 3, "KEY  a  b"},
      {"KEY a b c", 2, 5, "a b c"},  // count beyond the last word
  };
  for (const Case& c : cases) {
    EXPECT_EQ(extractWords(c.s, c.first, c.count), c.text)
        << '"' << c.s << "\" first=" << c.first << " count=" << c.count;
  }
}

TEST(Words, UpperCaseTouchesOnlyAsciiLetters) {
  EXPECT_EQ(upperCase("az AZ 09 {}`@\x84\xe1"), "AZ AZ 09 {}`@\x84\xe1");
}
