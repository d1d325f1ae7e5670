#include "compiler/compile.h"

#include <string>
#include <vector>

#include "common/mailindex.h"
#include "common/namekey.h"
#include "common/screen.h"
#include "common/status.h"
#include "common/words.h"
#include "compiler/areas.h"
#include "compiler/exitcodes.h"
#include "compiler/number.h"
#include "compiler/settings.h"
#include "compiler/userkeys.h"
#include "platform/process.h"

bool compileIndexes(const MessageRecord& msg, uint32_t key) {
  if ((msg.attribute & kMsgReceived) != 0) return false;
  return isKnownUser(key) || upperCase(msg.toName) == compilerSettings.broadcastName;
}

void compileAll() {
  const CompilerSettings& s = compilerSettings;
  std::vector<AreaTableRecord> areas;
  {
    platform::DosFile table;
    readAreaTable(table, false, areas);
  }
  if (!createMailIndex(s.mailDataFile, s.mailIndexFile)) {
    screenClear();
    screenLine("Can't create : " + s.mailDataFile + " check you .CFG file");
    platform::exitProgram(kExitCannotCreateMail);
  }
  MessageRecord header;
  std::vector<platform::DirEntry> entries;
  for (size_t r = 0; r < areas.size(); ++r) {
    const AreaTableRecord& area = areas[r];
    screenLine("Compiling Area : " + area.displayName);
    if (platform::findFiles(area.messageFolder + "\\*.msg", platform::kAttrAnyFile, entries) != 0) continue;
    // Each file is opened in the folder opened once, by its name as listed.
    platform::DosFolder folder;
    if (folder.open(area.messageFolder) != 0) {
      platform::takeIoResult();
      continue;
    }
    for (const platform::DirEntry& entry : entries) {
      readHeader(folder, entry.name, header);
      if (takeStatus() != 0) continue;
      uint32_t key = nameKey(header.toName);
      if (!compileIndexes(header, key)) continue;
      MailIndexRecord record;
      record.nameKey = key;
      record.areaRecord = uint8_t(r);
      record.messageNumber = messageNumberOf(entry.name);
      addMailRecord(record);
    }
  }
  closeMailIndex();
}
