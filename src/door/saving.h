// Message entry and saving: the two dialogues that open a message to the
// SysOp in editor mode, and the save command, which turns the editor text
// into a stored FidoNet message in the target's area.
//
// A saved message gets the caller as its author, the date of the save, the
// attribute Local (plus Private: in editor mode as the caller chose, for a
// reply as the message answered had it) and, after the text, a line of one
// blank, the tear line "--- QuilMail v3.15" and the origin line. A reply
// goes to the author and the address of the message answered, is written
// as the next free message of its folder and linked both ways with the
// message answered; in an echo area its tag is added to the EchoToss log.
#ifndef QUIL_DOOR_SAVING_H_
#define QUIL_DOOR_SAVING_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "common/charset.h"
#include "common/messagebase.h"
#include "common/msgfile.h"
#include "common/runcontext.h"
#include "door/callrecords.h"
#include "door/foundlist.h"
#include "door/settings.h"
#include "platform/clock.h"

struct DoorCall;

// The longest subject that the caller types in editor mode.
constexpr size_t kNewSubjectLimit = 72;

// subject with "Re: " in front (cut to 71 characters), unless its upper-case
// form holds "RE:" anywhere.
std::string replySubject(std::string_view subject);

// The charset replies and SysOp messages are stored in: UTF-8 with
// REPLY_CHARSET UTF8, else code page 437.
Charset replyCharset(const DoorSettings& settings);

// "Do you want to leave a message to the SysOp (...) (Y/n) ? "; true when
// the caller declined (N).
bool askSysOpMessage(DoorCall& call);

// The header dialogue of a SysOp message for target: the subject (an empty
// one asks whether to abort) and the private question, then the header
// screen, all again while "Is this ok" is answered N. Sets the call's
// newSubject and newPrivate; true when the caller aborted the message.
bool enterMessageHeader(DoorCall& call, const FoundRecord& target);

// The S command: fills message with the header and lines 1 to openLine of
// buffer (openLine 95 or more is first lowered by 4) and the closing lines,
// and writes it; the outcome is told to the caller. In editor mode the file
// is target's msgPath and the log gets "W". A reply is written to the next
// free number of the folder of target's msgPath; the message answered then
// points to it, its echo tag goes into the EchoToss log, and the log gets
// "R"; afterwards message holds the header of the message answered again.
// With REPLY_KLUDGES YES a reply's text begins with its ^AMSGID and ^AREPLY
// lines, and a message holding a byte above 127 with ^ACHRS (after those)
// (door/replykludges.h).
// A reply taken from a reply packet gives header: its addressee in place of
// the author of the message answered, and its subject in place of that
// message's (with "Re: " in front by the same rule), where it names them.
// Either way a number that another program took meanwhile moves the message
// to the next free one. Returns true when the message was written. A write
// that fails is told in one line and changes nothing else. An EchoToss log
// that cannot be written leaves the reply saved and linked with its "R"
// line; a "!" log line names the log and the error, and the caller is told
// in one line. The termination signals are
// held from the message file's creation to the last log line, so a signal
// leaves all of these written or none.
bool saveMessage(DoorCall& call, const EditorBuffer& buffer, int16_t& openLine, const FoundRecord& target,
                 MessageRecord& message, const ReplyHeader* header = nullptr);

// Adds tag as a line of the EchoToss log logName unless a line (read as at
// most 32 characters) equals it; a missing log is created with the tag. A
// log whose last line has no line end gets one first; the log is synced
// after the tag. The test and the append are made under an exclusive lock
// of the log, which the compiler and scripts/echotoss-tag.sh take too.
// Fails with the DOS error of the first step that failed (33 when the lock
// was held elsewhere for 10 seconds); a line that cannot be written whole
// leaves the log as it was. The status word is left at 0. The wait for the
// lock is timed on clock.
platform::FileResult addEchoTossTag(RunContext& run, std::string_view logName, std::string_view tag,
                                    platform::Clock& clock);

#endif  // QUIL_DOOR_SAVING_H_
