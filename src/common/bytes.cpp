/*
 * Reads and writes fixed-width text fields, clamping each length to the field so that no copy runs
 * past it.
 */
#include "common/bytes.h"

#include <cstring>

std::string getNulField(const uint8_t* p, size_t width, size_t maxLength, NoNul noNul) {
  const void* nul = std::memchr(p, 0, width);
  size_t length = nul != nullptr           ? size_t(static_cast<const uint8_t*>(nul) - p)
                  : noNul == NoNul::kEmpty ? 0
                                           : width;
  if (length > maxLength) length = maxLength;
  return std::string(reinterpret_cast<const char*>(p), length);
}

std::string getLengthField(const uint8_t* p, size_t maxLength) {
  size_t length = p[0] < maxLength ? p[0] : maxLength;
  return std::string(reinterpret_cast<const char*>(p + 1), length);
}

// The length is stored in one byte, so maxLength must not exceed 255.
void putLengthField(uint8_t* p, size_t maxLength, std::string_view text) {
  size_t length = text.size() < maxLength ? text.size() : maxLength;
  std::memset(p, 0, maxLength + 1);
  p[0] = uint8_t(length);
  std::memcpy(p + 1, text.data(), length);
}

void putNulField(uint8_t* p, size_t width, std::string_view text) {
  std::memset(p, 0, width);
  // Nothing fits in a field of width 0, and width - 1 below would wrap to a huge count.
  if (width == 0) return;
  std::memcpy(p, text.data(), text.size() < width ? text.size() : width - 1);
}
