#include "board/passwords.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(CallerName, TakesPrintableCharactersAndLettersOfCodePage437Only) {
  const struct {
    std::string name;
    bool taken;
  } kCases[] = {
      {"John Smith", true},
      {"Bert de Groot-O'Neil (2:280/5)", true},
      {"J\x94rg M\x81ller", true},      // Jörg Müller
      {"\xe0\xe1\xe2 \x9f\xa5", true},  // Greek letters, f with hook, Ñ
      {std::string(35, 'x'), true},
      {std::string(36, 'x'), false},
      {"", false},
      {" John", false},
      {"John ", false},
      {"Evil\x1b]0;TITLE\x07Guy", false},
      {"Evil\x1b[2JGuy", false},
      {"John\r\nNode 1: Sam Sysop", false},
      {"Tab\tName", false},
      {"Del\x7f", false},
      {std::string("Nul\0Name", 8), false},
      {"Box \xc4\xc4", false},       // box drawing is no letter
      {"Money \x9c", false},         // the pound sign is no letter
      {"UTF-8 J\xc3\xb6rg", false},  // 0xC3 is box drawing in code page 437
      {"Iac \xff", false},
  };
  for (const auto& c : kCases) EXPECT_EQ(isCallerName(c.name), c.taken) << c.name;
}

const std::string kHash =
    "$argon2id$v=19$m=65536,t=2,p=1$PtQ2TFVWXzoYt4L894XWMw$csM0S6u2lc+FJ0YU+J0Flu+Ny15fqBfnAyQLwuRgDhQ";

TEST(PasswordFile, ReadsWhatItWritesAndNamesTheFirstDamagedLine) {
  std::vector<PasswordEntry> entries;
  size_t badLine = 99;
  ASSERT_TRUE(parsePasswords("", entries, badLine));
  EXPECT_TRUE(entries.empty());
  const std::string text = "John Smith\t" + kHash + "\nMary Jones\t" + kHash + "\n";
  ASSERT_TRUE(parsePasswords(text, entries, badLine));
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[1].name, "Mary Jones");
  EXPECT_EQ(entries[1].hash, kHash);
  EXPECT_EQ(formatPasswords(entries), text);

  const struct {
    std::string text;
    size_t badLine;
  } kDamaged[] = {
      {"John Smith " + kHash + "\n", 1},                                // no TAB
      {"John Smith\t" + kHash + "\n\n", 2},                             // an empty line
      {"John Smith\t" + kHash + "\nMary\x1b[2J\t" + kHash + "\n", 2},   // a name no caller can type
      {"John Smith\tsecret\n", 1},                                      // a password in the clear
      {"John Smith\t$argon2i$v=19$m=4096,t=3,p=1$c2FsdA$aGFzaA\n", 1},  // another kind of hash
      {"John Smith\t" + kHash + "\r\n", 1},                             // a CR in the hash
      {"John Smith\t" + kHash + std::string(100, 'A') + "\n", 1},       // longer than a hash can be
  };
  for (const auto& d : kDamaged) {
    EXPECT_FALSE(parsePasswords(d.text, entries, badLine)) << d.text;
    EXPECT_EQ(badLine, d.badLine) << d.text;
  }
}

TEST(PasswordFile, KeepsOneSaltedHashPerNameKeyAndOpensOnlyWithThePassword) {
  std::vector<PasswordEntry> entries;
  ASSERT_TRUE(setPassword(entries, "John Smith", "first"));
  ASSERT_TRUE(setPassword(entries, "Mary Jones", "first"));
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_TRUE(entries[0].hash.starts_with("$argon2id$"));
  EXPECT_NE(entries[0].hash, entries[1].hash);  // salted: one password, two hashes
  EXPECT_EQ(formatPasswords(entries).find("first"), std::string::npos);

  // A new password for another spelling of the name replaces the old one.
  ASSERT_TRUE(setPassword(entries, "JOHN SMITH", "second"));
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[1].name, "JOHN SMITH");
  EXPECT_FALSE(passwordFits(entries, "John Smith", "first"));
  EXPECT_TRUE(passwordFits(entries, "John Smith", "second"));

  // Every spelling of a protected name needs its password; other names none.
  EXPECT_TRUE(needsPassword(entries, "john smith"));
  EXPECT_FALSE(passwordFits(entries, "john smith", "Second"));
  EXPECT_FALSE(passwordFits(entries, "Mary Jones", "second"));
  EXPECT_FALSE(passwordFits(entries, "Mary Jones", ""));
  EXPECT_FALSE(needsPassword(entries, "Peter van Dijk"));
  EXPECT_FALSE(passwordFits(entries, "Peter van Dijk", "first"));
}

}  // namespace
