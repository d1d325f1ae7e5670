/*
 * Converts found records between strings and their fixed 167-byte form, and decides whether a
 * record's path may be read. Encoding and decoding share the offsets below, so a layout change has
 * to reach both. readFoundRecord does not check the path it returns: callers pass msgPath to
 * inAreaFolder before they open the message it names.
 */
#include "door/foundlist.h"

#include "common/bytes.h"

namespace {

constexpr size_t kPathAt = 0;
constexpr size_t kAreaNameAt = 73;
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

bool inAreaFolder(const FoundList& list, std::string_view msgPath) {
  if (std::string base; isJamReference(msgPath, &base)) {
    for (const std::string& area : list.areaFolders) {
      if (area == base) return true;
    }
    return false;
  }
  constexpr std::string_view kExtension = ".MSG";
  const size_t slash = msgPath.rfind('\\');
  if (slash == std::string_view::npos) return false;
  std::string_view name = msgPath.substr(slash + 1);
  // The <= also refuses a bare ".MSG", so number holds at least one character and front() is
  // valid.
  if (name.size() <= kExtension.size() || name.substr(name.size() - kExtension.size()) != kExtension)
    return false;
  std::string_view number = name.substr(0, name.size() - kExtension.size());
  if (number.front() == '-') number.remove_prefix(1);
  // "-12.MSG" has become "12" and passes; "-.MSG" has become empty and is refused.
  if (number.empty() || number.size() > 5) return false;
  for (char c : number) {
    if (c < '0' || c > '9') return false;
  }
  // The whole folder must match exactly, case included, so a subfolder of an area is refused.
  const std::string_view folder = msgPath.substr(0, slash);
  for (const std::string& area : list.areaFolders) {
    if (area == folder) return true;
  }
  return false;
}

platform::FileResult readFoundRecord(FoundList& list, uint64_t number, FoundRecord* record) {
  uint8_t bytes[kFoundRecordSize];
  // Record 2 starts at byte 334. After a failure *record keeps its old contents.
  platform::FileResult code = list.file.seek(number * kFoundRecordSize);
  if (code.ok()) code = list.file.readExact(bytes, sizeof bytes);
  if (code.ok()) decodeFoundRecord(bytes, record);
  return code;
}
