// The name key: the 32-bit value under which a person's name is looked up,
// in the mail index and in the board's user-name index alike. It is the
// CRC-32 register over the name's bytes, each upper-cased by the ASCII rule
// (a to z only), with the table of the reflected polynomial 0xEDB88320, the
// register preset to 0xFFFFFFFF and no final inversion: the empty name has
// the key 0xFFFFFFFF.
#ifndef QUIL_COMMON_NAMEKEY_H_
#define QUIL_COMMON_NAMEKEY_H_

#include <cstdint>
#include <string_view>

uint32_t nameKey(std::string_view name);

// The CRC of a JAM base (CRC-32/JAMCRC): the same register over the name's
// bytes each lower-cased by the ASCII rule (A to Z only; bytes from 0x80 on
// as they are), as a JAM index holds it for a recipient: "Sam Sysop" and
// "sam sysop" give the same value, the empty name 0xFFFFFFFF.
uint32_t jamNameCrc(std::string_view name);

#endif  // QUIL_COMMON_NAMEKEY_H_
