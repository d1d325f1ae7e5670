// JAM message bases: an area's messages kept in four files beside each
// other, as most tossers and boards keep echomail. PATH is the base's name
// without extension (C:\MAIL\LINUX is C:\MAIL\LINUX.JHR and its siblings,
// found in any letter case):
//
//   PATH.JHR  a 1024-byte base header, then one message header per message
//             (76 bytes and its subfields), appended as messages arrive
//   PATH.JDT  the message texts, one after another, lines ended by CR
//   PATH.JDX  8 bytes per message number: the recipient's CRC and the
//             offset of its header in the .JHR
//   PATH.JLR  16 bytes per user of the last message read (read by no one
//             here; made empty with the base)
//
// Message number n lives in index record n - BaseMsgNum. A deleted message
// keeps its header (with DELETED set) and its index record reads
// FFFFFFFF/FFFFFFFF. Every integer is little-endian and unsigned.
//
// Nothing read from the files is trusted: every count, offset and length is
// checked against the sizes of the files it points into before it is used,
// and damage is the result kJamDamaged, never a read beyond what is there.
// The recipient's CRC in the index is written here exactly but never relied
// on when reading: tossers are known to write it wrong.
//
// Changes are made as JAM writers make them, under an fcntl write lock of
// byte 0 of the .JHR (platform::FileLock::Mode::kFirstByte), with every
// field that is written back read again under that lock, so a change never
// undoes another program's (the ModCounter of the base header says that
// something changed; here what is written is always what was just read
// under the lock, changed). A change is made durable in an order that a
// power cut cannot turn into a header pointing past the text: the text is
// written and synced first, then the header, then the index record, then
// the links and the base header.
//
// Results: 0, a DOS error of the file calls, or one of the codes below;
// kFileNotFound (2) for a message number that the base does not hold or
// that is deleted. Nothing here ends the program.
#ifndef QUIL_COMMON_JAMBASE_H_
#define QUIL_COMMON_JAMBASE_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/dosfile.h"
#include "platform/filelock.h"

// Failure codes of JAM bases (beside the message files' 210 to 212), given
// as FileResults like the DOS errors beside them.
constexpr platform::DosError kJamDamaged{213};  // a file of the base contradicts itself or another
constexpr platform::DosError kJamFull{214};     // the message would take an offset or number beyond 32 bits

constexpr size_t kJamBaseHeaderSize = 1024;
constexpr size_t kJamMessageHeaderSize = 76;
constexpr size_t kJamSubfieldHeaderSize = 8;
constexpr size_t kJamIndexRecordSize = 8;
constexpr size_t kJamLastReadSize = 16;
constexpr uint16_t kJamRevision = 1;
constexpr uint32_t kJamNoCrc = 0xFFFFFFFFu;  // no password; the CRC of the empty name

// The largest subfield block and text read: beyond them a message is not
// read (kJamDamaged, kMessageTooBig), so no header can make a reader hold
// more than a few MiB.
constexpr uint32_t kMaxJamSubfields = 1u << 20;
constexpr uint32_t kMaxJamText = 1u << 20;

// Subfield ids (LoID) that the programs read or write; every other
// subfield is kept as it is.
enum : uint16_t {
  kJamOriginAddress = 0,
  kJamDestAddress = 1,
  kJamSenderName = 2,
  kJamReceiverName = 3,
  kJamMsgId = 4,
  kJamReplyId = 5,
  kJamSubject = 6,
  kJamPid = 7,
  kJamFtsKludge = 2000,
  kJamSeenBy = 2001,
  kJamPath = 2002,
};

// Attribute bits.
enum : uint32_t {
  kJamLocal = 0x00000001,
  kJamInTransit = 0x00000002,
  kJamPrivate = 0x00000004,
  kJamRead = 0x00000008,
  kJamSent = 0x00000010,
  kJamTypeLocal = 0x00800000,
  kJamTypeEcho = 0x01000000,
  kJamTypeNet = 0x02000000,
  kJamDeleted = 0x80000000,
};

