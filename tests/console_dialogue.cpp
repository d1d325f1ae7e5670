// A scripted console dialogue on a real line, for the end-to-end tests:
//
//   console_dialogue LINE [SECONDS]
//
// opens the door's console on LINE (a QUILMAIL_LINE value; the environment
// variable overrides it as in the door) with the inactivity time-out SECONDS
// (default 180) and ANSI on, then asks for a name (a line read), a key
// (getKey) and a number (readNumber), answers each, and ends with the
// closing screen and exit code 0. Every failure ends as the door's console
// ends it.
#include <cstdlib>
#include <string>

#include "door/call.h"
#include "door/console.h"
#include "door/settings.h"
#include "platform/process.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  platform::handleTerminationSignals(1);
  platform::exitProgram(platform::runToEnd([&] {
    startConsole();
    DoorSettings settings;
    settings.lineName = argv[1];
    if (argc > 2) settings.inactivitySeconds = uint16_t(std::atoi(argv[2]));
    ansiEnabled = true;
    applyConsoleSettings(settings, hostConsoleDevices(settings.lineName, false));
    initConsole(0, false);

    consoleLine("Welcome to the console test");
    consoleWrite("Your name: ");
    std::string name = readLine(35);
    consoleLine("Hello, " + name + "!");
    consoleWrite("Press a key: ");
    char key = getKey();
    consoleLine("Key " + std::to_string(uint8_t(key)));
    consoleWrite("Number: ");
    int16_t number = readNumber(1);
    consoleLine("Number " + std::to_string(number));
    consoleLine(colourCode(14, 0) + "Box \xC4\xC4\xC4 \x82t\x82" + colourCode(7, 0));
    endSession(false);
    return 0;
  }));
}
