/*
 * Runs raw log bytes through a TagCollector and checks the tags it leaves in a TagList. tagsOf
 * drives the collector tests: it feeds pieces until feed returns false or the bytes run out, calls
 * finish, then copies the first count entries. The piece size lets a test put read borders inside
 * a line or a line end.
 */
#include "compiler/tosserlog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> tagsOf(const std::string& bytes, size_t chunk = 4096) {
  TagList list;
  TagCollector collector(list);
  for (size_t at = 0; at < bytes.size(); at += chunk) {
    if (!collector.feed(std::string_view(bytes).substr(at, chunk))) break;
  }
  collector.finish();
  return std::vector<std::string>(list.tags.begin(), list.tags.begin() + list.count);
}

using Tags = std::vector<std::string>;

TEST(TagCollector, ReadsOneTagPerLineWithEveryLineEnd) {
  EXPECT_EQ(tagsOf("FIDO\r\nLINUX\r\n"), (Tags{"FIDO", "LINUX"}));
  EXPECT_EQ(tagsOf("FIDO\nLINUX\n"), (Tags{"FIDO", "LINUX"}));
  EXPECT_EQ(tagsOf("FIDO\rLINUX\r"), (Tags{"FIDO", "LINUX"}));
  EXPECT_EQ(tagsOf("FIDO\r\nLINUX"), (Tags{"FIDO", "LINUX"}));  // no final line end
  EXPECT_EQ(tagsOf(""), Tags{});
  EXPECT_EQ(tagsOf("FIDO\r\n\x1aLINUX\r\n"), (Tags{"FIDO"}));  // Ctrl-Z ends the file
}

TEST(TagCollector, KeepsCaseBlanksAndBlankLines) {
  EXPECT_EQ(tagsOf("fido \r\n\r\n Linux\r\n"), (Tags{"fido ", "", " Linux"}));
}

TEST(TagCollector, CutsLongLinesTo32Characters) {
  std::string longLine = std::string(32, 'A') + std::string(5000, 'B');
  // Pieces of 7 put the cut inside the fifth piece, bytes 28 to 34, so the line length has to
  // carry over from one feed to the next.
  EXPECT_EQ(tagsOf(longLine + "\r\nNEXT\r\n", 7), (Tags{std::string(32, 'A'), "NEXT"}));
}

TEST(TagCollector, KeepsTheFirst100Lines) {
  std::string log;
  for (int i = 1; i <= 150; ++i) log += "TAG" + std::to_string(i) + "\r\n";
  // The nine tags TAG1 to TAG9 take 54 bytes, so TAG10 is read as "TAG", "10\r" and "\nTA", which
  // splits its line end.
  Tags tags = tagsOf(log, 3);  // a CR LF split between two reads is one line end
  ASSERT_EQ(tags.size(), 100u);
  EXPECT_EQ(tags.front(), "TAG1");
  EXPECT_EQ(tags.back(), "TAG100");
}

TEST(TagList, ComparesExactly) {
  TagList list;
  list.tags[0] = "FIDO";
  list.count = 1;
  EXPECT_TRUE(list.contains("FIDO"));
  EXPECT_FALSE(list.contains("fido"));
  EXPECT_FALSE(list.contains("FIDO "));
  EXPECT_FALSE(list.contains(""));
}

}  // namespace
