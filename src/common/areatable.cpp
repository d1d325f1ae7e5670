#include "common/areatable.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr size_t kFolderAt = 0;
constexpr size_t kDisplayNameAt = 73;
constexpr size_t kEchoTagAt = 134;
constexpr size_t kNextPathAt = 167;
constexpr size_t kPrivilegeAt = 240;
constexpr size_t kEchoAreaAt = 241;

void putString(uint8_t* field, size_t limit, const std::string& s) {
  size_t n = std::min(s.size(), limit);
  std::memset(field, 0, limit + 1);
  field[0] = uint8_t(n);
  std::memcpy(field + 1, s.data(), n);
}

std::string getString(const uint8_t* field, size_t limit) {
  size_t n = std::min<size_t>(field[0], limit);
  return std::string(reinterpret_cast<const char*>(field + 1), n);
}

}  // namespace

void encodeAreaTableRecord(const AreaTableRecord& record, uint8_t out[kAreaTableRecordSize]) {
  putString(out + kFolderAt, kAreaFolderLimit, record.messageFolder);
  putString(out + kDisplayNameAt, kAreaDisplayNameLimit, record.displayName);
  putString(out + kEchoTagAt, kAreaEchoTagLimit, record.echoTag);
  putString(out + kNextPathAt, kAreaNextPathLimit, record.nextMessagePath);
  out[kPrivilegeAt] = record.privilege;
  out[kEchoAreaAt] = record.echoArea;
}

void decodeAreaTableRecord(const uint8_t in[kAreaTableRecordSize], AreaTableRecord* record) {
  record->messageFolder = getString(in + kFolderAt, kAreaFolderLimit);
  record->displayName = getString(in + kDisplayNameAt, kAreaDisplayNameLimit);
  record->echoTag = getString(in + kEchoTagAt, kAreaEchoTagLimit);
  record->nextMessagePath = getString(in + kNextPathAt, kAreaNextPathLimit);
  record->privilege = in[kPrivilegeAt];
  record->echoArea = in[kEchoAreaAt];
}
