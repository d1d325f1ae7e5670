/*
 * Holds the list of known keys against the places that must agree with it: the row tables of the
 * door and the compiler, the key table in the reference, and the manual page. A key added to or
 * removed from one of them alone fails here. The other tests check the nearest-key suggestion and
 * the warnings for a doubtful line, which depend on the line, the row of its key and the value
 * that row would store. The row tables are built once and shared by the tests.
 */
#include "common/configkeys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>

#include "common/configfile.h"
#include "common/words.h"
#include "compiler/settings.h"
#include "door/settings.h"

namespace {

bool hasRow(std::span<const ConfigKey> rows, std::string_view name) {
  for (const ConfigKey& row : rows) {
    if (row.name == name) return true;
  }
  return false;
}

// The door's rows, on settings that live as long as the test program.
const std::vector<ConfigKey>& doorRows() {
  // Declared before the rows because they are made from it and may point into its fields, as the
  // targets of a ConfigKey do. A local variable would leave them pointing at nothing after the
  // return.
  static DoorSettings settings;
  static const std::vector<ConfigKey> rows = doorConfigKeys(settings);
  return rows;
}

// The compiler's rows, the same way.
const std::vector<ConfigKey>& compilerRows() {
  static CompilerSettings settings;
  static const std::vector<ConfigKey> rows = compilerConfigKeys(settings);
  return rows;
}

// The door's row of key.
const ConfigKey* doorRow(std::string_view key) {
  for (const ConfigKey& row : doorRows()) {
    if (row.name == key) return &row;
  }
  // Null is an ordinary answer: it tells configLineWarning that the door has no row for this key.
  return nullptr;
}

}  // namespace

TEST(KnownKeys, NameEveryKeyOfBothProgramsAndNoOther) {
  for (const ConfigKey& row : doorRows()) {
    // A key with a row but no entry in the known list gives null here. The ASSERT ends the test
    // then, as the next line reads through the pointer.
    const KnownKey* known = findKnownKey(row.name);
    ASSERT_NE(known, nullptr) << row.name;
    EXPECT_TRUE(known->programs & kReadByDoor) << row.name;
  }
  for (const ConfigKey& row : compilerRows()) {
    const KnownKey* known = findKnownKey(row.name);
    ASSERT_NE(known, nullptr) << row.name;
    EXPECT_TRUE(known->programs & kReadByCompiler) << row.name;
  }
  // The other direction. Comparing for equality catches both a program flag without a row and a
  // row without its flag, and a key read by both programs must be in both tables.
  for (const KnownKey& known : knownConfigKeys()) {
    EXPECT_EQ(hasRow(doorRows(), known.name), (known.programs & kReadByDoor) != 0) << known.name;
    EXPECT_EQ(hasRow(compilerRows(), known.name), (known.programs & kReadByCompiler) != 0) << known.name;
  }
}

