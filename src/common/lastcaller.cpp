/*
 * Converts the last-caller record between raw bytes and a struct, both directions sharing the
 * offsets below so that they agree.
 */
#include "common/lastcaller.h"

#include <algorithm>

#include "common/bytes.h"

namespace {

constexpr size_t kNameAt = 0, kNameWidth = 36;
constexpr size_t kPrivilegeAt = 138;
constexpr size_t kAttributesAt = 146;
static_assert(kAttributesAt + 2 <= kLastCallerRecordSize && kNameWidth <= kPrivilegeAt);

}  // namespace

// The last byte read is 147, so p must point to at least 148 bytes.
void decodeLastCaller(const uint8_t* p, LastCallerRecord& caller) {
  caller.name = getNulField(p + kNameAt, kNameWidth, kMaxLastCallerName, NoNul::kEmpty);
  caller.privilege = p[kPrivilegeAt];
  caller.attributes = getU16(p + kAttributesAt);
}

std::optional<uint8_t> namedPrivilege(std::string_view name) {
  static constexpr struct {
    std::string_view name;
    uint8_t value;
  } kNames[] = {{"TWIT", 16}, {"DISGRACE", 48}, {"NORMAL", 80}, {"WORTHY", 96}};
  // The match is exact and case-sensitive: "NORMAL" gives 80, "normal" gives nothing.
  for (const auto& n : kNames) {
    if (name == n.name) return n.value;
  }
  return std::nullopt;
}

void encodeLastCaller(const LastCallerRecord& caller, uint8_t* p) {
  // Must come before the fields are stored, and needs all 1083 bytes at p; whatever the buffer
  // held is lost, so decoding and re-encoding does not keep the board's other bytes.
  std::fill(p, p + kLastCallerRecordSize, uint8_t(0));
  putNulField(p + kNameAt, kNameWidth, caller.name);
  p[kPrivilegeAt] = caller.privilege;
  putU16(p + kAttributesAt, caller.attributes);
}
