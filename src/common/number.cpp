/*
 * Turns text into numbers in two ways: cappedDecimal takes bare digits and clamps large values,
 * while convertNumber also takes blanks, a sign and hexadecimal and rejects what does not fit.
 */
#include "common/number.h"

#include <algorithm>

namespace {

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<uint64_t> cappedDecimal(std::string_view text, uint64_t cap) {
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    // Clamping after each digit stops the growth: with cap 100, the text 1234 runs 1, 12, 100,
    // 100. The caller's cap * 10 + 9 must itself fit into 64 bits.
    value = std::min(value * 10 + uint64_t(c - '0'), cap);
  }
  return value;
}

bool convertNumber(std::string_view text, int32_t* value) {
  *value = 0;
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  uint32_t magnitude = 0;
  if (i < text.size() && text[i] == '$') {
    ++i;
    size_t digits = text.size() - i;
    // Eight digits fill the 32 bits exactly, so the shifts below lose nothing.
    if (digits == 0 || digits > 8) return false;
    for (; i < text.size(); ++i) {
      int d = hexDigit(text[i]);
      if (d < 0) return false;
      magnitude = magnitude << 4 | uint32_t(d);
    }
  } else {
    if (i == text.size()) return false;
    for (; i < text.size(); ++i) {
      char c = text[i];
      if (c < '0' || c > '9') return false;
      uint64_t next = uint64_t(magnitude) * 10 + uint64_t(c - '0');
      if (next >= (uint64_t(1) << 31)) return false;
      magnitude = uint32_t(next);
    }
  }
  *value = int32_t(negative ? 0u - magnitude : magnitude);
  return true;
}
