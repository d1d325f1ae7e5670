#include "door/startup.h"

#include <unistd.h>

#include <cstdio>
#include <span>

#include "common/areafile.h"
#include "common/charset.h"
#include "common/commandline.h"
#include "common/configfile.h"
#include "common/container.h"
#include "common/jambase.h"
#include "common/log.h"
#include "common/mailindex.h"
#include "common/messagebase.h"
#include "common/msgfile.h"
#include "common/namekey.h"
#include "common/number.h"
#include "common/report.h"
#include "common/screen.h"
#include "common/text.h"
#include "common/words.h"
#include "door/caller.h"
#include "door/console.h"
#include "door/doorcall.h"
#include "door/dropfile.h"
#include "door/editor.h"
#include "door/offlinemail.h"
#include "door/outcome.h"
#include "door/search.h"
#include "door/settings.h"
#include "door/version.h"
#include "door/welcome.h"
#include "platform/clock.h"
#include "platform/dosfile.h"
#include "platform/filesearch.h"
#include "platform/filesystem.h"
#include "platform/line.h"
#include "platform/process.h"
#include "platform/terminal.h"

namespace {

constexpr uint8_t kLocalPrivilege = 208;  // above every privilege the configuration names
constexpr uint32_t kLocalUserPauseMs = 1000;

// The keys each run needs: the folder of the index and work files to search,
// the board's folder and last-caller file to identify the caller.
constexpr std::string_view kOnlineKeys[] = {"PATH_TO_QUILMAIL", "PATH_TO_SYSTEMDAT", "LASTUSENAME"};
constexpr std::string_view kLocalKeys[] = {"PATH_TO_QUILMAIL"};
constexpr std::string_view kEditorKeys[] = {"PATH_TO_SYSTEMDAT", "LASTUSENAME"};
// With a drop file the caller comes from it, so the board's folder and its
// last-caller file are not needed to find the caller.
constexpr std::string_view kOnlineDropKeys[] = {"PATH_TO_QUILMAIL"};
constexpr std::string_view kEditorDropKeys[] = {"PATH_TO_SYSTEMDAT"};

// Reads the configuration and stops without a key the run needs: keys, or
// dropKeys when a drop file names the caller.
void readConfigFor(RunContext& run, DoorSettings& settings, const std::string& configPath,
                   std::span<const std::string_view> keys, std::span<const std::string_view> dropKeys) {
  std::vector<std::string> read = readConfig(run, settings, configPath);
  requireConfigKeys(run, configPath, read,
                    effectiveDropFileName(settings.dropFileName).empty() ? keys : dropKeys);
}

constexpr const char* kHelp =
    "Usage: quilmail CONFIG [E | Q | FIRSTNAME LASTNAME]\n"
    "  quilmail CONFIG                      online search for the caller logged on to the board\n"
    "                                       (the last-caller file LASTUSENAME in PATH_TO_SYSTEMDAT)\n"
    "  quilmail CONFIG E                    the stand-alone editor: a message to the SysOp in\n"
    "                                       SYSOP_MSG_AREA (e in lower case works too)\n"
    "  quilmail CONFIG Q                    offline mail for the caller logged on: the found mail\n"
    "                                       sent as a QWK packet by ZMODEM, then a REP packet of\n"
    "                                       replies taken back (q works too)\n"
    "  quilmail CONFIG FIRSTNAME LASTNAME   local search for that user, on the local screen only\n"
    "CONFIG is the configuration file of QuilMail and QuilComp, a host path of at most 72\n"
    "characters. The caller's line is QUILMAIL_LINE (the environment variable, else the key):\n"
    "stdio, fd:N or a device path; without it /dev/ttyS<COMPORT>. QUILMAIL_DROPFILE names a\n"
    "DOOR32.SYS or DOOR.SYS to take the caller, the line and the node from instead of\n"
    "LASTUSENAME; QUILMAIL_NODE is the node, 1 to 255, or auto for the lowest free one.\n"
    "quilmail --help (-h) shows this text, quilmail --version (-V) the version.\n"
    "Exit codes: 0 a normal end; 1 wrong arguments, a bad COMPORT, an undefined SysOp area, a\n"
    "missing mail index or a console failure at a key prompt; 2 to 106 the DOS error of a reported\n"
    "file error or of a run-time stop; 6 the line cannot be opened; 110 a configuration without a\n"
    "key the run needs; 111 a bad drop file or node number; 112 another door runs on the node;\n"
    "192 carrier lost; 193 time-out; 195 output did not drain (the caller stopped reading).\n";

// The notes for the sysop from now on: standard error, unless that is the
// caller's line (or closed), when they go to the activity log instead (and
// nowhere without one). The line is the one the settings name; a drop file
// in force that has not given the line yet gives stdio, as it does for a
// call without a handle.
void routeDoorNotes(RunContext& run, const DoorSettings& settings) {
  std::string line = settings.lineName;
  if (line.empty() && !effectiveDropFileName(settings.dropFileName).empty()) line = "stdio";
  line = platform::effectiveLineName(line);
  if (!platform::isOpenDescriptor(STDERR_FILENO) || platform::isCallersLine(STDERR_FILENO, line, settings.comPort)) {
    run.report.routeSysopNotes(NoteRoute::kActivityLog,
                               settings.logEnabled ? settings.logFileName : std::string());
  } else {
    run.report.routeSysopNotes(NoteRoute::kStandardError);
  }
}

// Notes still held when the run ends early (a stop before the caller's
// line was known) go where routeDoorNotes sends them.
class HeldNotesAtEnd {
 public:
  explicit HeldNotesAtEnd(DoorCall& call) : call_(call) {}
  ~HeldNotesAtEnd() {
    if (call_.run.report.sysopNotesHeld()) routeDoorNotes(call_.run, call_.settings);
  }
  HeldNotesAtEnd(const HeldNotesAtEnd&) = delete;
  HeldNotesAtEnd& operator=(const HeldNotesAtEnd&) = delete;

