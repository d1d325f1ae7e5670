// The number conversion that both programs use wherever a text of the
// configuration or a file name stands for a number: the SysOp's message area
// of the door, the compiler's area-list entries and the base name of a
// message file (12 of 12.MSG).
//
// Leading blanks are skipped; an optional "+" or "-" may follow; then either
// decimal digits whose value stays below 2^31, or "$" and one to eight
// hexadecimal digits of either case. The text must end there. Anything else,
// the empty text included, is no number and counts as 0. Callers use the
// value in the width they need (the low 8 bits of an area number, the low 16
// bits of a message number).
#ifndef QUIL_COMMON_NUMBER_H_
#define QUIL_COMMON_NUMBER_H_

#include <cstdint>
#include <optional>
#include <string_view>

// Converts text. Returns true and sets *value for a number; returns false
// and sets *value to 0 otherwise. Hexadecimal values of eight digits wrap
// into the signed range ($FFFFFFFF is -1); a "-" negates in 32 bits.
bool convertNumber(std::string_view text, int32_t* value);

// Decimal digits only (at least one; no blank, sign or "$"): their value, or
// cap when it is larger, so that no length of digits overflows; std::nullopt
// for any other text. The plain decimal fields of the drop file, the
// command lines and the environment are read with it.
std::optional<uint64_t> cappedDecimal(std::string_view text, uint64_t cap);

#endif  // QUIL_COMMON_NUMBER_H_