// The base header, the first 1024 bytes of the .JHR:
//
//   offset  width  field
//        0      4  Signature     "JAM" and NUL
//        4      4  DateCreated   seconds since 1970, local time
//        8      4  ModCounter    one up for every change of the base
//       12      4  ActiveMsgs    messages not deleted
//       16      4  PasswordCRC   FFFFFFFF: no password
//       20      4  BaseMsgNum    the number of index record 0
//       24   1000  reserved      kept as read
struct JamBaseHeader {
  uint32_t dateCreated = 0;
  uint32_t modCounter = 0;
  uint32_t activeMsgs = 0;
  uint32_t passwordCrc = kJamNoCrc;
  uint32_t baseMsgNum = 1;
  std::array<uint8_t, 1000> reserved{};
};

// A message header, 76 bytes, followed in the .JHR by SubfieldLen bytes of
// subfields:
//
//   offset  width  field
//        0      4  Signature      "JAM" and NUL
//        4      2  Revision       1
//        6      2  ReservedWord
//        8      4  SubfieldLen    bytes of subfields after the header
//       12      4  TimesRead
//       16      4  MSGIDcrc       CRC of the MSGID subfield
//       20      4  REPLYCRC       CRC of the REPLYID subfield
//       24      4  ReplyTo        the number this message answers; 0 none
//       28      4  Reply1st       the first answer to this message
//       32      4  ReplyNext      the next answer to the same message
//       36      4  DateWritten    seconds since 1970, local time
//       40      4  DateReceived   when the addressee read it; 0 not yet
//       44      4  DateProcessed  when a tosser or scanner handled it
//       48      4  MessageNumber
//       52      4  Attribute      kJam... bits
//       56      4  Attribute2
//       60      4  Offset         where the text starts in the .JDT
//       64      4  TxtLen         bytes of text
//       68      4  PasswordCRC
//       72      4  Cost
struct JamMessageHeader {
  uint16_t revision = kJamRevision;
  uint16_t reservedWord = 0;
  uint32_t subfieldLen = 0;
  uint32_t timesRead = 0;
  uint32_t msgIdCrc = kJamNoCrc;
  uint32_t replyCrc = kJamNoCrc;
  uint32_t replyTo = 0;
  uint32_t reply1st = 0;
  uint32_t replyNext = 0;
  uint32_t dateWritten = 0;
  uint32_t dateReceived = 0;
  uint32_t dateProcessed = 0;
  uint32_t messageNumber = 0;
  uint32_t attribute = 0;
  uint32_t attribute2 = 0;
  uint32_t offset = 0;
  uint32_t txtLen = 0;
  uint32_t passwordCrc = kJamNoCrc;
  uint32_t cost = 0;
};

// A subfield: LoID (2), HiID (2), DatLen (4), then DatLen bytes of data
// (text without a NUL).
struct JamSubfield {
  uint16_t loId = 0;
  uint16_t hiId = 0;
  std::string data;
};

// A message as read or to be appended.
struct JamMessage {
  JamMessageHeader header;
  std::vector<JamSubfield> subfields;  // in file order
  std::string text;                    // lines ended by CR
};

// An index record: ToCRC (4), the CRC of the recipient's name (jamNameCrc),
// then HdrOffset (4), where its header starts in the .JHR.
struct JamIndexRecord {
  uint32_t toCrc = kJamNoCrc;
  uint32_t headerOffset = 0xFFFFFFFFu;
  // Both FFFFFFFF: the number's message is deleted (or was never written).
  bool live() const { return !(toCrc == 0xFFFFFFFFu && headerOffset == 0xFFFFFFFFu); }
};

// A last-read record: UserCRC, UserID, LastReadMsg, HighReadMsg (4 each).
struct JamLastRead {
  uint32_t userCrc = 0;
  uint32_t userId = 0;
  uint32_t lastReadMsg = 0;
  uint32_t highReadMsg = 0;
};

