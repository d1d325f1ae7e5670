// Message bases: where an area keeps its messages, behind one interface
// for what the door does with them (find one by number, read its header
// and text, follow a link, mark it received, save a reply linked to it,
// delete it). There are two kinds:
//
//   *.MSG folder  one FidoNet stored-message file n.MSG per message
//                 (common/msgfile.h); every call is that module's, one for
//                 one, so a *.MSG board reads and writes what it always did
//   JAM base      the four files of common/jambase.h, when the area's path
//                 names one (PATH.JHR exists)
//
// A message is named by its reference, the form in which the found list
// keeps it (at most kFoundPathLimit characters there):
//
//   *.MSG  the path of its file: the folder, "\", the number, ".MSG"
//          (C:\MAIL\12.MSG), or the name the file has when that differs
//          (C:\MAIL\007.msg)
//   JAM    the base's path, ":" and the number in decimal (C:\MAIL\LINUX:12)
//
// messageNumberText (msgfile.h) of a reference is the message's number
// either way. A JAM message is shown as a *.MSG one: the names, subject and
// date from its subfields and header, its FTSKLUDGE, MSGID, REPLYID and PID
// subfields as ^A kludge lines ahead of the text and its SEEN-BY and PATH
// subfields as lines after it, so that the charset, the quoting and the
// reader treat both alike. A saved reply goes back the same way.
//
// Results are those of the modules below: 0, a DOS error, a message file's
// code or a JAM code (kJamDamaged, kJamFull); 2 for a message that is not
// there (for JAM also one that is deleted).
#ifndef QUIL_COMMON_MESSAGEBASE_H_
#define QUIL_COMMON_MESSAGEBASE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "common/areatable.h"
#include "common/charset.h"
#include "common/jambase.h"
#include "common/msgfile.h"
#include "platform/clock.h"
#include "platform/dosdisk.h"
#include "platform/fileresult.h"

// The found list keeps this many characters of a reference: a longer one,
// cut, names no message.
constexpr size_t kFoundPathLimit = 72;

// The reference of message number in the *.MSG folder, whole: the folder,
// "\", the number in signed decimal without padding and ".MSG".
std::string messagePathOf(std::string_view folder, int32_t number);
// The same cut to kFoundPathLimit characters, as the found list holds it.
std::string foundMessagePath(std::string_view folder, int16_t number);

// The folder a reply to the message at path is written to: a leading drive
// letter upper-cased with its colon, then the directory, without a trailing
// backslash unless it is the root.
std::string replyFolder(std::string_view path);

// The number a reference names: a JAM reference's number, else the digits
// of the file's name (at most 6) in 16 bits, as a reply's reply-to takes it.
uint32_t referenceNumber(std::string_view ref);

// A JAM reference split: true when ref is a base's path, ":" and a decimal
// number of 1 to 10 digits below 2^32 (a colon that is the second
// character is a drive's and no such mark).
bool isJamReference(std::string_view ref, std::string* basePath = nullptr, uint32_t* number = nullptr);
std::string jamReference(std::string_view basePath, uint32_t number);

// What a new message needs beyond its MessageRecord.
struct NewMessage {
  // The reference of the message it answers; empty for a message that
  // answers none, which goes to target (the reference nextReference gave
  // when the message was begun).
  std::string_view answered;
  std::string_view target;
  // A *.MSG echo area whose message 1 is the tosser's high-water mark
  // (nextMessageFileAfterHighWater).
  bool afterHighWater = false;
  // An echo area's reply: TYPEECHO in a JAM base.
  bool echo = false;
  // The board's address ("2:500/1"): the origin of a JAM reply (OADDRESS);
  // empty for none.
  std::string_view originAddress;
  // When it was written, to the second (a message file's stamp keeps even
  // seconds only): a JAM message's DateWritten.
  platform::DateTimeFields written{1980, 1, 1, 0, 0, 0};
};

// A message saved: its reference and the outcome (0, or the error, with the
// reference last tried).
struct SavedMessage {
  std::string reference;
  platform::FileResult error;
};

class MessageBase {
 public:
  virtual ~MessageBase() = default;

  // The reference of message number, whole (not cut to the found list's
  // field).
  virtual std::string reference(int32_t number) const = 0;

  // Finds message number: ref receives its reference as the found list
  // holds it (cut to kFoundPathLimit), msg its header (readHeader). In a
  // *.MSG folder the file n.MSG, or when it is missing the file of that
  // number by the rule of messageFileOf (007.msg), whose name ref then
  // carries. A JAM reference longer than the field is no message (2): cut,
  // it could name another number.
  virtual platform::FileResult findMessage(int32_t number, std::string& ref, MessageRecord& msg) = 0;

