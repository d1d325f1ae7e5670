// Message files: FidoNet stored messages, one file n.MSG per message in the
// message folder of an area.
//
// This module is the system's only reader and writer of these files: it
// reads a header alone, reads a whole message into its header and display
// lines, rewrites a header in place, writes a new message, finds the next
// free message number of a folder and strips kludge and SEEN-BY lines
// before quoting.
//
// Failures are returned: readHeader, readMessage, writeHeader, updateHeader
// and writeMessage give 0, the first DOS error met or one of the codes
// below; nextMessageFile and writeNewMessage give a path with its outcome.
// Nothing here ends the program.
#ifndef QUIL_COMMON_MSGFILE_H_
#define QUIL_COMMON_MSGFILE_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/bytes.h"
#include "platform/clock.h"
#include "platform/dosfile.h"
#include "platform/fileresult.h"
#include "platform/filesearch.h"

// Failure codes of message files.
enum : int16_t {
  kMessageTooBig = 210,        // readMessage: the file is larger than kMaxMessageFileSize
  kMessageTooManyLines = 211,  // readMessage: the text gives more than kMaxMessageLines lines
  kMessageTextTooLong = 212,   // writeMessage: the text would not fit into kMaxMessageText bytes
};

// A message is read whole up to these limits, which ordinary mail stays far
// below; beyond them it is shown as no lines with a notice. Reading one
// holds the file (at most 1 MiB) and its lines (at most 20,000 of at most 79
// characters, so at most the file's text again and about 64 bytes a line)
// in memory at once: under 4 MiB.
constexpr size_t kMessageHeaderSize = 190;
constexpr size_t kMaxMessageFileSize = size_t(1) << 20;  // larger files are not read
constexpr size_t kMaxMessageText = 8191;  // text limit of a written message, line ends included
constexpr size_t kMaxMessageLines = 20000;
constexpr size_t kMaxLineLength = 79;  // characters of a line made by readMessage

// Field limits in memory (each field's width in the file is one more).
constexpr size_t kMaxMessageName = 35;
constexpr size_t kMaxMessageSubject = 71;
constexpr size_t kMaxMessageDate = 19;

// Attribute bits read and set by the door.
enum : uint16_t {
  kMsgPrivate = 0x0001,
  kMsgReceived = 0x0004,
  kMsgLocal = 0x0100,
};

// The one in-memory message: header fields and display lines.
struct MessageRecord {
  std::string fromName;  // at most 35 characters
  std::string toName;    // at most 35
  std::string subject;   // at most 71
  std::string dateText;  // at most 19
  uint16_t timesRead = 0;
  uint16_t destNode = 0;
  uint16_t origNode = 0;
  uint16_t cost = 0;
  uint16_t origNet = 0;
  uint16_t destNet = 0;
  // Packed DOS date-time stamps: date in the high 16 bits, time in the low
  // 16 bits (the file holds the two words the other way round).
  uint32_t dateWritten = 0;
  uint32_t dateArrived = 0;
  // The links, 16 bits in a message file; a JAM base's numbers take 32.
  uint32_t replyTo = 0;
  uint16_t attribute = 0;
  uint32_t nextReply = 0;
  // The text as display lines: lines[0] is line 1; lines[0 .. lineCount-1]
  // are valid, and lines holds at least lineCount entries (the ones after
  // them are leftovers). At most kMaxMessageLines.
  std::vector<std::string> lines;
  uint16_t lineCount = 0;
};

// The packed DOS date-time stamp of t: the DOS date word (years since 1980,
// month, day) in the high 16 bits, the DOS time word (hour, minute, second
// / 2) in the low 16 bits.
uint32_t packDosDateTime(const platform::DateTimeFields& t);

// Header codec. The 190-byte header (integers little-endian):
//
//   offset  width  field
//        0     36  from name       NUL-terminated, NUL-filled
//       36     36  to name         "
//       72     72  subject         "
//      144     20  date text       "
//      164      2  times read
//      166      2  destination node
//      168      2  origin node
//      170      2  cost
//      172      2  origin net
//      174      2  destination net
//      176      4  date written    DOS date word, then DOS time word
//      180      4  date arrived    "
//      184      2  reply to
//      186      2  attribute
//      188      2  next reply
//      190      -  text, ended by NUL
//
// decodeMessageHeader fills the header fields of msg from the 190 bytes at
// p; a string field without NUL is empty (NoNul::kEmpty) or its first
// characters (NoNul::kKeepAll). encodeMessageHeader writes the 190 bytes.
void decodeMessageHeader(const uint8_t* p, MessageRecord& msg, NoNul noNul);
void encodeMessageHeader(const MessageRecord& msg, uint8_t* p);

