// File transfers by ZMODEM over the caller's line: Debian's lrzsz (sz to
// send, rz to receive) runs beside the door with its standard streams on
// pipes, and the door relays every byte between it and its own line, so
// the line stays the door's (a telnet socket keeps its IAC doubling, in
// binary transmission for the transfer; a serial line its carrier watch).
//
// A transfer ends in one of four ways. Only kWhole means the file arrived:
//   kWhole     the program reports the file sent (or received) complete
//   kCut       the carrier was lost, or the transfer broke off
//   kRefused   the other side skipped or cancelled the file, or a received
//              transfer grew beyond its limit
//   kTimedOut  nothing moved either way for the idle time
#ifndef QUIL_DOOR_ZMODEM_H_
#define QUIL_DOOR_ZMODEM_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/line.h"

enum class TransferEnd : uint8_t { kWhole, kCut, kRefused, kTimedOut };

// "whole", "cut", "refused", "timed out": for the log.
std::string_view transferEndName(TransferEnd end);

// Where lrzsz's programs are (Debian installs them here).
constexpr std::string_view kZmodemSender = "/usr/bin/sz";
constexpr std::string_view kZmodemReceiver = "/usr/bin/rz";

// Sends the host file hostPath (its name as it is) over line. The program
// is stopped when the carrier goes or nothing moves for idleMs on clock.
TransferEnd sendByZmodem(platform::Line& line, platform::Clock& clock, const std::string& hostPath,
                         uint32_t idleMs);

// Receives files over line into the host folder hostFolder, which must be
// an empty folder of the door's own: rz refuses path names and existing
// files there, writes no file larger than sizeLimit, and the transfer is
// cut (kRefused) once more than twice sizeLimit and 64 KiB have come from
// the caller. Whatever arrived stays in the folder for the caller of this
// function to pick from by name and remove; kWhole says only that rz
// ended its batch complete.
TransferEnd receiveByZmodem(platform::Line& line, platform::Clock& clock, const std::string& hostFolder,
                            uint64_t sizeLimit, uint32_t idleMs);

#endif  // QUIL_DOOR_ZMODEM_H_
