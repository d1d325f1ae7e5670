/*
 * Converts one area table record to and from its 242 bytes, using the same offsets and limits both
 * ways, so that a record whose strings fit comes back unchanged.
 */
#include "common/areatable.h"

#include "common/bytes.h"

namespace {

// Each string field takes its limit plus a length byte, which gives the next offset: 0 + 73 = 73,
// 73 + 61 = 134, 134 + 33 = 167, 167 + 73 = 240.
constexpr size_t kFolderAt = 0;
constexpr size_t kDisplayNameAt = 73;
constexpr size_t kEchoTagAt = 134;
constexpr size_t kNextPathAt = 167;
constexpr size_t kPrivilegeAt = 240;
constexpr size_t kEchoAreaAt = 241;

}  // namespace

void encodeAreaTableRecord(const AreaTableRecord& record, uint8_t out[kAreaTableRecordSize]) {
  putLengthField(out + kFolderAt, kAreaFolderLimit, record.messageFolder);
  putLengthField(out + kDisplayNameAt, kAreaDisplayNameLimit, record.displayName);
  putLengthField(out + kEchoTagAt, kAreaEchoTagLimit, record.echoTag);
  putLengthField(out + kNextPathAt, kAreaNextPathLimit, record.nextMessagePath);
  out[kPrivilegeAt] = record.privilege;
  out[kEchoAreaAt] = record.echoArea;
}

void decodeAreaTableRecord(const uint8_t in[kAreaTableRecordSize], AreaTableRecord* record) {
  record->messageFolder = getLengthField(in + kFolderAt, kAreaFolderLimit);
  record->displayName = getLengthField(in + kDisplayNameAt, kAreaDisplayNameLimit);
  record->echoTag = getLengthField(in + kEchoTagAt, kAreaEchoTagLimit);
  record->nextMessagePath = getLengthField(in + kNextPathAt, kAreaNextPathLimit);
  record->privilege = in[kPrivilegeAt];
  record->echoArea = in[kEchoAreaAt];
}
