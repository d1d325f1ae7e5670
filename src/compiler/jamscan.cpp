#include "compiler/jamscan.h"

#include <algorithm>

#include "common/charset.h"
#include "common/namekey.h"
#include "compiler/number.h"

namespace {

// The numbers that the mail index holds end here.
constexpr uint32_t kIndexEnd = uint32_t(INT16_MAX) + 1;

}  // namespace

int JamAreaScan::open(const std::string& basePath) {
  path_ = basePath;
  return base_.open(basePath, platform::DosFile::Access::kRead);
}

JamMark JamAreaScan::mark() {
  uint32_t count = 0;
  // indexRecords asks only the size of the open .JDX.
  (void)base_.indexRecords(count);  // a failing size query counts no records: nothing new
  return {uint32_t(std::min<uint64_t>(uint64_t(base_.baseHeader().baseMsgNum) + count, UINT32_MAX)),
          base_.baseHeader().modCounter};
}

int JamAreaScan::read(uint32_t first, uint32_t end, const std::function<bool(const HeaderRead&)>& wanted,
                      ScanArea& area, size_t& leftOut) {
  leftOut = 0;
  if (end > kIndexEnd) {
    uint32_t beyond = 0;
    if (int code = base_.countLive(std::max(first, kIndexEnd), end, beyond)) return code;
    leftOut = beyond;
  }
  JamMessage jam;
  MessageRecord msg;
  return base_.scanHeaders(first, std::min(end, kIndexEnd), [&](const JamBase::ScannedHeader& scanned) {
    HeaderRead read;
    read.status = int16_t(scanned.status);
    if (scanned.status == 0) {
      jam.header = *scanned.header;
      if (!decodeJamSubfields(scanned.subfields, jam.subfields)) {
        read.status = kJamDamaged;
      } else {
        (void)jamMessageRecord(jam, msg, false);  // a header alone cuts no lines: always 0
        if (msg.attribute & kMsgReceived) return;
        read.attribute = msg.attribute;
        read.toName = keyedName(msg.toName, [&] { return jamMessageCharset(jam); });
        read.nameKey = nameKey(read.toName);
        if (!wanted(read)) return;
      }
    }
    ScanFile& file = area.files.emplace_back();
    file.name = jamReference(path_, scanned.number);
    file.messageNumber = int16_t(scanned.number);
    area.headers.push_back(std::move(read));
  });
}

int readJamMark(const std::string& basePath, JamMark& mark) {
  JamAreaScan scan;
  if (int code = scan.open(basePath)) return code;
  mark = scan.mark();
  return 0;
}
