#include "compiler/update.h"

#include <string>
#include <vector>

#include "common/areatable.h"
#include "common/mailindex.h"
#include "common/msgfile.h"
#include "common/namekey.h"
#include "common/report.h"
#include "common/screen.h"
#include "common/status.h"
#include "compiler/areas.h"
#include "compiler/exitcodes.h"
#include "compiler/number.h"
#include "compiler/settings.h"
#include "platform/process.h"

namespace {

[[noreturn]] void cannotRead(const std::string& path) {
  screenClear();
  screenLine("Can't read : " + path + " please do a full compile");
  platform::exitProgram(kExitCannotReadMail);
}

// Indexes the unreceived messages first to last of area r, whoever they are
// addressed to; missing or unreadable files are skipped.
void indexRange(const AreaTableRecord& area, size_t r, int first, int last) {
  MessageRecord header;
  std::string path;
  for (int k = first; k <= last; ++k) {
    path = area.messageFolder + "\\" + std::to_string(k) + ".MSG";
    readHeader(path, header);
    if (takeStatus() != 0) continue;
    if ((header.attribute & kMsgReceived) != 0) continue;
    MailIndexRecord record;
    record.nameKey = nameKey(header.toName);
    record.areaRecord = uint8_t(r);
    record.messageNumber = int16_t(k);
    addMailRecord(record);
  }
}

}  // namespace

int16_t messageNumberOfPath(std::string_view path) {
  size_t cut = path.find_last_of("\\/:");
  return messageNumberOf(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

bool passesTosserFilter(bool filterOn, bool echoArea, std::string_view echoTag, const TagList& tags) {
  return !filterOn || !echoArea || tags.contains(echoTag);
}

void updateAll() {
  const CompilerSettings& s = compilerSettings;
  platform::DosFile table;
  std::vector<AreaTableRecord> areas;
  readAreaTable(table, true, areas);
  bool filterOn = s.useEchoToss && !s.ignoreTosserLog;
  TagList tags;
  if (filterOn) readTosserLog(tags);
  switch (openMailIndex(s.mailDataFile, s.mailIndexFile)) {
    case MailIndexOpen::kOpened:
      break;
    case MailIndexOpen::kDataMissing:
      cannotRead(s.mailDataFile);
    case MailIndexOpen::kIndexMissing:
      cannotRead(s.mailIndexFile);
  }
  for (size_t r = 0; r < areas.size(); ++r) {
    AreaTableRecord& area = areas[r];
    if (!passesTosserFilter(filterOn, area.echoArea != 0, area.echoTag, tags)) continue;
    if (!folderExists(area.messageFolder)) continue;
    screenLine("Updating Area : " + area.displayName);
    std::string current = nextMessageFile(area.messageFolder).substr(0, kAreaNextPathLimit);
    // A folder that cannot be listed tells nothing of its next file: storing
    // the 1.MSG given then would index the whole area again on the next run.
    if (takeStatus() != 0 || current == area.nextMessagePath) continue;
    int first = messageNumberOfPath(area.nextMessagePath);
    int last = messageNumberOfPath(current) - 1;
    indexRange(area, r, first, last);
    area.nextMessagePath = current;
    writeAreaTableRecord(table, r, area);
  }
  int error = table.close();
  platform::takeIoResult();
  closeMailIndex();
  reportFileError(error, s.areaTableFile);
}
