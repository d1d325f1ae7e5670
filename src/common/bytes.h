// Little-endian integers and fixed-width text fields of on-disk records.
//
// Every record the programs read or write (message headers, the board's
// area and last-caller files, the system's own tables) is encoded and
// decoded field by field through these helpers, never by copying a struct.
// The callers check that the buffer holds the record before they use them.
#ifndef QUIL_COMMON_BYTES_H_
#define QUIL_COMMON_BYTES_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

inline uint16_t getU16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }

inline uint32_t getU32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

inline int32_t getI32(const uint8_t* p) { return int32_t(getU32(p)); }

inline void putU16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}

inline void putU32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

inline void putI32(uint8_t* p, int32_t v) { putU32(p, uint32_t(v)); }

// How a NUL-terminated field of width bytes that holds no NUL is read.
enum class NoNul {
  kEmpty,    // the field is the empty string
  kKeepAll,  // the field is its first bytes
};

// The text of a NUL-terminated field: the bytes before the first NUL, cut to
// maxLength characters.
std::string getNulField(const uint8_t* p, size_t width, size_t maxLength, NoNul noNul);

// The text of a length-prefixed field of 1 + maxLength bytes: the length
// byte (above maxLength taken as maxLength), then that many characters.
std::string getLengthField(const uint8_t* p, size_t maxLength);

// Writes text, cut to maxLength characters, into a length-prefixed field of
// 1 + maxLength bytes: zero-filled, then the length byte and the characters.
void putLengthField(uint8_t* p, size_t maxLength, std::string_view text);

// Writes text into a field of width bytes: NUL-filled over the full width,
// then the text's first width - 1 characters at its start, so that a NUL
// always follows the text.
void putNulField(uint8_t* p, size_t width, std::string_view text);

#endif  // QUIL_COMMON_BYTES_H_
