// quilboard, the stand-in for the board software: makes board folders,
// adds users, logs a caller on and posts messages.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "board/board.h"
#include "platform/process.h"

namespace {

constexpr const char* kUsage =
    "Usage:\n"
    "  quilboard init DIR [--demo]\n"
    "      Makes a board in DIR: the configuration DIR/quil.cfg, areas 0 to 4, USER.IDX and the\n"
    "      message folders. --demo adds users, a logged-on caller (John Smith), messages and the\n"
    "      door's screens QUIL_YES and QUIL_NO.\n"
    "  quilboard user DIR NAME\n"
    "      Adds NAME to the board's user-name index USER.IDX.\n"
    "  quilboard logon DIR NAME [--priv N] [--no-ansi]\n"
    "      Writes the last-caller record: NAME is logged on with privilege N (a number 0 to 255\n"
    "      or TWIT, DISGRACE, NORMAL, WORTHY; default NORMAL) and an ANSI terminal. NAME is added\n"
    "      to USER.IDX when it is not there.\n"
    "  quilboard post DIR AREA --from NAME --to NAME --subject TEXT [--text FILE] [--private]\n"
    "                [--received] [--local]\n"
    "      Writes the next message file of area AREA (0 to 255), dated now. --local marks it as\n"
    "      written on this board, so that a tosser exports it.\n"
    "  quilboard serve DIR NAME [--port P] [--priv N] [--no-ansi] [--once] [--door PROGRAM]\n"
    "      Plays the board at logon: takes telnet calls on 127.0.0.1 port P (default 2323; 0 picks\n"
    "      a free one), logs NAME on for each and runs the door (quilmail) on the connection.\n"
    "      --once ends after the first call with the door's exit code.\n"
    "A NAME of several words is one argument: quilboard user board \"Mary Jones\".\n";

[[noreturn]] void usage(const std::string& complaint) {
  if (!complaint.empty()) std::fprintf(stderr, "quilboard: %s\n", complaint.c_str());
  std::fputs(kUsage, stderr);
  platform::exitProgram(kBoardUsage);
}

// A number 0 to 255; false for anything else.
bool parseByte(std::string_view text, uint8_t& value) {
  if (text.empty() || text.size() > 3 || text.find_first_not_of("0123456789") != std::string_view::npos) {
    return false;
  }
  unsigned v = unsigned(std::stoul(std::string(text)));
  if (v > 255) return false;
  value = uint8_t(v);
  return true;
}

bool parsePrivilege(std::string text, uint8_t& value) {
  for (char& c : text) c = (c >= 'a' && c <= 'z') ? char(c - 32) : c;
  static const struct {
    const char* name;
    uint8_t value;
  } kNames[] = {{"TWIT", 16}, {"DISGRACE", 48}, {"NORMAL", 80}, {"WORTHY", 96}};
  for (const auto& n : kNames) {
    if (text == n.name) {
      value = n.value;
      return true;
    }
  }
  return parseByte(text, value);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) usage("");
  const std::string command = args[0];
  if (command == "--help" || command == "-h" || command == "help") {
    std::fputs(kUsage, stdout);
    return kBoardOk;
  }
  if (args.size() < 2 || args[1].empty()) usage("no board folder given");
  const std::string& dir = args[1];

  if (command == "init") {
    bool demo = false;
    for (size_t i = 2; i < args.size(); ++i) {
      if (args[i] != "--demo") usage("unknown option " + args[i]);
      demo = true;
    }
    platform::exitProgram(initBoard(dir, demo));
  }
  if (command == "user") {
    if (args.size() != 3 || args[2].empty()) usage("user takes DIR and NAME");
    platform::exitProgram(addUser(dir, args[2]));
  }
  if (command == "logon") {
    if (args.size() < 3 || args[2].empty()) usage("logon takes DIR and NAME");
    uint8_t privilege = 80;
    bool ansi = true;
    for (size_t i = 3; i < args.size(); ++i) {
      if (args[i] == "--no-ansi") {
        ansi = false;
      } else if (args[i] == "--priv" && i + 1 < args.size()) {
        if (!parsePrivilege(args[++i], privilege)) usage("bad privilege " + args[i]);
      } else {
        usage("unknown option or missing value: " + args[i]);
      }
    }
    platform::exitProgram(logOn(dir, args[2], privilege, ansi));
  }
  if (command == "serve") {
    if (args.size() < 3 || args[2].empty()) usage("serve takes DIR and NAME");
    uint8_t privilege = 80;
    bool ansi = true, once = false;
    unsigned long port = 2323;
    std::string doorProgram;
    for (size_t i = 3; i < args.size(); ++i) {
      bool hasValue = i + 1 < args.size();
      if (args[i] == "--no-ansi") {
        ansi = false;
      } else if (args[i] == "--once") {
        once = true;
      } else if (args[i] == "--priv" && hasValue) {
        if (!parsePrivilege(args[++i], privilege)) usage("bad privilege " + args[i]);
      } else if (args[i] == "--port" && hasValue) {
        const std::string& p = args[++i];
        if (p.empty() || p.size() > 5 || p.find_first_not_of("0123456789") != std::string::npos ||
            (port = std::stoul(p)) > 65535) {
          usage("bad port " + p);
        }
      } else if (args[i] == "--door" && hasValue) {
        doorProgram = args[++i];
      } else {
        usage("unknown option or missing value: " + args[i]);
      }
    }
    platform::exitProgram(serveCalls(dir, args[2], privilege, ansi, uint16_t(port), once, doorProgram));
  }
  if (command == "post") {
    PostOptions options;
    if (args.size() < 3 || !parseByte(args[2], options.area)) usage("post takes DIR and an AREA number 0 to 255");
    bool from = false, to = false, subject = false;
    for (size_t i = 3; i < args.size(); ++i) {
      const std::string& opt = args[i];
      bool hasValue = i + 1 < args.size();
      if (opt == "--from" && hasValue) {
        options.from = args[++i];
        from = true;
      } else if (opt == "--to" && hasValue) {
        options.to = args[++i];
        to = true;
      } else if (opt == "--subject" && hasValue) {
        options.subject = args[++i];
        subject = true;
      } else if (opt == "--text" && hasValue) {
        options.textFile = args[++i];
      } else if (opt == "--private") {
        options.isPrivate = true;
      } else if (opt == "--received") {
        options.received = true;
      } else if (opt == "--local") {
        options.local = true;
      } else {
        usage("unknown option or missing value: " + opt);
      }
    }
    if (!from || !to || !subject) usage("post needs --from, --to and --subject");
    platform::exitProgram(postMessage(dir, options));
  }
  usage("unknown command " + command);
}
