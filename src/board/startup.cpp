/*
 * Turns a command line into one call of a board function. runQuilBoard runs runCommand inside
 * platform::runToEnd; runCommand finds the command's row in kCommands, has parseArguments read the
 * rest into an Arguments, and passes the values on to the function that does the work. Checks of a
 * single option are made while it is read, checks that need the whole line (what is missing, which
 * number is an area) afterwards, and the board function is called last, when they have passed. A
 * wrong argument goes to usageError, which does not come back.
 */
#include "board/startup.h"

#include <getopt.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "board/board.h"
#include "board/passwords.h"
#include "common/commandline.h"
#include "common/lastcaller.h"
#include "common/number.h"
#include "common/runcontext.h"
#include "common/words.h"
#include "platform/clock.h"
#include "platform/filesystem.h"
#include "platform/listener.h"
#include "platform/process.h"

namespace {

constexpr std::string_view kVersion = "quilboard, the board of QuilMail v3.15";

// Option ids beyond the characters.
enum : int {
  kOptHelp = 'h',
  // The ids without a character start at 256, above every char value, so that parseArguments can
  // tell from optopt whether a short or a long option was at fault. New ids belong behind this
  // one.
  kOptDemo = 256,
  kOptPriv,
  kOptNoAnsi,
  kOptFrom,
  kOptTo,
  kOptSubject,
  kOptText,
  kOptPrivate,
  kOptReceived,
  kOptLocal,
  kOptPort,
  kOptOnce,
  kOptDoor,
  kOptNodes,
  kOptName,
  kOptFolder,
  kOptEcho,
  kOptPassword,
  kOptAddress,
  kOptLogonTimeout,
  kOptJam,
};

constexpr option kHelpOption = {"help", no_argument, nullptr, kOptHelp};
// getopt_long finds the end of a table by this all-zero entry; each table below has to close with
// it, or the search runs past the array.
constexpr option kEnd = {nullptr, 0, nullptr, 0};

const option kInitOptions[] = {kHelpOption, {"demo", no_argument, nullptr, kOptDemo}, kEnd};
const option kUserOptions[] = {kHelpOption, {"password", no_argument, nullptr, kOptPassword}, kEnd};
const option kLogonOptions[] = {kHelpOption,
                                {"priv", required_argument, nullptr, kOptPriv},
                                {"no-ansi", no_argument, nullptr, kOptNoAnsi},
                                kEnd};
// required_argument says that the option needs a value when it is given, not that it must be
// given. That --from, --to and --subject are there is checked in runCommand.
const option kPostOptions[] = {kHelpOption,
                               {"from", required_argument, nullptr, kOptFrom},
                               {"to", required_argument, nullptr, kOptTo},
                               {"subject", required_argument, nullptr, kOptSubject},
                               {"text", required_argument, nullptr, kOptText},
                               {"private", no_argument, nullptr, kOptPrivate},
                               {"received", no_argument, nullptr, kOptReceived},
                               {"local", no_argument, nullptr, kOptLocal},
                               kEnd};
const option kServeOptions[] = {kHelpOption,
                                {"port", required_argument, nullptr, kOptPort},
                                {"priv", required_argument, nullptr, kOptPriv},
                                {"no-ansi", no_argument, nullptr, kOptNoAnsi},
                                {"once", no_argument, nullptr, kOptOnce},
                                {"door", required_argument, nullptr, kOptDoor},
                                {"nodes", required_argument, nullptr, kOptNodes},
                                {"address", required_argument, nullptr, kOptAddress},
                                {"logon-timeout", required_argument, nullptr, kOptLogonTimeout},
                                kEnd};
const option kAreaOptions[] = {kHelpOption,
                               {"name", required_argument, nullptr, kOptName},
                               {"folder", required_argument, nullptr, kOptFolder},
                               {"echo", required_argument, nullptr, kOptEcho},
                               {"priv", required_argument, nullptr, kOptPriv},
                               {"jam", no_argument, nullptr, kOptJam},
                               kEnd};

struct Command {
  std::string_view name;
  // This text also steers parseArguments: empty means DIR alone, a leading "[" makes the argument
  // optional, and "NAME" anywhere in it brings in checkName. "[NAME]" therefore does both, while
  // "NUMBER" and "AREA" are left to parseNumber in runCommand.
  std::string_view second;  // the argument after DIR: "NAME", "AREA" or empty
  const option* options;
  const char* usage;
};

// The limits and defaults told in these texts are written out again in Arguments and in the checks
// of parseArguments, for example port 2323 and 1 to 255 nodes. A change to one has to be made in
// the other too.
constexpr Command kCommands[] = {
    {"init", "", kInitOptions,
     "  quilboard init DIR [--demo]\n"
     "      Makes a board in DIR: the configuration DIR/quil.cfg, areas 0 to 4, USER.IDX with the\n"
     "      SysOp (Sam Sysop), who is logged on, the message folders and the door's screens\n"
     "      QUIL_YES and QUIL_NO (.GBS with ANSI colour, .BBS plain) in quilmail/. --demo adds\n"
     "      users, a logged-on caller (John Smith), messages and screens of its own.\n"},
    {"user", "NAME", kUserOptions,
     "  quilboard user DIR NAME [--password]\n"
     "      Adds NAME to the board's user-name index USER.IDX. --password reads NAME's password\n"
     "      from standard input (a terminal shows no echo; a pipe gives one line, at most 128\n"
     "      characters) and keeps its salted Argon2id hash in DIR/quilboard.pwd (mode 0600), so\n"
     "      that serve logs NAME on only with it. NAME then takes printable characters only.\n"},
    {"logon", "NAME", kLogonOptions,
     "  quilboard logon DIR NAME [--priv N] [--no-ansi]\n"
     "      Writes the last-caller record LASTUSER.BBS, as the board does when a caller logs on: the\n"
     "      online door (quilmail quil.cfg) serves that caller. NAME is logged on with privilege N\n"
     "      (a number 0 to 255 or TWIT, DISGRACE, NORMAL, WORTHY; default NORMAL) and an ANSI\n"
     "      terminal unless --no-ansi. NAME is added to USER.IDX when it is not there.\n"},
    {"post", "AREA", kPostOptions,
     "  quilboard post DIR AREA --from NAME --to NAME --subject TEXT [--text FILE] [--private]\n"
     "                [--received] [--local]\n"
     "      Writes the next message file of area AREA (0 to 255), dated now, or the next message\n"
     "      of its JAM base when the area's PATH.JHR exists. --text FILE gives the text: UTF-8\n"
     "      (ASCII is UTF-8 too) without NUL bytes, stored in code page 437 with CR LF line ends\n"
     "      (CR in a JAM base); a character code page 437 lacks is refused with its line. A message\n"
     "      holds at most 299 lines (lines longer than 79 characters break at blanks) and 8189\n"
     "      bytes as stored; a file above 65536 bytes is not read.\n"
     "      --local marks the message as written on this board, so that a tosser exports it.\n"},
    {"serve", "[NAME]", kServeOptions,
     "  quilboard serve DIR [NAME] [--nodes N] [--address A] [--port P] [--priv N] [--no-ansi]\n"
     "                 [--once] [--door PROGRAM] [--logon-timeout S]\n"
     "      Plays the board at logon: takes telnet calls on the numeric address A (default\n"
     "      127.0.0.1) port P (default 2323; 0 picks a free one), up to N at once (1 to 255,\n"
     "      default 1). A board where no user has a password takes calls on a loopback address\n"
     "      only and says so at the start. Each call logs on as NAME, or without NAME as the\n"
     "      name the caller types (at most 35 printable characters, three tries); a user with a\n"
     "      password gives it (three tries, each wrong one making that address wait longer).\n"
     "      The logon must be done within S seconds (1 to 3600, default 60). Then the call takes\n"
     "      the lowest free node (a caller beyond N gets a busy line), the board writes\n"
     "      DIR/node<N>/DOOR32.SYS and runs the door (quilmail) on the connection with\n"
     "      QUILMAIL_DROPFILE naming it. --once ends after the first call with the door's exit\n"
     "      code.\n"},
    {"area", "NUMBER", kAreaOptions,
     "  quilboard area DIR NUMBER --name TEXT --folder PATH [--echo TAG] [--priv N] [--jam]\n"
     "      Writes the area definition file SYSTEMnn.DAT of area NUMBER (0 to 255): its name (at\n"
     "      most 49 characters), its message folder as a DOS path (at most 39), the echo tag of an\n"
     "      echo area (at most 31) and the privilege it needs (default 0). The file goes to\n"
     "      DIR/opus in a board made by init, which also gets the area's folder (when missing)\n"
     "      and the number in SYSTEMDATNRSDEC_1; else to the folder DIR (another board's\n"
     "      PATH_TO_SYSTEMDAT). --jam makes the area a JAM message base: PATH is the base's name\n"
     "      without extension, and a board made by init gets an empty base PATH.JHR, .JDT, .JDX\n"
     "      and .JLR there (when it has none); post then writes into it.\n"},
};

constexpr const char* kUsageEnd =
    "A NAME of several words is one argument (quilboard user board \"Mary Jones\"); a NAME cannot\n"
    "begin with \"-\". quilboard COMMAND --help (-h) shows one command, quilboard --version (-V)\n"
    "the version.\n"
    "Exit codes: 0 done, 1 a file of the board could not be read or written, 2 a wrong argument.\n";

// The complaint about a NAME that a caller could not type at logon.
constexpr std::string_view kCallerNameRule =
    "NAME takes 1 to 35 printable characters (ASCII or letters of code page 437), no blank at either end: ";

// Prints every command when only is null. Otherwise only is compared by address, so it must point
// into kCommands itself; a copy of a row would match nothing.
void printUsage(FILE* to, const Command* only) {
  std::fputs("Usage:\n", to);
  for (const Command& c : kCommands) {
    if (only == nullptr || only == &c) std::fputs(c.usage, to);
  }
  std::fputs(kUsageEnd, to);
}

// Without a command the complaint begins "quilboard: " and the full usage follows; with one it
// begins "quilboard post: ", say, and that command's usage follows. Callers count on it not
// returning: after a call they go straight on as if the value were good.
[[noreturn]] void usageError(const Command* command, const std::string& complaint) {
  std::fprintf(stderr, "quilboard%s%s: %s\n", command != nullptr ? " " : "",
               command != nullptr ? std::string(command->name).c_str() : "", complaint.c_str());
  printUsage(stderr, command);
  platform::endRun(kBoardUsage);
}

// A number 0 to max of at most digits digits; false for anything else.
bool parseNumber(std::string_view text, size_t digits, unsigned long max, unsigned long& value) {
  // The length is tested first and counts leading zeros, so with 3 digits "0080" is refused
  // although 80 would be in range.
  if (text.size() > digits) return false;
  // The cap is one above max, so that a number too large still fails the next test after capping:
  // with max 255 the cap is 256. Widening to 64 bits first keeps the addition from wrapping where
  // unsigned long has 32 bits.
  std::optional<uint64_t> number = cappedDecimal(text, uint64_t(max) + 1);
  if (!number || *number > max) return false;
  value = static_cast<unsigned long>(*number);
  return true;
}

// Tries the privilege names first, in any letter case, then a number of up to three digits. value
// keeps its old content when the result is false.
bool parsePrivilege(const std::string& text, uint8_t& value) {
  if (std::optional<uint8_t> level = namedPrivilege(upperCase(text))) {
    value = *level;
    return true;
  }
  unsigned long v;
  if (!parseNumber(text, 3, 255, v)) return false;
  value = uint8_t(v);
  return true;
}

// A person's name: not empty and not beginning with "-", which would be an
// option forgotten or misspelt rather than a name.
void checkName(const Command& command, std::string_view what, const std::string& name) {
  if (name.empty()) usageError(&command, std::string(what) + " is empty");
  if (name[0] == '-') usageError(&command, std::string(what) + " cannot begin with \"-\": " + name);
}

// Everything a command line can give.
struct Arguments {
  std::vector<std::string> positional;  // DIR and the command's second argument
  bool demo = false;
  // Stands for logon and serve when --priv is left out. For the area command runCommand puts 0 in
  // its place, which is why privGiven is kept as well.
  uint8_t privilege = 80;
  bool ansi = true;
  PostOptions post;
  // These flags record that the option was given, which an empty string could not tell: --subject
  // "" is a subject given as empty and passes.
  bool from = false, to = false, subject = false;
  unsigned long port = 2323;
  bool once = false;
  std::string doorProgram;
  unsigned long nodes = 1;
  bool password = false;
  std::string address = "127.0.0.1";
  unsigned long logonTimeout = kLogonTimeoutSeconds;
  AreaRecord area;
  bool name = false, folder = false, privGiven = false;
  bool jam = false;
};

// Reads the command's options and arguments (argv[0] is the command).
Arguments parseArguments(const Command& command, int argc, char** argv) {
  Arguments a;
  // Keeps getopt_long from printing messages of its own; the complaints come from usageError
  // alone.
  opterr = 0;
  optind = 0;  // a fresh scan
  for (;;) {
    // The leading ":" makes a missing value come back as ':' instead of '?', so the two mistakes
    // get different complaints.
    int id = getopt_long(argc, argv, ":h", command.options, nullptr);
    if (id == -1) break;
    // optind is already at the next argument, so the one before it is the word to quote. Within a
    // cluster such as -xh it has not moved on yet, which is why short options are named by optopt
    // instead.
    const std::string arg = optind > 0 && optind <= argc ? argv[optind - 1] : "";
    switch (id) {
      case kOptHelp:
        printUsage(stdout, &command);
        platform::endRun(kBoardOk);
      case '?':
        // optopt: the unknown character of a short option, the id of a long
        // option given a value it does not take (-h is known, so 'h' is
        // --help=...), 0 for an unknown long one.
        if (optopt >= 256 || optopt == kOptHelp) {
          usageError(&command, arg.substr(0, arg.find('=')) + " takes no value: " + arg);
        }
        // An abbreviation that fits several options lands here too: serve --no could be --no-ansi
        // or --nodes, so it is reported as unknown option --no.
        usageError(&command, "unknown option " + (optopt != 0 ? "-" + std::string(1, char(optopt)) : arg));
      case ':':
        usageError(&command, (optopt != 0 && optopt < 256 ? "-" + std::string(1, char(optopt)) : arg) +
                                 " needs a value");
      case kOptDemo:
        a.demo = true;
        break;
      case kOptPriv:
        if (!parsePrivilege(optarg, a.privilege)) {
          usageError(&command, "bad privilege " + std::string(optarg) +
                                   " (a number 0 to 255, or TWIT, DISGRACE, NORMAL, WORTHY)");
        }
        a.privGiven = true;
        break;
      case kOptNoAnsi:
        a.ansi = false;
        break;
      case kOptFrom:
        // getopt_long takes the next word as the value whatever it looks like. In "--from --to
        // Ann" the value of --from is "--to", and checkName stops that here instead of letting it
        // pass as a name.
        checkName(command, "the --from NAME", optarg);
        a.post.from = optarg;
        a.from = true;
        break;
      case kOptTo:
        checkName(command, "the --to NAME", optarg);
        a.post.to = optarg;
        a.to = true;
        break;
      case kOptSubject:
        a.post.subject = optarg;
        a.subject = true;
        break;
      case kOptText:
        a.post.textFile = optarg;
        break;
      case kOptPrivate:
        a.post.isPrivate = true;
        break;
      case kOptReceived:
        a.post.received = true;
        break;
      case kOptLocal:
        a.post.local = true;
        break;
      case kOptPort:
        // Port 0 is let through, unlike a zero for --nodes or --logon-timeout.
        if (!parseNumber(optarg, 5, 65535, a.port)) usageError(&command, "bad port " + std::string(optarg));
        break;
      case kOptOnce:
        a.once = true;
        break;
      case kOptDoor:
        a.doorProgram = optarg;
        break;
      case kOptNodes:
        // parseNumber has an upper bound only, so zero has to be refused separately.
        if (!parseNumber(optarg, 3, 255, a.nodes) || a.nodes == 0) {
          usageError(&command, "bad number of nodes " + std::string(optarg) + " (1 to 255)");
        }
        break;
      case kOptPassword:
        a.password = true;
        break;
      case kOptAddress:
        if (!platform::isNumericAddress(optarg)) {
          usageError(&command, "bad address " + std::string(optarg) + " (a numeric IPv4 or IPv6 address)");
        }
        a.address = optarg;
        break;
      case kOptLogonTimeout:
        if (!parseNumber(optarg, 4, 3600, a.logonTimeout) || a.logonTimeout == 0) {
          usageError(&command, "bad logon time-out " + std::string(optarg) + " (1 to 3600 seconds)");
        }
        break;
      case kOptName:
        a.area.areaName = optarg;
        a.name = true;
        // size() counts bytes as they came from the command line, so in a UTF-8 terminal an
        // accented letter uses up two of the 49. The same goes for the folder and the echo tag.
        if (a.area.areaName.size() > kMaxAreaName) usageError(&command, "the --name TEXT is longer than 49");
        break;
      case kOptFolder:
        a.area.msgFolder = optarg;
        a.folder = true;
        if (a.area.msgFolder.empty()) usageError(&command, "the --folder PATH is empty");
        if (a.area.msgFolder.size() > kMaxAreaFolder)
          usageError(&command, "the --folder PATH is longer than 39");
        break;
      case kOptJam:
        a.jam = true;
        break;
      case kOptEcho:
        a.area.echoTag = optarg;
        // The tag and the echo attribute are set together, so an area has the bit exactly when
        // --echo was given. A plain assignment will do, as no other option sets an attribute.
        a.area.attributes = kAreaEcho;
        if (a.area.echoTag.empty()) usageError(&command, "the --echo TAG is empty");
        if (a.area.echoTag.size() > kMaxAreaEchoTag) usageError(&command, "the --echo TAG is longer than 31");
        break;
    }
  }
  // getopt_long has moved the options to the front of argv by now; what starts at optind is DIR
  // and the rest in the order typed.
  for (int i = optind; i < argc; ++i) a.positional.emplace_back(argv[i]);

  // An argument in brackets may be left out.
  const bool optional = !command.second.empty() && command.second[0] == '[';
  // The largest number of arguments the command takes. It is also the smallest unless the second
  // is optional: init wants 1, user 2, serve 1 or 2. runCommand relies on this when it reads
  // positional[1] without asking.
  const size_t wanted = command.second.empty() ? 1 : 2;
  if (a.positional.empty()) usageError(&command, "DIR is missing");
  if (a.positional[0].empty()) usageError(&command, "DIR is empty");
  if (a.positional.size() < wanted && !optional) {
    usageError(&command, std::string(command.second) + " is missing");
  }
  // Typically a name without quotes: "user board Mary Jones" gives three arguments, and the
  // complaint names positional[2], "Jones".
  if (a.positional.size() > wanted) usageError(&command, "one argument too many: " + a.positional[wanted]);
  if (command.second.find("NAME") != std::string_view::npos && a.positional.size() > 1) {
    checkName(command, "NAME", a.positional[1]);
  }
  return a;
}

// The run up to its exit code; a wrong argument, or a command's --help,
// ends it through platform::endRun.
int runCommand(RunContext& run, int argc, char** argv) {
  if (argc < 2) usageError(nullptr, "no command given");
  const std::string_view first = argv[1];
  const StandardOption option = standardOption(first);
  if (option == StandardOption::kHelp || first == "help") {
    printUsage(stdout, nullptr);
    return kBoardOk;
  }
  if (option == StandardOption::kVersion) {
    std::printf("%s\n", std::string(kVersion).c_str());
    return kBoardOk;
  }
  const Command* command = nullptr;
  for (const Command& c : kCommands) {
    // The pointer has to be to the row in the table, since printUsage compares addresses.
    if (c.name == first) command = &c;
  }
  if (command == nullptr) usageError(nullptr, "unknown command " + std::string(first));

  Arguments a = parseArguments(*command, argc - 1, argv + 1);
  const std::string& dir = a.positional[0];
  if (command->name == "init") return initBoard(run, dir, a.demo);
  if (command->name == "user") {
    if (!a.password) return addUser(run, dir, a.positional[1]);
    std::string name = a.positional[1];
    // The conversion comes before the check because isCallerName judges code page 437 bytes: an e
    // with acute accent is the single byte 130 there but two bytes in UTF-8. The complaint quotes
    // positional[1], the name as typed, so that the terminal shows it properly.
    if (!toCodePage437(name, "NAME")) return kBoardFailed;
    if (!isCallerName(name)) usageError(command, std::string(kCallerNameRule) + a.positional[1]);
    return setUserPassword(run, dir, name);
  }
  if (command->name == "logon") return logOn(run, dir, a.positional[1], a.privilege, a.ansi);
  if (command->name == "serve") {
    ServeOptions o;
    o.name = a.positional.size() > 1 ? a.positional[1] : std::string();
    if (!toCodePage437(o.name, "NAME")) return kBoardFailed;
    // An empty name means that each caller types one, so it skips the check. A name that is not
    // empty can only have come from positional[1], which makes reading that in the complaint
    // sound.
    if (!o.name.empty() && !isCallerName(o.name))
      usageError(command, std::string(kCallerNameRule) + a.positional[1]);
    o.address = a.address;
    // The narrowing casts here and below lose nothing of a value given as an option:
    // parseArguments has held it to 3600 seconds, port 65535 and 255 nodes.
    o.logonTimeoutSeconds = int32_t(a.logonTimeout);
    o.privilege = a.privilege;
    o.ansi = a.ansi;
    o.port = uint16_t(a.port);
    o.once = a.once;
    o.doorProgram = a.doorProgram;
    o.nodes = unsigned(a.nodes);
    return serveCalls(run, dir, o);
  }
  unsigned long area;
  if (command->name == "area") {
    if (!parseNumber(a.positional[1], 3, 255, area))
      usageError(command, "bad NUMBER " + a.positional[1] + " (0 to 255)");
    // Only the flag is asked, so --name "" is accepted and gives an area with an empty name; an
    // empty --folder was already refused in parseArguments.
    if (!a.name) usageError(command, "--name is missing");
    if (!a.folder) usageError(command, "--folder is missing");
    a.area.areaPriv = a.privGiven ? a.privilege : 0;
    return writeArea(run, dir, uint8_t(area), a.area, a.jam);
  }
  // Only post gets this far, as the other commands have returned above. A new row in kCommands
  // needs its own branch before this line, or it would be run as a post.
  if (!parseNumber(a.positional[1], 3, 255, area))
    usageError(command, "bad AREA " + a.positional[1] + " (0 to 255)");
  a.post.area = uint8_t(area);
  if (!a.from) usageError(command, "--from is missing");
  if (!a.to) usageError(command, "--to is missing");
  if (!a.subject) usageError(command, "--subject is missing");
  return postMessage(run, dir, a.post);
}

}  // namespace

int runQuilBoard(int argc, char** argv) {
  // The context is made outside the lambda, so it outlives the command even when platform::endRun
  // cuts that short. The exit code comes back through runToEnd either way.
  RunContext run(platform::hostClock(), platform::hostFileSystem());
  return platform::runToEnd([&] { return runCommand(run, argc, argv); });
}
