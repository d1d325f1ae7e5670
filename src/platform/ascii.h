// Letter case of the ASCII letters, the only letters whose case the door and
// the compiler change: A to Z and a to z; every other byte (code page 437
// letters included) stays as it is. Kept in the platform layer, header-only,
// so that DOS names and the programs' own text use the same rule.
#ifndef QUIL_PLATFORM_ASCII_H_
#define QUIL_PLATFORM_ASCII_H_

// a to z become A to Z.
constexpr char upperAscii(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

// A to Z become a to z.
constexpr char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

#endif  // QUIL_PLATFORM_ASCII_H_
