/*
 * Keeps user passwords as a list of names and salted hashes, and turns that list into text and
 * back, one line per user with a tab between the two. Names are matched by nameKey, so spellings
 * with the same key share an entry. Setting a password changes only the list in memory; the caller
 * formats and stores it.
 */
#include "board/passwords.h"

#include <sodium.h>

#include <algorithm>
#include <cstdint>

#include "common/lastcaller.h"
#include "common/namekey.h"
#include "common/text.h"

namespace {

constexpr std::string_view kHashPrefix = "$argon2id$";

bool isCallerChar(uint8_t c) { return (c >= 32 && c <= 126) || isCp437Letter(char(c)); }

// A hash as crypto_pwhash_str makes it: the Argon2id prefix, printable
// characters without blanks, shorter than its buffer.
bool isHash(std::string_view hash) {
  return hash.size() < crypto_pwhash_STRBYTES && hash.starts_with(kHashPrefix) &&
         std::all_of(hash.begin(), hash.end(), [](char c) { return c > 32 && c < 127; });
}

bool sameKey(const PasswordEntry& entry, std::string_view name) {
  return nameKey(entry.name) == nameKey(name);
}

}  // namespace

bool isCallerName(std::string_view name) {
  return !name.empty() && name.size() <= kMaxLastCallerName && name.front() != ' ' && name.back() != ' ' &&
         std::all_of(name.begin(), name.end(), [](char c) { return isCallerChar(uint8_t(c)); });
}

// On failure badLine is the number of the refused line, counted from 1, and entries holds the
// lines before it: a third line without a tab gives 3 and two entries. An empty line is refused
// too.
bool parsePasswords(std::string_view text, std::vector<PasswordEntry>& entries, size_t& badLine) {
  entries.clear();
  badLine = 0;
  while (!text.empty()) {
    ++badLine;
    const size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    // The last line may lack its newline. The end is then npos, and npos + 1 would wrap to 0,
    // remove nothing and loop forever.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    const size_t tab = line.find('\t');
    if (tab == std::string_view::npos) return false;
    PasswordEntry entry{std::string(line.substr(0, tab)), std::string(line.substr(tab + 1))};
    if (!isCallerName(entry.name) || !isHash(entry.hash)) return false;
    entries.push_back(std::move(entry));
  }
  badLine = 0;
  return true;
}

std::string formatPasswords(const std::vector<PasswordEntry>& entries) {
  std::string text;
  for (const PasswordEntry& e : entries) text += e.name + "\t" + e.hash + "\n";
  return text;
}

bool setPassword(std::vector<PasswordEntry>& entries, std::string_view name, std::string_view password) {
  char hash[crypto_pwhash_STRBYTES];
  // Hashing comes before the list is touched, so a failure leaves the old password in place.
  // sodium_init gives 1 when already initialised, hence the test for a negative result.
  if (sodium_init() < 0 ||
      crypto_pwhash_str(hash, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0) {
    return false;
  }
  std::erase_if(entries, [name](const PasswordEntry& e) { return sameKey(e, name); });
  entries.push_back({std::string(name), hash});
  return true;
}

bool needsPassword(const std::vector<PasswordEntry>& entries, std::string_view name) {
  return std::any_of(entries.begin(), entries.end(),
                     [name](const PasswordEntry& e) { return sameKey(e, name); });
}

bool passwordFits(const std::vector<PasswordEntry>& entries, std::string_view name,
                  std::string_view password) {
  if (sodium_init() < 0) return false;
  // A name without an entry never fits, so logon asks needsPassword first. Comparing keys first
  // spares the slow hash check for other users' entries.
  return std::any_of(entries.begin(), entries.end(), [&](const PasswordEntry& e) {
    return sameKey(e, name) &&
           crypto_pwhash_str_verify(e.hash.c_str(), password.data(), password.size()) == 0;
  });
}
