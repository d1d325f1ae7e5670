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

#include "common/runcontext.h"
#include "door/console.h"
#include "door/settings.h"
#include "platform/clock.h"
#include "platform/process.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  platform::handleTerminationSignals(1);
  platform::exitProgram(platform::runToEnd([&] {
    RunContext run{platform::hostClock()};
    Console console{run};
    DoorSettings settings;
    settings.lineName = argv[1];
    if (argc > 2) settings.inactivitySeconds = uint16_t(std::atoi(argv[2]));
    console.ansiEnabled = true;
    console.applySettings(settings, false);
    console.open(0, false);

    console.writeLine("Welcome to the console test");
    console.write("Your name: ");
    std::string name = console.readLine(35);
    console.writeLine("Hello, " + name + "!");
    console.write("Press a key: ");
    char key = console.getKey();
    console.writeLine("Key " + std::to_string(uint8_t(key)));
    console.write("Number: ");
    int16_t number = console.readNumber(1);
    console.writeLine("Number " + std::to_string(number));
    console.writeLine(console.colourCode(14, 0) + "Box \xC4\xC4\xC4 \x82t\x82" + console.colourCode(7, 0));
    console.endSession(false);
    return 0;
  }));
}
