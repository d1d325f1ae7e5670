/*
 * Tells the caller how the search ended, in one of two dialogues that both finish with
 * endSession(false). Each tries its screen file first and falls back to built-in text when
 * showScreenFile returns false. The order then differs: offerMail needs the key before it knows
 * which line to log, while reportNoMail logs before it waits.
 */
#include "door/outcome.h"

#include <string>
#include <string_view>

#include "common/log.h"
#include "common/textfile.h"
#include "door/console.h"
#include "door/doorcall.h"
#include "door/reader.h"
#include "door/settings.h"

namespace {

constexpr size_t kScreenLineLimit = 255;

// Shows the screen file base + "GBS" (with ANSI) or "BBS"; false when it is
// missing, after telling the caller so.
bool showScreenFile(platform::DosDisk& disk, Console& console, const std::string& base) {
  // No separator is added, so base must bring its own dot: "QUIL_YES." gives "QUIL_YES.GBS".
  const std::string name = base + (console.ansiEnabled ? "GBS" : "BBS");
  console.writeLine(console.colourCode(7, 0));
  TextFileReader file;
  if (!file.open(disk, name).ok()) {
    console.writeLine("Error: Missing " + name + " file, please inform your SysOp");
    return false;
  }
  std::string line;
  while (file.readLine(line, kScreenLineLimit)) console.writeLine(line);
  // The loop ends alike at the end of the file and on a read error; only error() tells them apart.
  if (platform::FileResult r = file.error(); !r.ok()) console.runtimeError(r);
  (void)file.close();  // read to its end
  // An empty file counts as shown too, so no built-in text replaces it.
  return true;
}

void logOutcome(const DoorCall& call, std::string_view code, std::string_view text) {
  if (call.settings.logEnabled)
    writeLogLine(call.run.report, call.settings.logFileName, code, call.callerName + std::string(text));
}

}  // namespace

void offerMail(DoorCall& call) {
  Console& console = call.console;
  if (!showScreenFile(call.run.disk, console, call.settings.foundScreenBase)) {
    console.write("\r\nFound some mail.. do you want to read it..(Y/n) ?\r\n");
  }
  if (console.promptKey("\rNY") == 'N') {
    logOutcome(call, "-", " didn't read mail");
  } else {
    // Logged before the reader starts, so the entry does not depend on how reading ends.
    logOutcome(call, "+", " read mail");
    readFoundMail(call);
  }
  console.endSession(false);
}

void reportNoMail(DoorCall& call) {
  Console& console = call.console;
  if (!showScreenFile(call.run.disk, console, call.settings.noMailScreenBase)) {
    console.write("\r\nSorry, no mail for you this time...\r\n\r\n\r\n");
  }
  logOutcome(call, "N", " has no mail");
  console.write("Press <ENTER> to continue. . .");
  console.promptKey("\rQ");
  console.endSession(false);
}
