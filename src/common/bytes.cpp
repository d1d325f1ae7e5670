#include "common/bytes.h"

#include <cstring>

std::string getNulField(const uint8_t* p, size_t width, size_t maxLength, NoNul noNul) {
  const void* nul = std::memchr(p, 0, width);
  size_t length = nul != nullptr ? size_t(static_cast<const uint8_t*>(nul) - p)
                  : noNul == NoNul::kEmpty ? 0
                                           : width;
  if (length > maxLength) length = maxLength;
  return std::string(reinterpret_cast<const char*>(p), length);
}

void putNulField(uint8_t* p, size_t width, std::string_view text) {
  std::memset(p, 0, width);
  if (width == 0) return;
  std::memcpy(p, text.data(), text.size() < width ? text.size() : width - 1);
}
