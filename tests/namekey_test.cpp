#include "common/namekey.h"

#include <gtest/gtest.h>

// The name key is the CRC-32 register without its final inversion, so it is
// the bitwise complement of the ordinary CRC-32 of the upper-cased name.
TEST(NameKey, IsUninvertedCrc32OfUpperCasedName) {
  EXPECT_EQ(nameKey(""), 0xFFFFFFFFu);
  EXPECT_EQ(nameKey("123456789"), ~0xCBF43926u);  // the CRC-32 check value
  EXPECT_EQ(nameKey("JOHN SMITH"), nameKey("john smith"));
  EXPECT_EQ(nameKey("John O'Brien"), nameKey("JOHN O'BRIEN"));
  EXPECT_NE(nameKey("JOHN SMITH"), nameKey("JOHN SMITH "));
  // Only a to z change case: bytes of code page 437 stay as they are.
  EXPECT_NE(nameKey("\x84"), nameKey("\x8e"));
}