// Codecs. The decoders of records that carry a signature give false when
// it is not "JAM\0" (the fields are then undefined).
[[nodiscard]] bool decodeJamBaseHeader(const uint8_t* p, JamBaseHeader& h);
void encodeJamBaseHeader(const JamBaseHeader& h, uint8_t* p);
[[nodiscard]] bool decodeJamMessageHeader(const uint8_t* p, JamMessageHeader& h);
void encodeJamMessageHeader(const JamMessageHeader& h, uint8_t* p);
JamIndexRecord decodeJamIndexRecord(const uint8_t* p);
void encodeJamIndexRecord(const JamIndexRecord& r, uint8_t* p);
JamLastRead decodeJamLastRead(const uint8_t* p);
void encodeJamLastRead(const JamLastRead& r, uint8_t* p);

// The subfields of bytes (a header's SubfieldLen bytes), in order; false
// when a subfield's header or data runs past the end.
[[nodiscard]] bool decodeJamSubfields(std::string_view bytes, std::vector<JamSubfield>& out);
std::string encodeJamSubfields(const std::vector<JamSubfield>& subfields);

// The data of the first subfield of msg with LoID id; nullptr when none.
const std::string* findJamSubfield(const JamMessage& msg, uint16_t id);

// A JAM date (seconds since 1970-01-01 00:00:00 of local time, no zone)
// and the clock fields it stands for. The fields must lie in 1970 to 2105.
uint32_t jamDate(const platform::DateTimeFields& t);
platform::DateTimeFields jamDateFields(uint32_t date);

// True when basePath names a JAM base: basePath + ".JHR" exists (any
// letter case).
bool isJamBase(platform::DosDisk& disk, std::string_view basePath);

// Makes an empty base at basePath: the .JDT, .JDX and .JLR empty, then the
// .JHR with a base header (DateCreated now, BaseMsgNum 1, no password), each
// synced and put in place only where no file of its name exists, the .JHR
// last, so a base is either whole or not there. The extensions take the
// letter case of basePath's last name (lower when it holds no capital).
// Fails with 80 when a file of the base exists already (nothing is
// touched), or with the DOS error (the files made before it are erased
// again).
platform::FileResult createJamBase(platform::DosDisk& disk, std::string_view basePath, uint32_t now);

// An open base. Reading needs no lock: a message that another program is
// writing at that moment may read as kJamDamaged or as missing.
class JamBase {
 public:
  // How long a change waits for another program's lock by default.
  static constexpr uint32_t kLockWaitMs = 10000;

  // Opens basePath's .JHR, .JDT and .JDX on disk (which must outlive the
  // base; for reading, or reading and writing for the changes) and reads the
  // base header. Fails with 2 when there is no .JHR (3 without its folder);
  // kJamDamaged when the .JHR holds no base header; the DOS error of another
  // file.
  platform::FileResult open(platform::DosDisk& disk, std::string_view basePath,
                            platform::DosFile::Access access);
  void close();

  // The base header as last read (by open, a change or refresh).
  const JamBaseHeader& baseHeader() const { return header_; }
  // Reads the base header again. Fails with kJamDamaged or the DOS error.
  platform::FileResult refresh();

  // The numbers of the messages whose index records are live, ascending
  // (a number's header may still say DELETED: readMessage tells).
  platform::FileResult listMessages(std::vector<uint32_t>& numbers);
  // The count of index records, live or not: the numbers BaseMsgNum to
  // BaseMsgNum + count - 1 exist. Fails with the DOS error.
  platform::FileResult indexRecords(uint32_t& count);

  // Reads message number's header and subfields and, with withText, its
  // text. 2 when the base has no such number, its index record is deleted
  // or its header says DELETED; kJamDamaged when its header or text lies
  // (partly) outside its file, lacks the signature, or its subfields run
  // past SubfieldLen or kMaxJamSubfields; 210 (kMessageTooBig) for a text
  // above kMaxJamText. msg is undefined on failure.
  enum class Text { kSkip, kRead };
  platform::FileResult readMessage(uint32_t number, JamMessage& msg, Text withText);

