/*
 * Runs two tables of strings through properCaseWords and capitalisedWords; the first starts a new
 * word after a blank, the second after whatever is not a letter.
 */
#include "compiler/screenforms.h"

#include <gtest/gtest.h>

namespace {

struct FormCase {
  const char* in;
  const char* out;
};

TEST(ProperCaseWords, CapitalisesTheFirstLetterOfEachBlankSeparatedRun) {
  const FormCase cases[] = {
      {"C:\\OPUS\\QUIL.CFG", "C:\\opus\\quil.cfg"},
      {"c:\\mail\\quilarea.dat", "C:\\mail\\quilarea.dat"},
      {"/TMP/BOARD/QUIL.CFG", "/Tmp/board/quil.cfg"},
      {"12AB CD  eF", "12Ab Cd  Ef"},
      {"", ""},
      {"\x8e\x41",
       "\x8e"
       "A"},
  };
  for (const FormCase& c : cases) EXPECT_EQ(properCaseWords(c.in), c.out) << c.in;
}

// Digits and underscores end a run as separators do, so b1x becomes B1X and a_b becomes A_B.
TEST(CapitalisedWords, KeepsOnlyTheFirstLetterOfEachRunUpper) {
  const FormCase cases[] = {
      {"C:\\FIDO\\ECHO.LOG", "C:\\Fido\\Echo.Log"},
      {"c:\\fido\\echotoss.log", "C:\\Fido\\Echotoss.Log"},
      {"/tmp/b1x/a_b", "/Tmp/B1X/A_B"},
      {"", ""},
  };
  for (const FormCase& c : cases) EXPECT_EQ(capitalisedWords(c.in), c.out) << c.in;
}

}  // namespace
