#include "common/mailindex.h"

#include <cstring>

#include "common/bytes.h"

namespace {

// The run's index in use is the index whose files may be open, or nullptr.
// Set as soon as a create or open starts (a fatal error on the way must
// reach the file opened first), cleared when the index closes, is abandoned
// or goes away.
void takeUp(RunContext& run, MailIndex& mail) {
  mail.run = &run;
  run.mailIndexInUse = &mail;
}

void giveUp(MailIndex& mail) {
  if (mail.run != nullptr && mail.run->mailIndexInUse == &mail) mail.run->mailIndexInUse = nullptr;
}

// Closes both files without writing into them.
void abandonFiles(MailIndex& mail) {
  abandonRecordFile(mail.recordFile);
  abandonKeyIndex(mail.keyIndex);
}

constexpr size_t kReservedLinkAt = 0;
constexpr size_t kNameKeyAt = 4;
constexpr size_t kAreaRecordAt = 8;
constexpr size_t kMessageNumberAt = 9;
constexpr size_t kReservedTailAt = 11;
static_assert(kReservedTailAt + 4 == kMailIndexRecordLength, "a mail index record is 15 bytes");

// From the entry the index cursor stands on (found: there is one), reads
// records until one carries nameKey: entries of other names under the same
// index key are passed over.
MailRun readMailRun(MailIndex& mail, bool found, int32_t recordNumber, IndexKey key, uint32_t nameKey,
                    MailIndexRecord& record) {
  const IndexKey runKey = indexKeyOf(nameKey);
  uint8_t bytes[kMailIndexRecordLength];
  while (found && key == runKey) {
    readRecord(mail.recordFile, recordNumber, bytes);
    record = decodeMailIndexRecord(bytes);
    if (!(indexKeyOf(record.nameKey) == key)) return MailRun::kMismatch;
    if (record.nameKey == nameKey) return MailRun::kRecord;
    found = advanceKey(mail.keyIndex, recordNumber, key);
  }
  return MailRun::kEnd;
}

// Whether the open file holds whole records only.
bool wholeRecords(RecordFile& file) {
  uint64_t size = 0;
  return file.file.size(&size).ok() && size % file.recordLength == 0;
}

// Opens both files of mail; on a failure nothing stays open (the open's
// error as openMailIndex gives it).
MailIndexOpen openFiles(Container& container, MailIndex& mail, std::string_view dataPath,
                        std::string_view indexPath, OpenFor how, platform::FileResult* error) {
  platform::FileResult opened =
      openRecordFile(container, mail.recordFile, dataPath, kMailIndexRecordLength, how);
  if (error != nullptr) *error = opened;
  if (!opened.ok()) return MailIndexOpen::kDataMissing;
  if (!wholeRecords(mail.recordFile)) {
    abandonRecordFile(mail.recordFile);
    return MailIndexOpen::kDataMissing;
  }
  opened = openKeyIndex(container, mail.keyIndex, indexPath, kMailKeyLength, true, how);
  if (error != nullptr) *error = opened;
  if (!opened.ok()) {
    closeRecordFile(mail.recordFile);
    return MailIndexOpen::kIndexMissing;
  }
  if (!wholeRecords(mail.keyIndex.records)) {
    abandonKeyIndex(mail.keyIndex);
    closeRecordFile(mail.recordFile);
    return MailIndexOpen::kIndexMissing;
  }
  return MailIndexOpen::kOpened;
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

MailIndex::~MailIndex() {
  abandonFiles(*this);
  giveUp(*this);
}

platform::FileResult createMailIndex(RunContext& run, MailIndex& mail, std::string_view dataPath,
                                     std::string_view indexPath) {
  takeUp(run, mail);
  if (platform::FileResult e =
          createRecordFile(run.container, mail.recordFile, dataPath, kMailIndexRecordLength);
      !e.ok()) {
    giveUp(mail);
    return e;
  }
  createKeyIndex(run.container, mail.keyIndex, indexPath, kMailKeyLength, true);
  return {};
}

MailIndexOpen openMailIndex(RunContext& run, MailIndex& mail, std::string_view dataPath,
                            std::string_view indexPath, OpenFor how, platform::FileResult* error) {
  takeUp(run, mail);
  const MailIndexOpen opened = openFiles(run.container, mail, dataPath, indexPath, how, error);
  if (opened != MailIndexOpen::kOpened) giveUp(mail);
  return opened;
}

int32_t addMailRecord(MailIndex& mail, const MailIndexRecord& record) {
  uint8_t bytes[kMailIndexRecordLength];
  encodeMailIndexRecord(record, bytes);
  int32_t number = appendRecord(mail.recordFile, bytes);
  insertKey(mail.keyIndex, number, indexKeyOf(record.nameKey));
  return number;
}

MailRun firstMailRecord(MailIndex& mail, uint32_t nameKey, MailIndexRecord& record) {
  int32_t number = 0;
  const IndexKey key = indexKeyOf(nameKey);
  bool found = lookupKey(mail.keyIndex, key, number);
  return readMailRun(mail, found, number, key, nameKey, record);
}

MailRun nextMailRecord(MailIndex& mail, uint32_t nameKey, MailIndexRecord& record) {
  int32_t number = 0;
  IndexKey key;
  bool found = advanceKey(mail.keyIndex, number, key);
  return readMailRun(mail, found, number, key, nameKey, record);
}

void closeMailIndex(MailIndex& mail) {
  closeRecordFile(mail.recordFile);
  closeKeyIndex(mail.keyIndex);
  giveUp(mail);
}

void abandonOpenMailIndex(RunContext& run) {
  if (run.mailIndexInUse == nullptr) return;
  abandonFiles(*run.mailIndexInUse);
  run.mailIndexInUse = nullptr;
}