 private:
  DoorCall& call_;
};

[[noreturn]] void syntaxError(RunContext& run) {
  run.screen.clear();
  run.screen.line("Syntax : QuilMail <DRIVE/PATH + CFGNAME> [E] [FirstName] [LastName]");
  platform::endRun(1);
}

// Steps shared by the online and the local search once the caller is known
// and the start log line is written: the console settings, the console, the
// welcome screen with the lock-group check, the search and its outcome. A
// locked-out caller gets the closing screen without the thank-you line.
// The console settings on the devices of host for the run.
void applyConsoleSettings(DoorCall& call, const DoorHost& host, bool localSearch) {
  if (host.consoleDevices) {
    call.console.applySettings(call.settings, host.consoleDevices(call.settings.lineName, localSearch));
  } else {
    call.console.applySettings(call.settings, localSearch);
  }
}

// withMail is what follows a search that found mail.
void runSearchSession(DoorCall& call, const DoorHost& host, bool localSearch,
                      void (*withMail)(DoorCall&) = offerMail) {
  applyConsoleSettings(call, host, localSearch);
  call.console.open(call.settings.comPort, localSearch);
  showWelcome(call);
  if (call.lockedOut) {
    call.console.endSession(true);
    return;
  }
  searchMail(call);
  if (call.mailFound) {
    withMail(call);
  } else {
    reportNoMail(call);
  }
}

// The online search, or with offline the offline mail, which takes the
// caller and searches as the online search does and then sends the found
// mail as a packet (door/offlinemail.h).
int runOnlineSearch(DoorCall& call, const DoorHost& host, const std::string& configPath, bool offline) {
  testConfigFile(call.run, configPath);
  readConfigFor(call.run, call.settings, configPath, kOnlineKeys, kOnlineDropKeys);
  identifyCaller(call);
  routeDoorNotes(call.run, call.settings);
  selectNodeFiles(call, configPath);
  holdNodeFiles(call);
  if (call.settings.logEnabled) {
    writeLogLine(call.run.report, call.settings.logFileName, "O",
                 std::string(kBanner) + (offline ? " Offline mail: " : " Online search: ") + call.callerName);
  }
  runSearchSession(call, host, false, offline ? runOfflineMail : offerMail);
  return 0;
}

int runLocalSearch(DoorCall& call, const DoorHost& host, const std::string& configPath,
                   const std::string& first, const std::string& last) {
  // No line: the local screen is the sysop's, and so is standard error.
  call.run.report.routeSysopNotes(NoteRoute::kStandardError);
  testConfigFile(call.run, configPath);
  const bool localeUtf8 = platform::localeIsUtf8();
  call.callerName = localCallerName(first, last, localeUtf8);
  call.callerRecord.nameKey = nameKey(call.callerName);
  call.callerRecord.privilege = kLocalPrivilege;
  call.console.ansiEnabled = true;
  call.run.screen.clear();
  // Before the console is open the screen takes the locale's charset, in
  // which the name was typed.
  call.run.screen.line("Current Local User : " +
                       (localeUtf8 ? fromDoorText(call.callerName, kUtf8Charset) : call.callerName));
  call.run.clock.sleepMs(kLocalUserPauseMs);
  requireConfigKeys(call.run, configPath, readConfig(call.run, call.settings, configPath), kLocalKeys);
  selectNodeFiles(call, configPath);
  holdNodeFiles(call);
  if (call.settings.logEnabled) {
    writeLogLine(call.run.report, call.settings.logFileName, "L",
                 std::string(kBanner) + " Local search: " + call.callerName);
  }
  runSearchSession(call, host, true);
  return 0;
}

int runEditorMode(DoorCall& call, const DoorHost& host, const std::string& configPath) {
  call.editorMode = true;
  testConfigFile(call.run, configPath);
  readConfigFor(call.run, call.settings, configPath, kEditorKeys, kEditorDropKeys);
  call.settings.sysOpName = properCaseName(call.settings.sysOpName);
  identifyCaller(call);
  routeDoorNotes(call.run, call.settings);
  selectNodeFiles(call, configPath);
  // The editor uses no found list; a node it picks itself is held all the same.
  if (call.autoNode) holdNodeFiles(call);
  platform::FileResult listingError;
  const FoundRecord target = sysOpMessageTarget(call.run, call.settings, listingError);
  applyConsoleSettings(call, host, false);
  call.console.open(call.settings.comPort, false);
  // A folder that could not be listed is told at the first key prompt.
  call.console.handOn(listingError);
  runEditor(call, target, call.messageRecord);
  return 0;
}

// The door on host, up to its exit code.
int runDoorSteps(RunContext& run, int argc, char** argv, const DoorHost& host) {
  const StandardOption option = argc == 2 ? standardOption(argv[1]) : StandardOption::kNone;
  if (option == StandardOption::kHelp) {
    std::fputs(kHelp, stdout);
    return 0;
  }
  if (option == StandardOption::kVersion) {
    std::puts(std::string(kBanner).c_str());
    return 0;
  }
  run.screen.setLineEnd("\r\n");
  run.report.setWording(ReportWording::kDoor);
  // The call's console and state, and the index container's hook, start
  // here, before the command line is looked at.
  Console console(run);
  DoorCall call(run, console);
  // Notes wait until the door knows whether standard error is the caller's line.
  run.report.routeSysopNotes(NoteRoute::kHeld);
  const HeldNotesAtEnd heldNotes(call);
  console.colourReports();  // nothing until a mode turns ANSI on
  registerFatalErrorHook(run.container, [&run] { abandonOpenMailIndex(run); });
  setFatalExitCode(run.container, kIndexFatalExit);
  // A call visits few folders, again and again: each is listed once.
  run.disk.cacheSearchedFolders(true);

  std::vector<std::string> words = commandWords(argc, argv);
  RunMode mode;
  if (!runModeFor(words, mode)) syntaxError(run);
  std::string configPath = words[0].substr(0, kConfigPathLimit);
  switch (mode) {
    case RunMode::kOnline:
      return runOnlineSearch(call, host, configPath, false);
    case RunMode::kOffline:
      return runOnlineSearch(call, host, configPath, true);
    case RunMode::kEditor:
      return runEditorMode(call, host, configPath);
    case RunMode::kLocal:
      return runLocalSearch(call, host, configPath, words[1], words[2]);
  }
  return 0;
}

}  // namespace

