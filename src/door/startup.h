// The door's start-up and run modes.
//
// The command line selects the mode: the configuration file alone is an
// online search for the caller logged on to the board; the file and "E"
// (either case) the stand-alone editor; the file and "Q" (either case) the
// offline mail of the caller logged on; the file, a first and a last name a
// local search for that user on the local screen only. The start-up brings
// up, in this fixed order, the configuration, the caller's identity, the
// start log line and the console, then hands over to the mode's work and
// gives the program's exit code.
#ifndef QUIL_DOOR_STARTUP_H_
#define QUIL_DOOR_STARTUP_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/runcontext.h"
#include "door/console.h"
#include "door/foundlist.h"
#include "door/settings.h"
#include "platform/clock.h"

enum class RunMode { kOnline, kEditor, kOffline, kLocal };

// The arguments as the door sees them: the blank-separated words of the
// command tail (a host argument holding blanks gives several words).
std::vector<std::string> commandWords(int argc, char** argv);

// The run mode for the command words; false for any other count, or two
// words whose second is neither "E" nor "Q" after upper-casing.
bool runModeFor(const std::vector<std::string>& words, RunMode& mode);

// The caller's name of a local search: first and last, typed on a terminal
// of the locale's charset (UTF-8 when localeUtf8), in code page 437 as the
// board keeps names (a letter it lacks becomes its transliteration), joined
// by one blank, every word capitalised (a word starts at each letter that
// follows a character other than a letter after upper-casing, so o'bRIEN
// becomes O'Brien and JÜRGEN Jürgen), cut to 35 characters.
std::string localCallerName(std::string_view first, std::string_view last, bool localeUtf8 = false);

// The SysOp's message area of the editor mode: the SYSOP_MSG_AREA text
// without its trailing blanks, converted by convertNumber (common/number.h),
// of which only the low 8 bits count; text that is not a number gives area 0.
uint8_t sysOpAreaNumber(std::string_view text);

// The message that the editor mode writes with settings: the SysOp area's
// file (sysOpAreaNumber of SYSOP_MSG_AREA) is read with readAreaFile, which ends
// the program with exit code 1 when it is missing; msgPath is the next
// message file of its folder (one trailing backslash removed), areaName the
// area's name. listingError is the failure of a folder that could not be
// listed, else success.
FoundRecord sysOpMessageTarget(RunContext& run, const DoorSettings& settings,
                               platform::FileResult& listingError);

// Ends the program with exit code 2 and the file-not-found report naming
// path as given, unless a directory search for path, with every attribute
// allowed, finds an entry.
void testConfigFile(RunContext& run, const std::string& path);

// What a host (or a test) hands a run of the door: what every run is handed
// (common/runcontext.h), and the console's devices for the configured line
// name (QUILMAIL_LINE) and whether the run opens no line (a local search, or
// a caller at the board's own console); empty: the host's.
struct DoorHost : RunHost {
  std::function<ConsoleDevices(const std::string& lineName, bool localSearch)> consoleDevices;
};

// The whole door on host: start-up and the mode's work; returns the exit
// code, also of a stop on the way. Wrong arguments clear the local screen,
// write the syntax line and give exit code 1. --help or --version as the
// only argument writes the usage or the version on standard output and
// gives exit code 0.
int runDoor(int argc, char** argv, const DoorHost& host);

// runDoor on the host's clock, files and devices.
int runDoor(int argc, char** argv);

#endif  // QUIL_DOOR_STARTUP_H_
