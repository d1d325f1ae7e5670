// The QWK packet: the caller's found mail as the offline readers take it,
// one ZIP archive BBSID.QWK holding
//   MESSAGES.DAT   128-byte blocks: block 0 the producer's line, then each
//                  message as one header block and its text blocks
//   CONTROL.DAT    the board, the caller and the conferences, one item a
//                  line (CR LF)
//   PERSONAL.NDX   the messages addressed to the caller by name
//   NNN.NDX        the messages of conference NNN (three digits)
// A conference is a message area; its number is the area number.
//
// An index record is 5 bytes: the number of the message's header block in
// MESSAGES.DAT, counted from 1 (block 0 of the file is record 1, so the
// first message is record 2), as a Microsoft binary single, then the
// conference number's low byte.
#ifndef QUIL_DOOR_QWKPACKET_H_
#define QUIL_DOOR_QWKPACKET_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/charset.h"
#include "common/msgfile.h"
#include "platform/clock.h"
#include "platform/fileresult.h"

constexpr size_t kQwkBlockSize = 128;
constexpr char kQwkLineEnd = '\xE3';      // ends every text line
constexpr uint8_t kQwkActive = 0xE1;      // a message that is not deleted
constexpr size_t kQwkNameWidth = 25;      // To, From and Subject of a header block
constexpr size_t kQwkBbsIdLimit = 8;      // letters and digits of a board's id
constexpr size_t kQwkNdxRecordSize = 5;

// The file names inside the archive.
constexpr std::string_view kQwkMessagesFile = "MESSAGES.DAT";
constexpr std::string_view kQwkControlFile = "CONTROL.DAT";
constexpr std::string_view kQwkPersonalIndex = "PERSONAL.NDX";

// value as a Microsoft binary single: bytes 0 to 2 the mantissa below its
// leading 1 (little-endian, bit 7 of byte 2 the sign, 0 here), byte 3 the
// exponent plus 128 (0x81 for 1); 0 is four zero bytes. Exact up to 2^24,
// which no block number of a packet reaches.
std::array<uint8_t, 4> encodeMbfSingle(uint32_t value);

// A message header block (ASCII fields left-justified, blank-filled):
//   offset  width  field
//        0      1  status: ' ' public, '+' private (both unread)
//        1      7  message number; in a reply packet the conference
//        8      8  date MM-DD-YY
//       16      5  time HH:MM
//       21     25  To
//       46     25  From
//       71     25  Subject
//       96     12  password (blank)
//      108      8  reference: the number of the message answered (blank: none)
//      116      6  blocks of the message, this one included
//      122      1  0xE1 active, 0xE2 deleted
//      123      2  conference number, little-endian
//      125      2  logical number: the message's place in the packet
//      127      1  net tag: '*' when the text carries a network tag line
struct QwkHeader {
  char status = ' ';
  std::string number;  // at most 7
  std::string date;    // at most 8
  std::string time;    // at most 5
  std::string toName;  // at most 25 each
  std::string fromName;
  std::string subject;
  std::string password;   // at most 12
  std::string reference;  // at most 8
  std::string blocks;     // at most 6
  uint8_t active = kQwkActive;
  uint16_t conference = 0;
  uint16_t logical = 0;
  char netTag = ' ';
};

// Longer fields are cut to their width.
void encodeQwkHeader(const QwkHeader& header, uint8_t out[kQwkBlockSize]);
// The fields as the block holds them, trailing blanks dropped.
void decodeQwkHeader(const uint8_t in[kQwkBlockSize], QwkHeader* header);

// The board's id: the letters and digits of configured (QWK_BBSID), upper
// case, at most 8; when it has none, those of systemName (SYSTEMNAME); when
// that has none either, "QUILMAIL".
std::string qwkBbsId(std::string_view configured, std::string_view systemName);

// The area number in a display name of the area table ("  (1), Name" gives
// 1), nullopt when it holds none from 0 to 65535.
std::optional<uint16_t> areaNumberOf(std::string_view displayName);
// The name after the number ("Name" of "  (1), Name"); the whole text when
// it has no number.
std::string areaTitleOf(std::string_view displayName);

// What CONTROL.DAT says of the board.
struct QwkBoard {
  std::string bbsId;      // at most 8 letters and digits, upper case
  std::string boardName;  // SYSTEMNAME
  std::string place;
  std::string phone;
  std::string sysOpName;  // YOUR_NAME
};

// A packet is in code page 437, the character set of the format (its line
// end 0xE3 is a lead byte of UTF-8): names, subjects and text are converted
// from the message's own character set (its ^ACHRS kludge), and what the
// code page lacks is transliterated as the board's files take it.
//
// A header field (a name, the subject) in the packet's form: control
// characters blank, in code page 437.
std::string qwkField(std::string_view field, Charset charset);

// The text of a message as the packet holds it: the whole subject in a
// "Subject:" line when it is longer than a header's field (and likewise a
// "From:" or "To:" line for a longer name), then a blank line; then every
// line of msg that the reader shows (kludge and SEEN-BY lines left out) as
// the output filter lets it pass, each ended by 0xE3. Not yet padded.
std::string qwkMessageText(const MessageRecord& msg);

// A packet being built in memory; one message costs its text and 5 bytes of
// index or two.
class QwkPacket {
 public:
  // The producer's line and CONTROL.DAT name board, callerName (upper
  // case in the file) and made, the packet's date and time.
  QwkPacket(QwkBoard board, std::string callerName, const platform::DateTimeFields& made);

  // Lists a conference in CONTROL.DAT (in the order added; a number added
  // twice is listed once).
  void addConference(uint16_t number, std::string_view name);

  // Appends msg (its header and lines, as readMessage gives them) as
  // message number of conference; personal puts it into PERSONAL.NDX too.
  // The conference is added with an empty name unless it was added before.
  void addMessage(uint16_t conference, uint32_t number, const MessageRecord& msg, bool personal);

  size_t messageCount() const { return logical_; }
  const std::string& messagesDat() const { return messages_; }
  std::string controlDat() const;

  // The archive's files, name and bytes, in the order they are stored:
  // CONTROL.DAT, MESSAGES.DAT, PERSONAL.NDX (when it has records), then
  // each conference's index that has records.
  std::vector<std::pair<std::string, std::string>> files() const;

  // Writes the archive to the host file hostPath, which must not exist.
  // Fails with the DOS error (80 when the file exists); on failure no file
  // is left.
  platform::FileResult writeArchive(const std::string& hostPath) const;

 private:
  struct Conference {
    uint16_t number;
    std::string name;
    std::string index;  // NDX records
  };
  Conference& conference(uint16_t number);

  QwkBoard board_;
  std::string callerName_;
  platform::DateTimeFields made_;
  std::string messages_;
  std::string personal_;
  std::vector<Conference> conferences_;
  uint16_t logical_ = 0;
};

#endif  // QUIL_DOOR_QWKPACKET_H_
