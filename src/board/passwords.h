// The callers' passwords of quilboard serve, kept in a file of quilboard's
// own beside the board's files (DIR/quilboard.pwd), never in the board's
// formats. One line a user, "NAME<TAB>HASH" and LF: NAME a caller name (see
// isCallerName), HASH the salted Argon2id string of libsodium's
// crypto_pwhash_str ("$argon2id$v=19$m=...,t=...,p=...$salt$hash"). The file
// is written whole by rename and readable by its owner alone.
#ifndef QUIL_BOARD_PASSWORDS_H_
#define QUIL_BOARD_PASSWORDS_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

constexpr std::string_view kPasswordFileName = "quilboard.pwd";

// The longest password taken; a longer one is refused when it is set and
// never fits at logon.
constexpr size_t kMaxPassword = 128;

// The largest password file read (some 6000 users' lines); a larger one is
// reported as damaged.
constexpr size_t kMaxPasswordFile = 1024 * 1024;

struct PasswordEntry {
  std::string name;
  std::string hash;
};

// A name a caller may log on with: 1 to 35 characters, each a printable
// ASCII character (32 to 126) or a letter of code page 437 (the accented
// letters 128 to 154 and 159 to 165, the Greek letters 224 to 235, 237 and
// 238); no control character, no blank at either end.
bool isCallerName(std::string_view name);

// Reads the text of the password file into entries. false when a line is
// damaged (no TAB, a name that is no caller name, a hash that is no Argon2id
// string); badLine then tells its number, counting from 1.
bool parsePasswords(std::string_view text, std::vector<PasswordEntry>& entries, size_t& badLine);

// The text of the password file that holds entries.
std::string formatPasswords(const std::vector<PasswordEntry>& entries);

// Sets name's password in entries (replacing the one of the same name key,
// the key under which the door finds the caller's mail). false when no hash
// could be made (libsodium failed to start or had no memory).
bool setPassword(std::vector<PasswordEntry>& entries, std::string_view name, std::string_view password);

// Whether a caller named name must give a password: some entry has its name
// key, so that no other spelling of a protected name (letter case, a name
// of the same key) logs on without one.
bool needsPassword(const std::vector<PasswordEntry>& entries, std::string_view name);

// Whether password opens name's logon: it matches the hash of an entry of
// name's key.
bool passwordFits(const std::vector<PasswordEntry>& entries, std::string_view name,
                  std::string_view password);

#endif  // QUIL_BOARD_PASSWORDS_H_
