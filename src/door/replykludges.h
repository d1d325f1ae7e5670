// Kludges of a saved message (REPLY_KLUDGES YES): the FidoNet lines by which
// readers and tossers thread a reply to the message it answers, and the one
// that names the character set of a message's text.
//
// A saved reply, in an echo area or netmail alike, begins with
//   ^AMSGID: <address> <serial>
// the board's address (ZONENETNODENR) and a serial of 8 hexadecimal digits
// unique on the board, and, when the message answered has a ^AMSGID, with
//   ^AREPLY: <that id>
// The serial comes from the counter file QUILMSID.DAT in PATH_TO_QUILMAIL,
// which every node shares; it is never below the seconds since 1970 of the
// save, so a counter file that was lost brings no old serial back.
//
// A message (a reply or a SysOp message) whose names, subject or text hold
// a byte above 127 then carries
//   ^ACHRS: CP437 2
// after the MSGID and REPLY lines, so that a reader on another system shows
// its letters as the caller typed them; one stored in UTF-8 (REPLY_CHARSET
// UTF8) carries ^ACHRS: UTF-8 4 there, with REPLY_KLUDGES or without.
#ifndef QUIL_DOOR_REPLYKLUDGES_H_
#define QUIL_DOOR_REPLYKLUDGES_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "common/charset.h"
#include "common/msgfile.h"
#include "common/runcontext.h"
#include "door/settings.h"
#include "platform/clock.h"

// The counter file's name in PATH_TO_QUILMAIL.
constexpr std::string_view kMessageIdFile = "QUILMSID.DAT";

// The seconds from 1970 to the clock reading t (taken as it is, without a
// time zone).
uint32_t secondsSince1970(const platform::DateTimeFields& t);

// Puts the kludge lines in front of the lines of message, the reply to the
// message file at answeredPath saved at now, with the node address and the
// counter's folder of settings. A line whose parts are missing
// is left out: MSGID without ZONENETNODENR or when the counter cannot be
// taken; REPLY when the message answered holds no MSGID, or one that is not
// printable ASCII or too long for a line of 79 characters. The status word
// and the pending I/O error stay as they were.
void addReplyKludges(RunContext& run, const DoorSettings& settings, std::string_view answeredPath,
                     const platform::DateTimeFields& now, MessageRecord& message);

// The line that names code page 437, a character set of level 2 (8 bits),
// and the one that names UTF-8 (level 4).
constexpr std::string_view kCharsetKludge = "\x01" "CHRS: CP437 2";
constexpr std::string_view kUtf8CharsetKludge = "\x01" "CHRS: UTF-8 4";

// Puts the line that names charset after the leading kludge lines of
// message: kUtf8CharsetKludge for UTF-8, always; kCharsetKludge for code
// page 437 when its fromName, toName, subject or lines hold a byte above
// 127, nothing otherwise.
void addCharsetKludge(MessageRecord& message, Charset charset = kCp437Charset);

#endif  // QUIL_DOOR_REPLYKLUDGES_H_
