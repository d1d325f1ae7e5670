#include "common/mailindex.h"

#include <cstring>

#include "common/bytes.h"

RecordFile mailRecordFile;
KeyIndex mailKeyIndex;

namespace {

constexpr size_t kReservedLinkAt = 0;
constexpr size_t kNameKeyAt = 4;
constexpr size_t kAreaRecordAt = 8;
constexpr size_t kMessageNumberAt = 9;
constexpr size_t kReservedTailAt = 11;
static_assert(kReservedTailAt + 4 == kMailIndexRecordLength, "a mail index record is 15 bytes");

// From the entry the index cursor stands on (found: there is one), reads
// records until one carries nameKey: entries of other names under the same
// index key are passed over.
MailRun readMailRun(bool found, int32_t recordNumber, IndexKey key, uint32_t nameKey,
                    MailIndexRecord& record) {
  const IndexKey runKey = indexKeyOf(nameKey);
  uint8_t bytes[kMailIndexRecordLength];
  while (found && key == runKey) {
    readRecord(mailRecordFile, recordNumber, bytes);
    record = decodeMailIndexRecord(bytes);
    if (!(indexKeyOf(record.nameKey) == key)) return MailRun::kMismatch;
    if (record.nameKey == nameKey) return MailRun::kRecord;
    found = advanceKey(mailKeyIndex, recordNumber, key);
  }
  return MailRun::kEnd;
}

// Whether the open file holds whole records only.
bool wholeRecords(RecordFile& file) {
  uint64_t size = 0;
  int e = file.file.size(&size);
  return e == 0 && size % file.recordLength == 0;
}

}  // namespace

void encodeMailIndexRecord(const MailIndexRecord& record, uint8_t* out) {
  std::memset(out + kReservedLinkAt, 0, 4);
  putU32(out + kNameKeyAt, record.nameKey);
  out[kAreaRecordAt] = record.areaRecord;
  putU16(out + kMessageNumberAt, uint16_t(record.messageNumber));
  std::memset(out + kReservedTailAt, 0, 4);
}

MailIndexRecord decodeMailIndexRecord(const uint8_t* in) {
  MailIndexRecord record;
  record.nameKey = getU32(in + kNameKeyAt);
  record.areaRecord = in[kAreaRecordAt];
  record.messageNumber = int16_t(getU16(in + kMessageNumberAt));
  return record;
}

IndexKey indexKeyOf(uint32_t nameKey) {
  IndexKey key;
  uint8_t length = uint8_t(nameKey);
  key.length = length > kMailKeyLength ? uint8_t(kMailKeyLength) : length;
  for (int i = 0; i < key.length; ++i) key.chars[i] = uint8_t(nameKey >> (8 * (i + 1)));
  return key;
}

std::string mailFolderFile(std::string_view mailPath, std::string_view name) {
  std::string path(mailPath);
  path += '\\';
  path += name;
  return path;
}

bool createMailIndex(std::string_view dataPath, std::string_view indexPath) {
  if (!createRecordFile(mailRecordFile, dataPath, kMailIndexRecordLength)) return false;
  createKeyIndex(mailKeyIndex, indexPath, kMailKeyLength, true);
  return true;
}

MailIndexOpen openMailIndex(std::string_view dataPath, std::string_view indexPath) {
  if (!openRecordFile(mailRecordFile, dataPath, kMailIndexRecordLength)) return MailIndexOpen::kDataMissing;
  if (!wholeRecords(mailRecordFile)) {
    abandonRecordFile(mailRecordFile);
    return MailIndexOpen::kDataMissing;
  }
  if (!openKeyIndex(mailKeyIndex, indexPath, kMailKeyLength, true)) {
    closeRecordFile(mailRecordFile);
    return MailIndexOpen::kIndexMissing;
  }
  if (!wholeRecords(mailKeyIndex.records)) {
    abandonKeyIndex(mailKeyIndex);
    closeRecordFile(mailRecordFile);
    return MailIndexOpen::kIndexMissing;
  }
  return MailIndexOpen::kOpened;
}

int32_t addMailRecord(const MailIndexRecord& record) {
  uint8_t bytes[kMailIndexRecordLength];
  encodeMailIndexRecord(record, bytes);
  int32_t number = appendRecord(mailRecordFile, bytes);
  insertKey(mailKeyIndex, number, indexKeyOf(record.nameKey));
  return number;
}

MailRun firstMailRecord(uint32_t nameKey, MailIndexRecord& record) {
  int32_t number = 0;
  const IndexKey key = indexKeyOf(nameKey);
  bool found = lookupKey(mailKeyIndex, key, number);
  return readMailRun(found, number, key, nameKey, record);
}

MailRun nextMailRecord(uint32_t nameKey, MailIndexRecord& record) {
  int32_t number = 0;
  IndexKey key;
  bool found = advanceKey(mailKeyIndex, number, key);
  return readMailRun(found, number, key, nameKey, record);
}

void closeMailIndex() {
  closeRecordFile(mailRecordFile);
  closeKeyIndex(mailKeyIndex);
}

void abandonMailIndex() {
  abandonRecordFile(mailRecordFile);
  abandonKeyIndex(mailKeyIndex);
}
