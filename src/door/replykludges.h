// Reply kludges (REPLY_KLUDGES YES): the FidoNet lines by which readers and
// tossers thread a reply to the message it answers.
//
// A saved reply, in an echo area or netmail alike, begins with
//   ^AMSGID: <address> <serial>
// the board's address (ZONENETNODENR) and a serial of 8 hexadecimal digits
// unique on the board, and, when the message answered has a ^AMSGID, with
//   ^AREPLY: <that id>
// The serial comes from the counter file QUILMSID.DAT in PATH_TO_QUILMAIL,
// which every node shares; it is never below the seconds since 1970 of the
// save, so a counter file that was lost brings no old serial back.
#ifndef QUIL_DOOR_REPLYKLUDGES_H_
#define QUIL_DOOR_REPLYKLUDGES_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "common/msgfile.h"
#include "platform/clock.h"

// The counter file's name in PATH_TO_QUILMAIL.
constexpr std::string_view kMessageIdFile = "QUILMSID.DAT";

// The seconds from 1970 to the clock reading t (taken as it is, without a
// time zone).
uint32_t secondsSince1970(const platform::DateTimeFields& t);

// Puts the kludge lines in front of the lines of message, the reply to the
// message file at answeredPath saved at now. A line whose parts are missing
// is left out: MSGID without ZONENETNODENR or when the counter cannot be
// taken; REPLY when the message answered holds no MSGID, or one that is not
// printable ASCII or too long for a line of 79 characters. The status word
// and the pending I/O error stay as they were.
void addReplyKludges(std::string_view answeredPath, const platform::DateTimeFields& now,
                     MessageRecord& message);

#endif  // QUIL_DOOR_REPLYKLUDGES_H_
