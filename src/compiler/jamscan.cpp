#include "compiler/jamscan.h"

#include <algorithm>

#include "common/bytes.h"
#include "common/charset.h"
#include "common/namekey.h"

namespace {

// The numbers that the mail index holds end here.
constexpr uint32_t kIndexEnd = uint32_t(INT16_MAX) + 1;

// The RECVRNAME of a header's subfield bytes, as a message file's to-name
// reads (up to a NUL, at most kMaxMessageName), without copying the
// others; false when a subfield runs past the bytes (decodeJamSubfields'
// rule).
bool receiverName(std::string_view bytes, std::string_view& name) {
  name = {};
  bool found = false;
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  for (size_t at = 0; at < bytes.size();) {
    if (bytes.size() - at < kJamSubfieldHeaderSize) return false;
    const uint16_t id = getU16(p + at);
    const uint32_t length = getU32(p + at + 4);
    at += kJamSubfieldHeaderSize;
    if (length > bytes.size() - at) return false;
    if (id == kJamReceiverName && !found) {
      name = bytes.substr(at, length);
      name = name.substr(0, std::min(name.find('\0'), kMaxMessageName));
      found = true;
    }
    at += length;
  }
  return true;
}

}  // namespace

platform::FileResult JamAreaScan::open(platform::DosDisk& disk, const std::string& basePath) {
  path_ = basePath;
  return base_.open(disk, basePath, platform::DosFile::Access::kRead);
}

platform::FileResult JamAreaScan::mark(JamMark& out) {
  uint32_t count = 0;
  if (platform::FileResult code = base_.indexRecords(count); !code.ok()) return code;
  out = {uint32_t(std::min<uint64_t>(uint64_t(base_.baseHeader().baseMsgNum) + count, UINT32_MAX)),
         base_.baseHeader().modCounter};
  return {};
}

platform::FileResult JamAreaScan::read(uint32_t first, uint32_t end,
                                       const std::function<bool(const HeaderRead&)>& wanted, ScanArea& area,
                                       size_t& leftOut) {
  leftOut = 0;
  if (end > kIndexEnd) {
    uint32_t beyond = 0;
    if (platform::FileResult code = base_.countLive(std::max(first, kIndexEnd), end, beyond); !code.ok())
      return code;
    leftOut = beyond;
  }
  JamMessage jam;
  return base_.scanHeaders(first, std::min(end, kIndexEnd), [&](const JamBase::ScannedHeader& scanned) {
    HeaderRead read;
    read.status = platform::FileResult::fromCode(scanned.status);
    std::string_view to;
    if (read.status.ok() && !receiverName(scanned.subfields, to)) read.status = kJamDamaged;
    if (read.status.ok()) {
      if (scanned.header->attribute & kJamRead) return;
      read.attribute = (scanned.header->attribute & kJamPrivate) ? kMsgPrivate : 0;
      // The charset matters only for a name beyond ASCII: the subfields are
      // decoded for it then alone.
      read.toName = keyedName(to, [&] {
        (void)decodeJamSubfields(scanned.subfields, jam.subfields);  // whole: checked by receiverName
        return jamMessageCharset(jam);
      });
      read.nameKey = nameKey(read.toName);
      if (!wanted(read)) return;
    }
    ScanFile& file = area.files.emplace_back();
    file.name = jamReference(path_, scanned.number);
    file.messageNumber = int16_t(scanned.number);
    area.headers.push_back(std::move(read));
  });
}

platform::FileResult readJamMark(platform::DosDisk& disk, const std::string& basePath, JamMark& mark) {
  JamAreaScan scan;
  if (platform::FileResult code = scan.open(disk, basePath); !code.ok()) return code;
  return scan.mark(mark);
}