// Reads the header of the message file at path on disk (one open, one
// 190-byte read, one close) and sets lineCount to 0; the lines stay as they
// were. A field without NUL is empty. Fails with the DOS error (2 missing,
// 100 shorter than a header); on failure the header fields are undefined.
platform::FileResult readHeader(platform::DosDisk& disk, std::string_view path, MessageRecord& msg);

// The same for the file called name (as it is on disk) in an open folder:
// the folder's path is not resolved again, so a scan of a whole folder
// costs one open, one read and one close per message (and the check that it
// is a plain file, unless listedPlain says the listing found it one:
// DosFile::openIn).
platform::FileResult readHeader(const platform::DosFolder& folder, std::string_view name, MessageRecord& msg,
                                bool listedPlain = false);

// Reads the whole message: header fields, lines and lineCount. Fails with
// the DOS error; a file above kMaxMessageFileSize bytes gives kMessageTooBig
// and no lines; a text of more than kMaxMessageLines lines gives
// kMessageTooManyLines and no lines.
// A header field without NUL keeps its first characters. A file shorter
// than a header gives the fields it holds (the rest empty or 0) and no
// lines.
platform::FileResult readMessage(platform::DosDisk& disk, std::string_view path, MessageRecord& msg);

// Cuts text (the message text up to its NUL) into msg.lines and sets
// lineCount. Lines end at CR; LF and 0x8D are dropped; a line reaching 80
// characters breaks at its last blank (the blank is dropped) or, without a
// blank, after its 79th character. Returns 0, or kMessageTooManyLines
// (lineCount 0) when more than kMaxMessageLines lines would be made. With utf8 (a text whose
// kludge names UTF-8) the characters are UTF-8 ones of up to
// kMaxUtf8CharacterBytes bytes, never cut, and 0x8D is a byte of one. Used
// by readMessage.
constexpr size_t kMaxUtf8CharacterBytes = 4;
int16_t cutMessageLines(std::string_view text, MessageRecord& msg, bool utf8 = false);

// The text of a new message from lines 1 to lineCount: each line followed by
// CR LF, except that a line holding 0x8D loses its first 0x8D and runs on
// into the next one (not in a message whose kludge names UTF-8, where 0x8D
// is a byte of a character); the CR LF after the last line is dropped and a NUL ends
// the text. Returns 0, or kMessageTextTooLong (text left empty) when the
// text with the last line end would exceed kMaxMessageText bytes. Used by writeMessage.
int16_t buildMessageText(const MessageRecord& msg, std::string& text);

// Rewrites the words of the header that the door changes (reply to,
// attribute and next reply: bytes 184 to 189) of the existing file at path
// from msg. Every other byte of the file stays as it is on disk, so a name,
// subject or date field that fills its width without a NUL (which reads as
// empty) keeps its bytes. Fails with the DOS error; a missing file is 2 and
// nothing is created.
platform::FileResult writeHeader(platform::DosDisk& disk, std::string_view path, const MessageRecord& msg);

// How long updateHeader waits for another program's update of the same file.
constexpr uint32_t kHeaderLockWaitMs = 10000;

// Changes the header of the existing file at path under an exclusive lock of
// the file (platform/filelock.h), so that two nodes updating one message
// never undo each other's change: reads the header into msg (readHeader),
// applies change to msg and writes its reply-to, attribute and next-reply
// words back (writeHeader); change must touch nothing else. Fails with the
// error: of the lock (33 when another program held it for
// kHeaderLockWaitMs on clock, 2 a missing file), of the read (then nothing
// is written and msg holds what readHeader left) or of the write.
platform::FileResult updateHeader(platform::DosDisk& disk, std::string_view path, MessageRecord& msg,
                                  const std::function<void(MessageRecord&)>& change, platform::Clock& clock);

// Creates the file at path with the header and the text of msg. The file is
// written to a temporary name in the same folder and put in place only where
// no file of that name exists, so a tosser never sees a half-written message
// and a message never replaces another: a taken name is 80
// (platform::kFileExists). Fails with the error; on failure no file of that
// name appears (an existing one keeps its content). Text too long:
// kMessageTextTooLong and nothing is written.
platform::FileResult writeMessage(platform::DosDisk& disk, std::string_view path, const MessageRecord& msg);

