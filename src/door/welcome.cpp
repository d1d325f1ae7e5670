/*
 * Draws the caller's first screen and leaves two results in the DoorCall: lockedOut and
 * scanBroadcast. The lock-group test comes before the broadcast question, so a locked-out caller
 * is held at an ENTER prompt and is never asked. Text goes out through the call's console, with
 * colour codes placed inline in the strings.
 */
#include "door/welcome.h"

#include <string_view>

#include "common/text.h"
#include "door/console.h"
#include "door/doorcall.h"
#include "door/settings.h"
#include "door/version.h"

namespace {

constexpr size_t kBroadcastShownLimit = 25;
constexpr int kWaitColumn = 23;
constexpr int kWaitRow = 13;
constexpr uint8_t kBlinkingYellow = 0x8E;

// The lock-group text, its bar and the wait for ENTER.
void showLockedOut(DoorCall& call) {
  Console& console = call.console;
  console.writeLine();
  console.writeLine();
  console.writeLine(console.colourCode(14, 0) + call.settings.lockGroupText);
  for (int i = 0; i < 4; ++i) console.writeLine();
  console.write(console.bar(" Press <ENTER> to continue. . .", 7));
  console.promptKey("\r");
}

// The broadcast question; true when the caller answers Y.
bool askForBroadcast(DoorCall& call) {
  Console& console = call.console;
  console.writeLine();
  console.writeLine(console.colourCode(7, 0) +
                    "In addition to scanning for mail addressed to yourself, would you");
  console.write("like to scan for mail addressed to '" + console.colourCode(14, 0) +
                capitaliseAfterBlanks(broadcastDisplayName(call.settings.broadcastName)) +
                console.colourCode(7, 0) + "' (y/N) ? ");
  // ENTER and N both count as no; only Y gives true.
  return console.promptKey("\rNY") == 'Y';
}

}  // namespace

std::string broadcastDisplayName(const std::string& broadcastName) {
  // The swap below is one character for one, so cutting first still bounds the result: "ALL_USERS"
  // gives "ALL USERS".
  std::string shown = broadcastName.substr(0, kBroadcastShownLimit);
  for (char& c : shown) {
    if (c == '_') c = ' ';
  }
  return shown;
}

void showWelcome(DoorCall& call) {
  Console& console = call.console;
  const DoorSettings& s = call.settings;
  console.writeLine(console.colourCode(7, 0));
  console.clearScreen();
  console.writeLine("E/lectronic Mail " + console.colourCode(14, 0) + std::string(kBanner));
  console.write(console.colourCode(7, 0));
  console.writeLine();
  console.writeLine();
  if (s.searchingTextSet) console.writeLine(console.colourCode(14, 0) + s.searchingText);
  console.writeLine();

  // Cleared before the early return, so a locked-out call never keeps an old yes.
  call.scanBroadcast = false;
  // The limit itself is locked out: with lockGroupPriv 10, privilege 10 stops here and 11 goes on.
  call.lockedOut = s.lockGroup && call.callerRecord.privilege <= s.lockGroupPriv;
  if (call.lockedOut) {
    showLockedOut(call);
    return;
  }
  if (s.askBroadcast) call.scanBroadcast = askForBroadcast(call);
  // Without ANSI the wait text simply follows whatever was written last.
  if (console.ansiEnabled) console.moveCursor(kWaitColumn, kWaitRow);
  // The closing backspace steps back over the trailing blank.
  console.write(console.colourCode(14, 0) + "Please wait.... " + console.colourCode(kBlinkingYellow, 0) +
                "Searching.. " + console.colourCode(7, 0) + "\b");
}
