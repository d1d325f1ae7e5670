/*
 * Both name hashes run one table-driven CRC loop and differ only in the case folded to, so their
 * values aren't interchangeable.
 */
#include "common/namekey.h"

#include <array>

#include "platform/ascii.h"

namespace {

// Entry n is n after eight single-bit steps, letting crcRegister take whole bytes.
constexpr std::array<uint32_t, 256> makeTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}

constexpr std::array<uint32_t, 256> kTable = makeTable();

// The register over name's bytes, each first passed through fold.
template <char (*fold)(char)>
uint32_t crcRegister(std::string_view name) {
  uint32_t reg = 0xFFFFFFFFu;
  for (char ch : name) {
    const uint8_t c = uint8_t(fold(ch));
    // For a first byte 0x41 this is kTable[0xBE] ^ 0x00FFFFFF.
    reg = kTable[(reg ^ c) & 0xFF] ^ (reg >> 8);
  }
  return reg;
}

}  // namespace

uint32_t nameKey(std::string_view name) { return crcRegister<upperAscii>(name); }

uint32_t jamNameCrc(std::string_view name) { return crcRegister<lowerAscii>(name); }