std::vector<std::string> commandWords(int argc, char** argv) {
  std::vector<std::string> words;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    while (!arg.empty()) {
      size_t end = arg.find(' ');
      if (end != 0) words.emplace_back(arg.substr(0, end));
      arg.remove_prefix(end == std::string_view::npos ? arg.size() : end + 1);
    }
  }
  return words;
}

bool runModeFor(const std::vector<std::string>& words, RunMode& mode) {
  switch (words.size()) {
    case 1:
      mode = RunMode::kOnline;
      return true;
    case 2:
      if (upperCase(words[1]) == "Q") {
        mode = RunMode::kOffline;
        return true;
      }
      mode = RunMode::kEditor;
      return upperCase(words[1]) == "E";
    case 3:
      mode = RunMode::kLocal;
      return true;
    default:
      return false;
  }
}

std::string localCallerName(std::string_view first, std::string_view last, bool localeUtf8) {
  std::string name = capitaliseLetterRuns(
      commandLineName(std::string(first) + " " + std::string(last), localeUtf8), LetterRun::kCodePage437);
  if (name.size() > kCallerNameLimit) name.resize(kCallerNameLimit);
  return name;
}

uint8_t sysOpAreaNumber(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  int32_t value = 0;
  convertNumber(text, &value);
  return uint8_t(uint32_t(value) & 0xFF);
}

FoundRecord sysOpMessageTarget(RunContext& run, const DoorSettings& settings,
                               platform::FileResult& listingError) {
  AreaRecord area = readAreaFile(run, sysOpAreaNumber(settings.sysOpAreaText), settings.systemDatPath,
                                 AreaFileReader::kDoorEditor);
  std::string folder = area.msgFolder;
  dropTrailingBackslash(folder);
  FoundRecord target;
  // An echo area's message 1 is the tosser's high-water mark.
  const bool afterHighWater = settings.echoHighWater && (area.attributes & kAreaEcho) != 0;
  SavedMessage next =
      openMessageBase(run.disk, folder, isJamBase(run.disk, folder))->nextReference(afterHighWater);
  listingError = next.error;
  target.msgPath = std::move(next.reference);
  target.areaName = area.areaName;
  return target;
}

void testConfigFile(RunContext& run, const std::string& path) {
  std::vector<platform::DirEntry> found;
  if (!platform::findFiles(run.disk, path, platform::kAttrAnyFile, found).ok())
    run.report.reportFileError(2, path);
}

int runDoor(int argc, char** argv, const DoorHost& host) {
  RunContext run(host);
  const int code = platform::runToEnd([&] { return runDoorSteps(run, argc, argv, host); });
  // Notes still held when the run ends go to standard error.
  run.report.routeSysopNotes(NoteRoute::kStandardError);
  return code;
}

int runDoor(int argc, char** argv) { return runDoor(argc, argv, DoorHost{}); }
