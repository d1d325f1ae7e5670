/*
 * Packs a FoundRecord's three strings into a fixed-size record and unpacks them again; both
 * directions share the offsets and limits, so a change to either alters how existing list files
 * read.
 */
#include "door/foundlist.h"

#include "common/bytes.h"

namespace {

constexpr size_t kPathAt = 0;
constexpr size_t kAreaNameAt = 73;
// Follows the area name's length byte and 60 characters: 73 + 61 = 134.
constexpr size_t kEchoTagAt = 134;

}  // namespace

void encodeFoundRecord(const FoundRecord& record, uint8_t out[kFoundRecordSize]) {
  putLengthField(out + kPathAt, kFoundPathLimit, record.msgPath);
  putLengthField(out + kAreaNameAt, kFoundAreaNameLimit, record.areaName);
  putLengthField(out + kEchoTagAt, kFoundEchoTagLimit, record.echoTag);
}

void decodeFoundRecord(const uint8_t in[kFoundRecordSize], FoundRecord* record) {
  record->msgPath = getLengthField(in + kPathAt, kFoundPathLimit);
  record->areaName = getLengthField(in + kAreaNameAt, kFoundAreaNameLimit);
  record->echoTag = getLengthField(in + kEchoTagAt, kFoundEchoTagLimit);
}
