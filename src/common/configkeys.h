// Every configuration key that QuilMail or QuilComp reads, in one table:
// its name, which programs read it and what its value may be. Each program
// takes its values with its own table of ConfigKey rows (common/configfile.h);
// this table is what both consult to name a sysop's mistakes: a key that
// neither program knows (with the nearest one that exists), and a value that
// its key cannot take (with what is taken instead). Neither changes what a
// program does with the line.
#ifndef QUIL_COMMON_CONFIGKEYS_H_
#define QUIL_COMMON_CONFIGKEYS_H_

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// Which programs read a key.
enum : uint8_t { kReadByDoor = 1, kReadByCompiler = 2, kReadByBoth = 3 };

// What a key's value may be.
enum class KeySyntax {
  kAny,         // a word, a path or a text: every value is one
  kYes,         // YES or NO; anything but YES counts as NO
  kNotNo,       // YES or NO; anything but NO counts as YES
  kSeconds,     // a number of seconds, 1 to 65535; another value keeps the one before
  kPrivilege,   // TWIT, DISGRACE, NORMAL or WORTHY; another value keeps the one before
  kCharset,     // CP437 or UTF8 (UTF-8); another value keeps the one before
  kQuoteStyle,  // PLAIN or INITIALS; another value keeps the one before
};

struct KnownKey {
  std::string_view name;  // upper case, as the key is compared
  uint8_t programs;       // kReadByDoor, kReadByCompiler or both
  KeySyntax syntax;
  // For a value that keeps the one before: what stays, in the sysop's words.
  std::string_view kept = {};
};

// The whole table, in the order of the README's reference.
std::span<const KnownKey> knownConfigKeys();

// The row of key (upper case), or nullptr when neither program reads it.
// DRIVE_A to DRIVE_Z are no rows: every drive letter is a key.
const KnownKey* findKnownKey(std::string_view key);

// The known key nearest to word by letters changed, added, dropped or
// swapped; empty when none is near enough to be what was meant.
std::string nearestKnownKey(std::string_view word);

// Why value (upper-cased) is not one that key can take, with what is taken
// instead ("is neither YES nor NO; NO is taken"); empty when it is one.
// taken is the value as the reading program stored it (cut to its limit),
// which decides what a YES/NO key counts it as.
std::string configValueComplaint(const KnownKey& key, std::string_view value, std::string_view taken);

#endif  // QUIL_COMMON_CONFIGKEYS_H_