  // Reads the header of the message ref names (lineCount 0, the lines as
  // they were).
  virtual platform::FileResult readHeader(std::string_view ref, MessageRecord& msg) = 0;
  // Reads header, lines and lineCount (msgfile.h's readMessage rules: 210
  // for a text too big, 211 for too many lines, each with no lines).
  virtual platform::FileResult readMessage(std::string_view ref, MessageRecord& msg) = 0;
  // The charset the message's kludges name; code page 437 when it names
  // none or cannot be read.
  virtual Charset charsetOf(std::string_view ref) = 0;
  // The value of the message's first kludge "^A<name>:" (findKludge);
  // empty when none or unreadable.
  virtual std::string kludge(std::string_view ref, std::string_view name) = 0;
  // The reference of message number of the same base as ref: where a link
  // of that message leads.
  virtual std::string linkedReference(std::string_view ref, uint32_t number) const = 0;

  // Marks the message received by its addressee: the received bit of a
  // *.MSG header under the file's lock; READ, DateReceived, TimesRead + 1
  // and ModCounter + 1 of a JAM header under the base's lock. Waits for
  // another program's lock on clock.
  virtual platform::FileResult markReceived(std::string_view ref, platform::Clock& clock) = 0;
  // Deletes the message: its file erased, or a JAM header DELETED and its
  // index record cleared.
  virtual platform::FileResult deleteMessage(std::string_view ref, platform::Clock& clock) = 0;

  // The reference that a new message would get now: the next free file of
  // a *.MSG folder (never 1 with afterHighWater), the next number of a JAM
  // base; with the error of the listing or of opening the base.
  virtual SavedMessage nextReference(bool afterHighWater) = 0;

  // Saves msg (header fields and lines 1 to lineCount, the kludges first)
  // as a new message of the base, answering how.answered, or at how.target.
  // A *.MSG message is a new file (writeNewMessage: a reply the next free
  // one of the folder, linked by linkReply); a JAM one is appended, with
  // the links of a reply, in one change of the base. msg is not changed.
  [[nodiscard]] virtual SavedMessage saveMessage(const MessageRecord& msg, const NewMessage& how,
                                                 platform::Clock& clock) = 0;
  // After a reply was saved: links the message answered to it where that
  // is still to do (a *.MSG header's next-reply word, under its lock) and
  // brings the answered message's header back into msg. Returns the
  // outcome of the link (0 where nothing was left to link).
  virtual platform::FileResult linkReply(std::string_view answered, const SavedMessage& saved,
                                         MessageRecord& msg, platform::Clock& clock) = 0;
};

// The base of an area whose path (the area table's messageFolder) names a
// JAM base when jam, else a *.MSG folder. Opening costs no file call: a JAM
// base's files are opened at the first call that needs them.
std::unique_ptr<MessageBase> openMessageBase(platform::DosDisk& disk, std::string_view areaPath, bool jam);

// The base that ref belongs to (a JAM base for a JAM reference, else the
// *.MSG folder of the file's path).
std::unique_ptr<MessageBase> messageBaseOf(platform::DosDisk& disk, std::string_view ref);

// The mark that the area table keeps of a JAM area in place of the next
// message file: the next number of the base (BaseMsgNum + index records)
// and its ModCounter when it was last scanned, as the text
// "JAM <next> <modCounter>". A *.MSG area's next file (a path with "\")
// never reads as one.
struct JamMark {
  uint32_t next = 0;
  uint32_t modCounter = 0;
};
std::string encodeJamMark(const JamMark& mark);
bool decodeJamMark(std::string_view text, JamMark& mark);

// True when the area table marks area as a JAM area (its next message file
// is a JamMark).
bool isJamArea(const AreaTableRecord& area);

// A JAM message as the door shows it (see above): names cut to
// kMaxMessageName, the subject to kMaxMessageSubject, the date text from
// DateWritten; READ as the received bit, PRIVATE and LOCAL as theirs;
// ReplyTo and Reply1st as the links. With text, the lines cut by
// cutMessageLines from the kludges, the text and the SEEN-BY and PATH
// lines; 210 / 211 as readMessage.
platform::FileResult jamMessageRecord(const JamMessage& jam, MessageRecord& msg, bool withText);

// The charset that a JAM message's kludge subfields name.
Charset jamMessageCharset(const JamMessage& jam);

// The text of msg as a JAM base keeps it: buildMessageText's, with CR alone
// ending each line (no line holds CR, LF or 0x8D) and no NUL; 212 (text
// left empty) when it would be too long.
platform::FileResult jamMessageText(const MessageRecord& msg, std::string& text);

// msg as a new JAM message: SENDERNAME, RECVRNAME and SUBJECT from its
// fields, its leading kludge lines as MSGID, REPLYID and FTSKLUDGE
// subfields, its other lines as the text with CR line ends (the rules of
// buildMessageText: 212 when it would be too long), DateWritten from its
// dateWritten, DateProcessed 0 (no tosser has handled it yet), LOCAL and
// PRIVATE from its attribute. The caller sets the type bits and any address
// subfields.
platform::FileResult jamMessageOf(const MessageRecord& msg, JamMessage& jam);

#endif  // QUIL_COMMON_MESSAGEBASE_H_