  // The headers of a range of numbers as a scan of the whole base reads
  // them: one pass over the .JDX and the .JHR in blocks of a few hundred
  // KiB, in number order (the order in which JAM writers append them, so
  // that the .JHR is read once from its start to its end).
  struct ScannedHeader {
    uint32_t number = 0;
    int status = 0;                            // 0, or kJamDamaged's code as readMessage gives it
    const JamMessageHeader* header = nullptr;  // with status 0
    std::string_view subfields;                // its SubfieldLen bytes, with status 0
  };
  // Calls each for every number from first to end - 1 whose index record is
  // live and whose header is not DELETED (the views live until it returns).
  // Returns the failure of a read, which ends the scan.
  platform::FileResult scanHeaders(uint32_t first, uint32_t end,
                                   const std::function<void(const ScannedHeader&)>& each);
  // The count of live index records numbered first to end - 1.
  platform::FileResult countLive(uint32_t first, uint32_t end, uint32_t& count);

  // The changes. Each takes the base's lock, waiting up to waitMs (by
  // default kLockWaitMs) on clock (the run's)
  // (33, platform::kLockViolation, when another program held it all that
  // time), reads again under it what it changes and adds one to ModCounter.
  // A base opened for reading only gives 105 and is not touched.

  // Marks number received by its addressee: READ in Attribute, DateReceived
  // now, TimesRead one up. 2 / kJamDamaged as readMessage.
  platform::FileResult markReceived(uint32_t number, uint32_t now, uint32_t waitMs, platform::Clock& clock);

  // Appends msg as the next number: its text, then its header (Revision,
  // SubfieldLen, MSGIDcrc and REPLYCRC from its MSGID and REPLYID
  // subfields, MessageNumber, Offset and TxtLen set here; ReplyTo replyTo,
  // Reply1st and ReplyNext 0), then its index record (the CRC of its
  // RECVRNAME). When replyTo names a message of the base that can be read,
  // the answer is linked to it: the original's Reply1st when it has none,
  // else the ReplyNext of the last answer of its chain; a chain that
  // cannot be followed to its end (a deleted or damaged answer in it)
  // leaves the new message with its ReplyTo only (a read error there is
  // the result, the message being in place). ActiveMsgs goes one up.
  // msg.header receives what was written. Fails with kJamFull, kJamDamaged
  // (the base header or the original's chain contradicts the files) or the
  // DOS error. A failure before the index record is in place leaves no
  // number for the message (what was written of it is found by nothing); one
  // after it (the link, the base header) leaves the message there.
  platform::FileResult appendMessage(JamMessage& msg, uint32_t replyTo, uint32_t waitMs,
                                     platform::Clock& clock);

  // Deletes number: DELETED in Attribute, its index record FFFFFFFF /
  // FFFFFFFF, ActiveMsgs one down. 2 / kJamDamaged as readMessage.
  platform::FileResult deleteMessage(uint32_t number, uint32_t waitMs, platform::Clock& clock);

 private:
  struct Located {
    JamIndexRecord index;
    JamMessageHeader header;
  };
  platform::FileResult readBaseHeader();
  // Calls each with the index records of the numbers first to end - 1 of
  // the base, a block at a time: the block's first number and its records.
  platform::FileResult eachIndexBlock(
      uint32_t first, uint64_t end,
      const std::function<platform::FileResult(uint32_t, const uint8_t*, uint32_t)>& each);
  platform::FileResult locate(uint32_t number, Located& at);
  platform::FileResult readAt(platform::DosFile& file, uint64_t offset, void* buf, size_t n);
  platform::FileResult writeHeaderAt(uint32_t offset, const JamMessageHeader& h);
  platform::FileResult writeBaseHeader();
  // Takes the lock and reads the base header again; 0 or the error.
  platform::FileResult beginChange(platform::FileLock& lock, uint32_t waitMs, platform::Clock& clock);
  platform::FileResult linkAnswer(uint32_t original, uint32_t answer);

  platform::DosDisk* disk_ = nullptr;
  std::string jhrPath_;
  platform::DosFile jhr_, jdt_, jdx_;
  bool writable_ = false;
  JamBaseHeader header_;
};

#endif  // QUIL_COMMON_JAMBASE_H_