// The number part of a message file's name: the text before its first "."
// ("12" of 12.MSG and of 12.MSG.BAK; the whole name when it has no ".").
std::string_view messageFileBase(std::string_view fileName);

// The number part of a message path: messageFileBase of the file name after
// the last "\", "/" or ":" ("12" of C:\MAIL\12.MSG).
std::string messageNumberText(std::string_view path);

// How often writeNewMessage looks for a free number.
constexpr int kNewMessageAttempts = 20;

// A message file's path and the outcome of the step that gave it.
struct MessagePath {
  std::string path;
  platform::FileResult error;
};

// writeMessage to path; when a tosser or another program took that number
// meanwhile, to the next free number of the same folder (nextMessageFile),
// up to kNewMessageAttempts times. Gives the path written with 0, or the
// last one tried with its failure.
[[nodiscard]] MessagePath writeNewMessage(platform::DosDisk& disk, std::string_view path,
                                          const MessageRecord& msg);

// The path of the next free message file in folder: the folder, "\" unless
// it is empty or ends with one, one above the highest number among the
// folder's *.msg files (names whose part before the first "." is no decimal
// number count as 0; 1 in an empty folder) and ".MSG". A directory search
// error other than 2 and 18 comes with the path, which is given all the
// same.
MessagePath nextMessageFile(platform::DosDisk& disk, std::string_view folder);

// The same, leaving the folder's *.msg files in entries (in the order asked
// for), so that a scan of the folder need not list it again; entries is
// empty when the search found nothing or failed.
MessagePath nextMessageFile(platform::DosDisk& disk, std::string_view folder,
                            std::vector<platform::DirEntry>& entries, platform::FileOrder order);

// Which file of a folder is message number n, so that the door (which opens
// the path folder\n.MSG) and quilcomp take the same one: the name n.MSG as
// written, else that name in another letter case (7.msg), else a name whose
// digits carry leading zeros (007.msg), which is read under the name it has;
// among names of one kind the first in byte order. numberedMessageName gives
// the number a name of decimal digits and ".msg" (any case) stands for, -1
// for any other name; takenBefore whether name a of that number is taken
// before name b of the same number.
int32_t numberedMessageName(std::string_view name);
bool takenBefore(std::string_view a, std::string_view b, int32_t number);

// The entry of entries that is message number's file by the rule above;
// nullptr when none is.
const platform::DirEntry* messageFileOf(const std::vector<platform::DirEntry>& entries, int32_t number);

// The high-water mark of a *.MSG echomail tosser: the tosser keeps the
// number of the last message it exported in message 1 of each echo area
// and never exports message 1, so that file is no mail. With echoHighWater
// (the ECHO_HIGHWATER key of both programs, YES by default), message number
// 1 of an echo area is neither indexed nor listed, and no message is saved
// as number 1 of an echo area.
constexpr int32_t kHighWaterMessage = 1;

// True when message number of an area is the tosser's high-water mark under
// the echoHighWater rule: the area is an echo area and the number is 1.
bool isHighWaterMark(bool echoHighWater, bool echoArea, int32_t number);

// nextMessageFile for a folder where number 1 is the high-water mark: the
// same path, except that a folder of no numbered message gives 2.MSG.
MessagePath nextMessageFileAfterHighWater(platform::DosDisk& disk, std::string_view folder);

// A line that readers hide: it holds the byte 0x01 (a kludge line) or the
// text "SEEN-BY".
bool isKludgeLine(std::string_view line);

// Removes the lines that contain the byte 0x01 (kludge lines) or the text
// "SEEN-BY", keeping the others in their order; the last line stays when
// all match, so lineCount never drops below 1 (a message of no lines keeps
// none).
void removeKludgeLines(MessageRecord& msg);

// The value of the first kludge line "^A<name>:" in the text of the
// message file at path (the blanks after the colon and at the end of the
// line left out), read as readMessage reads a file: at most
// kMaxMessageFileSize bytes, the text up to its NUL, lines ending at CR or
// LF. Empty when the file cannot be read, is larger, or holds no such line.
std::string findKludge(platform::DosDisk& disk, std::string_view path, std::string_view name);

#endif  // QUIL_COMMON_MSGFILE_H_
