// Fuzzes quilboard's password file of any bytes as serve and the user
// command read it: a damaged line is reported by its number, and what is
// read holds only caller names and Argon2id hashes, each name needing its
// password, and is written back as the same text.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "board/passwords.h"
#include "harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<PasswordEntry> entries;
  size_t badLine = 0;
  if (!parsePasswords(text, entries, badLine)) {
    if (badLine == 0 || badLine > size_t(std::count(text.begin(), text.end(), '\n')) + 1) {
      finding("a damaged password file names no line of it");
    }
    return 0;
  }
  if (badLine != 0) finding("a sound password file names a damaged line");
  for (const PasswordEntry& e : entries) {
    if (!isCallerName(e.name)) finding("a name read is no caller name");
    if (!e.hash.starts_with("$argon2id$") || e.hash.find_first_of(" \t\r\n") != std::string::npos) {
      finding("a hash read is no Argon2id string");
    }
    if (!needsPassword(entries, e.name)) finding("a name read needs no password");
  }
  const std::string written = formatPasswords(entries);
  if (written != text && written != std::string(text) + "\n") finding("the file is not written back as read");
  return 0;
}
