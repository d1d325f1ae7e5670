// The DOOR32.SYS drop file: how a multi-node board hands the door its caller
// and the caller's connection. The configuration key QUILMAIL_DROPFILE (the
// environment variable of that name overrides it) names it as a host path;
// when set, the door takes the caller from it instead of the last-caller
// record.
//
// The lines the door reads (from 1; lines end with CR LF or LF, the blanks
// around a number count for nothing):
//
//   line  field                  use
//      1  comm type              0 local, 1 serial, 2 telnet
//      2  comm or socket handle  the line fd:N for types 1 and 2
//      6  the caller's real name the caller's name, cut to 35 characters
//      8  security level         the privilege, cut to 0..255
//     10  emulation              ANSI from 1 on
//     11  node number            1 to 255: the node's own work files
//
// Lines 3 to 5, 7, 9 and any after 11 are the board's and are not read.
#ifndef QUIL_DOOR_DROPFILE_H_
#define QUIL_DOOR_DROPFILE_H_

#include <cstdint>
#include <string>
#include <string_view>

// Exit code of a drop file or a node number that the door cannot use.
constexpr int kBadDropFileExit = 111;

// The largest node number; node 0 is no node.
constexpr int kMaxNodeNumber = 255;

enum class CommType : uint8_t { kLocal = 0, kSerial = 1, kTelnet = 2 };

struct DropFile {
  CommType commType = CommType::kLocal;
  int handle = 0;
  std::string name;       // line 6, at most 35 characters
  uint8_t privilege = 0;  // line 8, cut to 0..255
  bool ansi = false;      // line 10 is 1 or more
  uint8_t node = 0;       // line 11, 1 to 255
};

// A node number as the environment gives it: 1 to 255 in decimal digits
// (blanks around them count for nothing). false for anything else.
bool parseNodeNumber(std::string_view text, uint8_t& node);

// The drop file in force: the environment variable QUILMAIL_DROPFILE when
// set and not empty, else configured.
std::string effectiveDropFileName(const std::string& configured);

// Reads the drop file path (a host path). A missing or unreadable file ends
// the door with the file error report and its DOS error as exit code; a
// malformed one, or a handle of a serial or telnet line that is not open
// while QUILMAIL_LINE does not name the line, with the line
// "Drop file error in : PATH, " and what is wrong, and exit code 111.
DropFile readDropFile(const std::string& path);

#endif  // QUIL_DOOR_DROPFILE_H_
