/*
 * Pins the text alignedDisplayName builds: the entry in parentheses, set right in five columns,
 * then a comma, a blank and the name.
 */
#include "compiler/areas.h"

#include <gtest/gtest.h>

namespace {

struct DisplayCase {
  const char* entry;
  const char* name;
  const char* display;
};

TEST(AlignedDisplayName, LinesTheNamesUpWhateverTheEntryLength) {
  const DisplayCase cases[] = {
      {"1", "Netmail", "  (1), Netmail"},
      {"12", "Local", " (12), Local"},
      {"123", "Echo", "(123), Echo"},
      {"300", "Low bits", "(300), Low bits"},
      {"$9", "Hex", " ($9), Hex"},
      {"-1", "Signed", " (-1), Signed"},
      {"7", "", "  (7), "},
  };
  for (const DisplayCase& c : cases) EXPECT_EQ(alignedDisplayName(c.entry, c.name), c.display) << c.entry;
}

TEST(AlignedDisplayName, IsCutTo60Characters) {
  std::string name(70, 'N');
  std::string display = alignedDisplayName("1", name);
  // The prefix takes 7 characters, so 53 of the 70 fit in the 60.
  EXPECT_EQ(display, "  (1), " + name.substr(0, 53));
}

}  // namespace
