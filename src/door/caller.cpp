#include "door/caller.h"

#include "common/lastcaller.h"
#include "common/namekey.h"
#include "common/report.h"
#include "common/status.h"
#include "door/call.h"
#include "door/settings.h"

namespace {

char upperAscii(char c) { return (c >= 'a' && c <= 'z') ? char(c - 32) : c; }
char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; }

}  // namespace

std::string properCaseName(std::string_view name) {
  std::string result(name.substr(0, kProperNameLimit));
  for (char& c : result) c = lowerAscii(c);
  if (!result.empty()) result[0] = upperAscii(result[0]);
  size_t blank = result.find(' ');
  if (blank != std::string::npos && blank + 1 < result.size()) result[blank + 1] = upperAscii(result[blank + 1]);
  return result;
}

void identifyCaller() {
  std::string path = doorSettings.systemDatPath + "\\" + doorSettings.lastUserFileName;
  uint8_t bytes[kLastCallerRecordSize] = {};
  readFirstRecord(path, bytes, sizeof bytes);
  reportFileError(takeStatus(), path);

  LastCallerRecord caller;
  decodeLastCaller(bytes, caller);
  callerRecord.nameKey = nameKey(caller.name);
  callerName = properCaseName(caller.name);
  ansiEnabled = (caller.attributes & kUserAnsi) != 0;
  callerRecord.privilege = caller.privilege;
}
