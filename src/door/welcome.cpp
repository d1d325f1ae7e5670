#include "door/welcome.h"

#include <string_view>

#include "common/text.h"
#include "door/call.h"
#include "door/console.h"
#include "door/settings.h"

namespace {

constexpr size_t kBroadcastShownLimit = 25;
constexpr int kWaitColumn = 23;
constexpr int kWaitRow = 13;
constexpr uint8_t kBlinkingYellow = 0x8E;

// The lock-group text, its bar and the wait for ENTER.
void showLockedOut() {
  consoleLine();
  consoleLine();
  consoleLine(colourCode(14, 0) + doorSettings.lockGroupText);
  for (int i = 0; i < 4; ++i) consoleLine();
  consoleWrite(bar(" Press <ENTER> to continue. . .", 7));
  promptKey("\r");
}

// The broadcast question; true when the caller answers Y.
bool askForBroadcast() {
  consoleLine();
  consoleLine(colourCode(7, 0) + "In addition to scanning for mail addressed to yourself, would you");
  consoleWrite("like to scan for mail addressed to '" + colourCode(14, 0) +
               capitalizeWords(broadcastDisplayName(doorSettings.broadcastName)) + colourCode(7, 0) +
               "' (y/N) ? ");
  return promptKey("\rNY") == 'Y';
}

}  // namespace

std::string broadcastDisplayName(const std::string& broadcastName) {
  std::string shown = broadcastName.substr(0, kBroadcastShownLimit);
  for (char& c : shown) {
    if (c == '_') c = ' ';
  }
  return shown;
}

void showWelcome() {
  const DoorSettings& s = doorSettings;
  consoleLine(colourCode(7, 0));
  clearScreen();
  consoleLine("E/lectronic Mail " + colourCode(14, 0) + std::string(kBanner));
  consoleWrite(colourCode(7, 0));
  consoleLine();
  consoleLine();
  if (s.searchingTextSet) consoleLine(colourCode(14, 0) + s.searchingText);
  consoleLine();

  scanBroadcast = false;
  lockedOut = s.lockGroup && callerRecord.privilege <= s.lockGroupPriv;
  if (lockedOut) {
    showLockedOut();
    return;
  }
  if (s.askBroadcast) scanBroadcast = askForBroadcast();
  if (ansiEnabled) moveCursor(kWaitColumn, kWaitRow);
  consoleWrite(colourCode(14, 0) + "Please wait.... " + colourCode(kBlinkingYellow, 0) + "Searching.. " +
               colourCode(7, 0) + "\b");
}
