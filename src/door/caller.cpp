/*
 * Settles who is calling and which node's files the call uses. identifyCaller fills the DoorCall
 * from a drop file or else the last-caller record, selectNodeFiles settles the node number and
 * switches the file names, and holdNodeFiles locks the found list. The order matters: the node
 * number may come from the drop file, and the lock must be taken on the path chosen for that node.
 */
#include "door/caller.h"

#include <cstdlib>

#include "common/ascii.h"
#include "common/lastcaller.h"
#include "common/namekey.h"
#include "common/outputfilter.h"
#include "common/report.h"
#include "common/screen.h"
#include "door/doorcall.h"
#include "door/dropfile.h"
#include "door/settings.h"
#include "platform/dosfile.h"
#include "platform/filelock.h"
#include "platform/process.h"

std::string properCaseName(std::string_view name) {
  std::string result(name.substr(0, kProperNameLimit));
  for (char& c : result) c = lowerAscii(c);
  if (!result.empty()) result[0] = upperAscii(result[0]);
  size_t blank = result.find(' ');
  // The cut to 25 characters can leave the blank last, with nothing after it to capitalise.
  if (blank != std::string::npos && blank + 1 < result.size())
    result[blank + 1] = upperAscii(result[blank + 1]);
  return result;
}

void identifyCaller(DoorCall& call) {
  call.callerAtConsole = false;
  const std::string dropFile = effectiveDropFileName(call.settings.dropFileName);
  if (!dropFile.empty()) {
    const DropFile drop = readDropFile(dropFile);
    // The key is made from the name as read; only the shown name is blanked, cut and recased, so
    // those changes cannot alter the key.
    call.callerRecord.nameKey = nameKey(drop.name);
    call.callerName = properCaseName(blankControls(drop.name));
    call.console.ansiEnabled = drop.ansi;
    call.callerRecord.privilege = drop.privilege;
    call.nodeNumber = drop.node;
    if (drop.commType == CommType::kLocal) {
      call.callerAtConsole = true;
    } else {
      // A handle of 5 gives the line name fd:5, replacing the configured one.
      call.settings.lineName = "fd:" + std::to_string(drop.handle);
    }
    return;
  }
  std::string path = call.settings.systemDatPath + "\\" + call.settings.lastUserFileName;
  uint8_t bytes[kLastCallerRecordSize] = {};
  reportFileError(platform::readFirstRecord(path, bytes, sizeof bytes), path);

  LastCallerRecord caller;
  decodeLastCaller(bytes, caller);
  call.callerRecord.nameKey = nameKey(caller.name);
  call.callerName = properCaseName(blankControls(caller.name));
  call.console.ansiEnabled = (caller.attributes & kUserAnsi) != 0;
  call.callerRecord.privilege = caller.privilege;
}

void selectNodeFiles(DoorCall& call, const std::string& configPath) {
  // A number from the drop file wins. Otherwise an unset or empty variable falls back to the
  // configured text, and if that is empty too the file names stay as they are.
  if (call.nodeNumber == 0) {
    const char* env = std::getenv("QUILMAIL_NODE");
    const std::string text = env != nullptr && *env != '\0' ? std::string(env) : call.settings.nodeText;
    if (text.empty()) return;
    if (!parseNodeNumber(text, call.nodeNumber)) {
      screenClear();
      screenLine("Node number error in : " + configPath + ", QUILMAIL_NODE " + text + " is not 1 to 255");
      platform::endRun(kBadDropFileExit);
    }
  }
  useNodeFiles(call.settings, call.nodeNumber);
}

void holdNodeFiles(DoorCall& call) {
  const std::string& path = call.settings.foundListFile;
  // The wait of 0 makes a lock held elsewhere fail at once instead of delaying the caller.
  int code = call.nodeLock.acquire(path, platform::FileLock::Mode::kExclusive,
                                   platform::FileLock::Missing::kOwnFile, 0);
  if (code == platform::kLockViolation) {
    screenClear();
    screenLine(call.nodeNumber != 0
                   ? "Node " + std::to_string(call.nodeNumber) + " is busy: another QuilMail runs on it (" +
                         path + ")."
                   : "QuilMail is busy: another QuilMail runs without a node number (" + path + ").");
    platform::endRun(kNodeBusyExit);
  }
  reportFileError(code, path);
}