TEST(KnownKeys, TheNearestKeyIsOfferedOnlyWhenItIsNear) {
  struct Case {
    std::string_view word, nearest;
  };
  // An empty second column means no suggestion. SYSTEMDATNRSDEC_3 is one character away from both
  // _1 and _2, and _1 is the one offered.
  const Case cases[] = {
      {"DELETE_MESAGES", "DELETE_MESSAGES"},     // a letter dropped
      {"DELETE_MESSSAGES", "DELETE_MESSAGES"},   // one added
      {"QUILMAIL_TIMEUOT", "QUILMAIL_TIMEOUT"},  // two swapped
      {"PATH_TO_QUILMIAL", "PATH_TO_QUILMAIL"},
      {"PATH_TO_SYSTEMDATA", "PATH_TO_SYSTEMDAT"},
      {"SYSTEMDATNRSDEC_3", "SYSTEMDATNRSDEC_1"},
      {"LOGFIL", "LOGFILE"},
      {"COMPORTS", "COMPORT"},
      {"THIS", ""},  // a comment's first word
      {"SYSOP", ""},
      {"ZZZZ_ZZZZ", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(nearestKnownKey(c.word), c.nearest) << c.word;
}

TEST(ConfigWarnings, NameTheMistakeAndWhatIsTaken) {
  struct Case {
    std::string_view line;
    std::string_view warning;
  };
  // An empty warning means the line is let pass. FOO_BAR is near no key but is still reported,
  // while "This is my board" passes as plain text. An equals sign is explained only when a known
  // key stands before it, so "X=1 is no key" passes. The value named as taken is not the same for
  // each switch: a wrong word gives NO for DELETE_MESSAGES but YES for ECHO_HIGHWATER. The
  // time-out "3O" ends in the letter O.
  const Case cases[] = {
      {"DELETE_MESAGES YES", "DELETE_MESAGES is no key; did you mean DELETE_MESSAGES?"},
      {"  delete_mesages yes", "DELETE_MESAGES is no key; did you mean DELETE_MESSAGES?"},
      {"FOO_BAR 1", "FOO_BAR is no key of QuilMail or QuilComp"},
      {"delete_messages=yes",
       "delete_messages=yes is no key; the value follows the key after a blank: DELETE_MESSAGES yes"},
      {"PATH_TO_QUILMAIL=C:\\QUILMAIL",
       "PATH_TO_QUILMAIL=C:\\QUILMAIL is no key; the value follows the key after a blank: PATH_TO_QUILMAIL "
       "C:\\QUILMAIL"},
      {"X=1 is no key", ""},
      {"DELETE_MESSAGES Y", "DELETE_MESSAGES Y is neither YES nor NO; NO is taken"},
      {"DELETE_MESSAGES", "DELETE_MESSAGES without a value is neither YES nor NO; NO is taken"},
      {"YES", ""},  // 4 characters or fewer: skipped
      {"USE_ECHOTOSS YESTERDAY", "USE_ECHOTOSS YESTERDAY is neither YES nor NO; NO is taken"},
      {"ECHO_HIGHWATER OFF", "ECHO_HIGHWATER OFF is neither YES nor NO; YES is taken"},
      {"QUILMAIL_TIMEOUT 3O",
       "QUILMAIL_TIMEOUT 3O is no number of seconds from 1 to 65535; the time-out before it (180 unless set) "
       "is "
       "kept"},
      {"QUILMAIL_TIMEOUT 0",
       "QUILMAIL_TIMEOUT 0 is no number of seconds from 1 to 65535; the time-out before it (180 unless set) "
       "is "
       "kept"},
      {"LOCK_GROUP_PRIV SYSOP",
       "LOCK_GROUP_PRIV SYSOP is none of TWIT, DISGRACE, NORMAL, WORTHY; the lock-group privilege before it "
       "(none "
       "unless set) is kept"},
      {"CALLER_CHARSET LATIN1",
       "CALLER_CHARSET LATIN1 is neither CP437 nor UTF8; the character set before it (CP437 unless set) is "
       "kept"},
      {"REPLY_CHARSET UTF16",
       "REPLY_CHARSET UTF16 is neither CP437 nor UTF8; the reply character set before it (CP437 unless set) is "
       "kept"},
      {"QUOTE_STYLE INITIAL",
       "QUOTE_STYLE INITIAL is neither PLAIN nor INITIALS; the quote style before it (PLAIN unless set) is "
       "kept"},
      // Values that are right, and lines that are no mistake.
      {"DELETE_MESSAGES no", ""},
      {"QUOTE_STYLE initials", ""},
      {"QUILMAIL_TIMEOUT 600", ""},
      {"LOCK_GROUP_PRIV worthy", ""},
      {"CALLER_CHARSET utf-8", ""},
      {"REPLY_CHARSET UTF8", ""},
      {"LOGFILE NONE", ""},
      {"DRIVE_Q /srv/q", ""},
      {"; DELETE_MESAGES YES", ""},
      {"This is my board", ""},
      {"SYSTEMDATNRSDEC_1 1 2 3", ""},  // the compiler's key
  };
  for (const Case& c : cases) {
    // The row is looked up by the upper-cased first word, so "  delete_mesages yes" is searched as
    // DELETE_MESAGES. For a word like that or FOO_BAR the row is null and stored stays empty.
    const ConfigKey* row = doorRow(configLineKey(c.line));
    std::string stored;
    if (row != nullptr) {
      stored = upperCase(configLineValue(c.line, row->value));
      // Cuts the value to the row's limit, as the reader does when it stores one. The min matters
      // for short values: resize to the limit alone would fill them up with NUL characters, and
      // "NO" would no longer equal "NO".
      stored.resize(std::min(stored.size(), row->limit));
    }
    EXPECT_EQ(configLineWarning(c.line, row, stored), c.warning) << c.line;
  }
}

TEST(ConfigWarnings, TheCompilersReadingDecidesWhatItTakes) {
  // The compiler compares the first three letters of USE_ECHOTOSS.
  const ConfigKey* row = nullptr;
  for (const ConfigKey& r : compilerRows()) {
    if (r.name == "USE_ECHOTOSS") row = &r;
  }
  ASSERT_NE(row, nullptr);
  // The same line gets "NO is taken" in the door's cases above. What differs is the row and the
  // stored value: cut to three letters, YESTERDAY is YES to the compiler. The warning must
  // therefore follow what was stored and not the word on the line.
  EXPECT_EQ(configLineWarning("USE_ECHOTOSS YESTERDAY", row, "YES"),
            "USE_ECHOTOSS YESTERDAY is neither YES nor NO; YES is taken");
  // Y is no shorter form of YES: three letters are compared, and one is not enough.
  EXPECT_EQ(configLineWarning("USE_ECHOTOSS Y", row, "Y"),
            "USE_ECHOTOSS Y is neither YES nor NO; NO is taken");
}

TEST(KnownKeys, EveryKeyHasItsRowInTheReferencesKeyTable) {
  // The path starts from the test data folder, so the test reads the reference in the source tree
  // and not an installed copy.
  std::ifstream table(std::string(QUIL_TEST_DATA) + "/../../docs/configuration.md");
  ASSERT_TRUE(table.good());
  // The extra parentheses around the first iterator are needed; without them C++ reads the line as
  // the declaration of a function.
  const std::string text((std::istreambuf_iterator<char>(table)), std::istreambuf_iterator<char>());
  for (const KnownKey& key : knownConfigKeys()) {
    // The line break, bar and backquote before the name tie the match to the first column of a
    // table row. A key merely mentioned in the running text does not count, nor does a longer key
    // that begins with this one.
    EXPECT_NE(text.find("\n| `" + std::string(key.name) + "` | "), std::string::npos) << key.name;
  }
}

// The keys that quil.cfg(5) describes: the word after each entry's
// ".TP\n.BI \"" in its KEYS section.
static std::vector<std::string> manualPageKeys() {
  std::ifstream page(std::string(QUIL_TEST_DATA) + "/../../man/quil.cfg.5");
  EXPECT_TRUE(page.good());
  const std::string text((std::istreambuf_iterator<char>(page)), std::istreambuf_iterator<char>());
  const size_t begin = text.find("\n.SH KEYS\n");
  // Searching from begin + 1 keeps the KEYS heading from matching itself. If no section follows,
  // end is npos and substr takes the rest of the page.
  const size_t end = text.find("\n.SH ", begin + 1);
  EXPECT_NE(begin, std::string::npos);
  const std::string keys = text.substr(begin, end - begin);
  std::vector<std::string> names;
  const std::string entry = "\n.TP\n.BI ";
  for (size_t at = keys.find(entry); at != std::string::npos; at = keys.find(entry, at + 1)) {
    size_t start = at + entry.size();
    // An entry may stand in quotes or not. From "LOGFILE followed by a blank, the quote is skipped
    // and the name ends at the blank, giving LOGFILE.
    if (keys[start] == '"') ++start;
    names.push_back(keys.substr(start, keys.find_first_of(" \"\n", start) - start));
  }
  return names;
}

TEST(KnownKeys, TheManualPageDescribesEveryKeyOfBothProgramsAndNoOther) {
  const std::vector<std::string> described = manualPageKeys();
  const auto isDescribed = [&](std::string_view name) {
    return std::find(described.begin(), described.end(), name) != described.end();
  };
  for (const KnownKey& key : knownConfigKeys()) EXPECT_TRUE(isDescribed(key.name)) << key.name;
  // Each program's own table, which decides what it reads.
  for (const ConfigKey& row : doorRows()) EXPECT_TRUE(isDescribed(row.name)) << "door: " << row.name;
  for (const ConfigKey& row : compilerRows()) EXPECT_TRUE(isDescribed(row.name)) << "compiler: " << row.name;
  EXPECT_TRUE(isDescribed("DRIVE_A"));  // DRIVE_A to DRIVE_Z, one entry
  // The way back: a described name that no program knows fails, apart from the one entry that
  // stands for all drive keys.
  for (const std::string& name : described) {
    EXPECT_TRUE(name == "DRIVE_A" || findKnownKey(name) != nullptr) << name << " is described but no key";
  }
  // The loops above would not notice a key described twice; the count does. The one extra is the
  // DRIVE_A entry, which the known keys do not include.
  EXPECT_EQ(described.size(), knownConfigKeys().size() + 1);
}
