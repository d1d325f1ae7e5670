/*
 * Settles who is calling and which node the call runs on, then claims that node by locking its
 * found list. The steps build on each other through the shared DoorCall: identifyCaller may set
 * nodeNumber from a drop file, selectNodeFiles looks for a number elsewhere only while it is 0,
 * and holdNodeFiles locks the file name that the settings hold by then. Called in another order,
 * the lock could fall on the wrong found list.
 */
#include "door/caller.h"

#include <cstdlib>

#include "common/lastcaller.h"
#include "common/namekey.h"
#include "common/outputfilter.h"
#include "common/report.h"
#include "common/screen.h"
#include "common/words.h"
#include "door/doorcall.h"
#include "door/dropfile.h"
#include "door/settings.h"
#include "platform/ascii.h"
#include "platform/dosfile.h"
#include "platform/filelock.h"
#include "platform/process.h"

std::string properCaseName(std::string_view name) {
  std::string result(name.substr(0, kProperNameLimit));
  for (char& c : result) c = lowerAscii(c);
  if (!result.empty()) result[0] = upperAscii(result[0]);
  size_t blank = result.find(' ');
  // A name that ends in its first blank, perhaps through the cut, has no character to raise. With
  // two blanks in a row the second is the one raised, so JOHN  SMITH becomes John  smith.
  if (blank != std::string::npos && blank + 1 < result.size())
    result[blank + 1] = upperAscii(result[blank + 1]);
  return result;
}

void identifyCaller(DoorCall& call) {
  const std::string dropFile = effectiveDropFileName(call.settings.dropFileName);
  if (!dropFile.empty()) {
    const DropFile drop = readDropFile(call.run, dropFile);
    // The key is taken from the name as read. The shown name has its control characters replaced
    // and is cut to 25 characters, so a key made from it could differ.
    call.callerRecord.nameKey = nameKey(drop.name);
    call.callerName = properCaseName(blankControls(drop.name));
    call.console.ansiEnabled = drop.ansi;
    call.callerRecord.privilege = drop.privilege;
    call.nodeNumber = drop.node;
    call.settings.lineName = dropFileLine(call.run, drop, call.settings.lineName);
    return;
  }
  std::string path = call.settings.systemDatPath + "\\" + call.settings.lastUserFileName;
  uint8_t bytes[kLastCallerRecordSize] = {};
  // Checked before decoding, so that the zeroed buffer of a failed read is not taken for a caller.
  call.run.report.reportFileError(platform::readFirstRecord(call.run.disk, path, bytes, sizeof bytes).code(),
                                  path);

  LastCallerRecord caller;
  decodeLastCaller(bytes, caller);
  call.callerRecord.nameKey = nameKey(caller.name);
  call.callerName = properCaseName(blankControls(caller.name));
  // This path leaves nodeNumber alone, since the record supplies no node; selectNodeFiles can
  // still find one.
  call.console.ansiEnabled = (caller.attributes & kUserAnsi) != 0;
  call.callerRecord.privilege = caller.privilege;
}

namespace {

// QUILMAIL_NODE auto, in any case, blanks around it counting for nothing.
bool isAutoNode(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return upperCase(text) == "AUTO";
}

}  // namespace

void selectNodeFiles(DoorCall& call, const std::string& configPath) {
  call.autoNode = false;
  // A number from the drop file wins, and QUILMAIL_NODE is then not even checked for errors.
  if (call.nodeNumber == 0) {
    const char* env = std::getenv("QUILMAIL_NODE");
    // A variable that is set but empty counts as unset and gives way to the configuration's text.
    const std::string text = env != nullptr && *env != '\0' ? std::string(env) : call.settings.nodeText;
    if (text.empty()) return;
    if (isAutoNode(text)) {
      call.autoNode = true;
      return;
    }
    if (!parseNodeNumber(text, call.nodeNumber)) {
      call.run.screen.clear();
      call.run.screen.line("Node number error in : " + configPath + ", QUILMAIL_NODE " + text +
                           " is not 1 to 255 or auto");
      platform::endRun(kBadDropFileExit);
    }
  }
  useNodeFiles(call.run, call.settings, call.nodeNumber);
}

namespace {

// Takes the exclusive lock of the settings' found list for the call: 0,
// kLockViolation while another door holds it, or the DOS error of the open
// (reported, which ends the program).
platform::FileResult lockFoundList(DoorCall& call) {
  const std::string& path = call.settings.foundListFile;
  // The wait of 0 makes a held lock answer at once, which lets holdNodeFiles try node after node
  // without delay.
  const platform::FileResult code =
      call.nodeLock.acquire(call.run.disk, path, platform::FileLock::Mode::kExclusive,
                            platform::FileLock::Missing::kOwnFile, 0, call.run.clock);
  // A held lock goes back unreported because it is an expected answer: the caller moves to the
  // next node or ends with the busy text.
  if (code != platform::kLockViolation) call.run.report.reportFileError(code.code(), path);
  return code;
}

[[noreturn]] void nodeBusy(DoorCall& call, const std::string& text) {
  call.run.screen.clear();
  call.run.screen.line(text);
  platform::endRun(kNodeBusyExit);
}

}  // namespace

void holdNodeFiles(DoorCall& call) {
  if (call.autoNode) {
    // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not end.
    for (int node = 1; node <= kMaxNodeNumber; ++node) {
      // Must precede the lock, which takes its path from the settings. With nodes 1 and 2 held,
      // the third pass switches to node 3's files, locks them and leaves the settings on them.
      useNodeFiles(call.run, call.settings, uint8_t(node));
      if (lockFoundList(call).ok()) {
        call.nodeNumber = uint8_t(node);
        return;
      }
    }
    nodeBusy(call, "QuilMail is busy: another QuilMail runs on every node from 1 to " +
                       std::to_string(kMaxNodeNumber) + ".");
  }
  // Only a held lock needs handling here; lockFoundList has already reported other errors.
  if (lockFoundList(call) == platform::kLockViolation) {
    const std::string& path = call.settings.foundListFile;
    nodeBusy(call, call.nodeNumber != 0
                       ? "Node " + std::to_string(call.nodeNumber) +
                             " is busy: another QuilMail runs on it (" + path + ")."
                       : "QuilMail is busy: another QuilMail runs without a node number (" + path + ").");
  }
}
