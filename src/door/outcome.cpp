#include "door/outcome.h"

#include <string>
#include <string_view>

#include "common/log.h"
#include "common/status.h"
#include "common/textfile.h"
#include "door/call.h"
#include "door/console.h"
#include "door/reader.h"
#include "door/settings.h"

namespace {

constexpr size_t kScreenLineLimit = 255;

// Shows the screen file base + "GBS" (with ANSI) or "BBS"; false when it is
// missing, after telling the caller so.
bool showScreenFile(const std::string& base) {
  const std::string name = base + (ansiEnabled ? "GBS" : "BBS");
  consoleLine(colourCode(7, 0));
  TextFileReader file;
  if (file.open(name) != 0) {
    takeStatus();
    consoleLine("Error: Missing " + name + " file, please inform your SysOp");
    return false;
  }
  std::string line;
  while (file.readLine(line, kScreenLineLimit)) consoleLine(line);
  if (int code = file.error()) runtimeError(int16_t(code));
  file.close();
  return true;
}

void logOutcome(std::string_view code, std::string_view text) {
  if (doorSettings.logEnabled) writeLogLine(doorSettings.logFileName, code, callerName + std::string(text));
}

}  // namespace

void offerMail() {
  if (!showScreenFile(doorSettings.foundScreenBase)) {
    consoleWrite("\r\nFound some mail.. do you want to read it..(Y/n) ?\r\n");
  }
  if (promptKey("\rNY") == 'N') {
    logOutcome("-", " didn't read mail");
  } else {
    logOutcome("+", " read mail");
    readFoundMail();
  }
  endSession(false);
}

void reportNoMail() {
  if (!showScreenFile(doorSettings.noMailScreenBase)) {
    consoleWrite("\r\nSorry, no mail for you this time...\r\n\r\n\r\n");
  }
  logOutcome("N", " has no mail");
  consoleWrite("Press <ENTER> to continue. . .");
  promptKey("\rQ");
  endSession(false);
}
