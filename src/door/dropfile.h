// The drop file: how a multi-node board hands the door its caller and the
// caller's connection. The configuration key QUILMAIL_DROPFILE (the
// environment variable of that name overrides it) names it as a host path,
// found in any case of its name; when set, the door takes the caller from
// it instead of the last-caller record.
//
// Two kinds are read, told apart by their content (the name counts for
// nothing): a file whose line 1 is "COM" and a port number, with or without
// a ":" ("COM0:" for a local call), is DOOR.SYS; any other is DOOR32.SYS.
// Lines end with CR LF or LF; the blanks around a field count for nothing.
//
// DOOR32.SYS (11 lines), the lines the door reads:
//
//   line  field                  use
//      1  comm type              0 local, 1 serial, 2 telnet
//      2  comm or socket handle  a descriptor; negative: none
//      6  the caller's real name the caller's name, cut to 35 characters
//      8  security level         the privilege, cut to 0..255
//     10  emulation              ANSI from 1 on
//     11  node number            1 to 255: the node's own work files
//
// DOOR.SYS (52 lines; older boards write fewer, the door needs the first
// 20), the lines the door reads:
//
//   line  field                  use
//      1  COM port               "COMn:"; only tells the kind
//      4  node number            1 to 255
//     10  the user's full name   the caller's name, cut to 35 characters
//     15  security level         the privilege, cut to 0..255
//     20  graphics mode          GR: ANSI; NG and 7E: none
//
// Every other line is the board's and is not read; line 14 of DOOR.SYS, the
// caller's password, is never kept, shown or logged.
//
// The caller's line (dropFileLine): DOOR32.SYS of comm type 1 or 2 with a
// handle that is open in the door is the line fd:N; otherwise (comm type 0,
// no handle, a handle that is not open, and every DOOR.SYS) the line is
// QUILMAIL_LINE, else standard input and output. QUILMAIL_LINE of the
// environment overrides both, as always.
#ifndef QUIL_DOOR_DROPFILE_H_
#define QUIL_DOOR_DROPFILE_H_

#include <cstdint>
#include <string>
#include <string_view>

struct RunContext;

// Exit code of a drop file or a node number that the door cannot use.
constexpr int kBadDropFileExit = 111;

// The largest node number; node 0 is no node.
constexpr int kMaxNodeNumber = 255;

enum class DropFileKind : uint8_t { kDoor32, kDoorSys };
enum class CommType : uint8_t { kLocal = 0, kSerial = 1, kTelnet = 2 };

struct DropFile {
  DropFileKind kind = DropFileKind::kDoor32;
  CommType commType = CommType::kLocal;  // DOOR.SYS: local for COM0:, else serial
  int handle = -1;                       // DOOR32.SYS line 2; negative: none (always in DOOR.SYS)
  std::string name;                      // at most 35 characters
  uint8_t privilege = 0;                 // cut to 0..255
  bool ansi = false;
  uint8_t node = 0;  // 1 to 255
};

// A node number as the environment gives it: 1 to 255 in decimal digits
// (blanks around them count for nothing). false for anything else.
bool parseNodeNumber(std::string_view text, uint8_t& node);

// The drop file in force: the environment variable QUILMAIL_DROPFILE when
// set and not empty, else configured.
std::string effectiveDropFileName(const std::string& configured);

// Reads the fields of the drop file whose content is text. Returns an empty
// string, or what is wrong with it ("line 8 is not a number", "12 lines, 20
// needed"); drop is then partly filled.
std::string parseDropFile(std::string_view text, DropFile& drop);

// Reads the drop file path (a host path). A missing or unreadable file ends
// the door with the file error report and its DOS error as exit code; a
// malformed one with the line "Drop file error in : PATH, " and what is
// wrong, and exit code 111.
DropFile readDropFile(RunContext& run, const std::string& path);

// The name of the caller's line for drop (see above), configured being the
// QUILMAIL_LINE of the configuration: "fd:N" for an open handle, else
// configured, else "stdio". A handle of comm type 1 or 2 that is not open
// while the environment names no line gets a note for the sysop.
std::string dropFileLine(RunContext& run, const DropFile& drop, const std::string& configured);

#endif  // QUIL_DOOR_DROPFILE_H_
