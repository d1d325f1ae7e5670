/*
 * Builds a mail packet in memory and writes it out as one ZIP archive. The packet starts with the
 * producer's block; adding a message appends its header block and padded text blocks to one
 * growing string, and the length of that string before the append gives the index record. Index
 * records therefore stay right only while the string is appended to and keeps whole blocks. The
 * control file and the file list are rendered from the current state on request, so they belong
 * after the last message is added. The encoders and the board and area name helpers keep no state.
 */
#include "door/qwkpacket.h"

#include <zip.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <utility>

#include "common/charset.h"
#include "common/number.h"
#include "common/outputfilter.h"
#include "common/text.h"
#include "common/words.h"
#include "door/version.h"
#include "platform/dosfile.h"

namespace {

// Writes text into the width bytes at p, blank-filled, cut to the width.
void putBlankField(uint8_t* p, size_t width, std::string_view text) {
  std::memset(p, ' ', width);
  std::memcpy(p, text.data(), std::min(width, text.size()));
}

// The field's text without its trailing blanks (and NULs, which some
// writers leave).
std::string getBlankField(const uint8_t* p, size_t width) {
  // Only the end is trimmed; leading and inner blanks stay, and a field of nothing but blanks
  // comes back empty.
  size_t n = width;
  while (n > 0 && (p[n - 1] == ' ' || p[n - 1] == 0)) --n;
  return std::string(reinterpret_cast<const char*>(p), n);
}

// The remainder also shortens a full year to its last two digits: 2026 gives "26".
std::string twoDigits(unsigned v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02u", v % 100);
  return buf;
}

// Date and time of a message in the header's form: from its written stamp,
// else from the FidoNet date text "DD Mon YY  HH:MM:SS".
std::pair<std::string, std::string> headerDateTime(const MessageRecord& msg) {
  // The stamp is a DOS date in the high half and a DOS time in the low half. Date 0x5C21 is year
  // 46 (2026), month 1, day 1; time 0x6BC0 is 13:30. Seconds are dropped, as the header has no
  // room for them.
  const unsigned date = msg.dateWritten >> 16, time = msg.dateWritten & 0xFFFF;
  unsigned year = 1980 + (date >> 9), month = (date >> 5) & 15, day = date & 31;
  unsigned hour = time >> 11, minute = (time >> 5) & 63;
  // A zero stamp has month 0 and so falls through to the date text. Day needs no upper check here,
  // since five bits cannot exceed 31.
  if (month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59) {
    static const char* const kMonths[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                          "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
    char mon[4] = {};
    unsigned d = 0, y = 0, h = 0, m = 0;
    month = 0;
    // All five items must be read, or month stays 0 and the fallback below applies. The width 3
    // leaves room in mon for the closing NUL.
    if (std::sscanf(msg.dateText.c_str(), "%2u %3s %2u %2u:%2u", &d, mon, &y, &h, &m) == 5) {
      const std::string upper = upperCase(mon);
      for (unsigned i = 0; i < 12; ++i) {
        if (upper == kMonths[i]) month = i + 1;
      }
    }
    // A text that cannot be used gives 01-01-80 00:00, so the header always holds a well-formed
    // date.
    if (month == 0 || d < 1 || d > 31 || h > 23 || m > 59) {
      month = 1, d = 1, y = 80, h = 0, m = 0;
    }
    year = y, day = d, hour = h, minute = m;
  }
  return {twoDigits(month) + "-" + twoDigits(day) + "-" + twoDigits(year),
          twoDigits(hour) + ":" + twoDigits(minute)};
}

// Rounds up to whole blocks with blanks: 130 bytes become 256, 128 stay 128, and an empty text
// stays empty, which addMessage has to allow for.
std::string blockText(std::string_view text) {
  std::string out(text);
  out.resize((out.size() + kQwkBlockSize - 1) / kQwkBlockSize * kQwkBlockSize, ' ');
  return out;
}

// Block 0 of MESSAGES.DAT: the producer's line.
std::string producerBlock(const QwkBoard& board) {
  return blockText("Produced by " + std::string(kBanner) + " for " + board.boardName);
}

}  // namespace

std::array<uint8_t, 4> encodeMbfSingle(uint32_t value) {
  std::array<uint8_t, 4> out{};
  // Zero has no leading 1, so the search below would never find one and would shift past bit 0.
  if (value == 0) return out;
  int top = 31;
  while ((value >> top) == 0) --top;
  // The 23 bits below the leading 1, which is not stored.
  const uint32_t mantissa = top >= 23 ? (value >> (top - 23)) & 0x7FFFFF : (value << (23 - top)) & 0x7FFFFF;
  out[0] = uint8_t(mantissa);
  out[1] = uint8_t(mantissa >> 8);
  out[2] = uint8_t(mantissa >> 16);  // bit 7: the sign, 0
  // The stored exponent is one more than the position of the top bit, plus 128. For 3 the top bit
  // is bit 1, so the bytes are 00 00 40 82; for 2 they are 00 00 00 82.
  out[3] = uint8_t(top + 1 + 128);
  return out;
}

// The fields cover all 128 bytes without a gap, so out needs no clearing beforehand. A changed
// width or offset must be matched in decodeQwkHeader.
void encodeQwkHeader(const QwkHeader& h, uint8_t out[kQwkBlockSize]) {
  out[0] = uint8_t(h.status);
  putBlankField(out + 1, 7, h.number);
  putBlankField(out + 8, 8, h.date);
  putBlankField(out + 16, 5, h.time);
  putBlankField(out + 21, kQwkNameWidth, h.toName);
  putBlankField(out + 46, kQwkNameWidth, h.fromName);
  putBlankField(out + 71, kQwkNameWidth, h.subject);
  putBlankField(out + 96, 12, h.password);
  putBlankField(out + 108, 8, h.reference);
  putBlankField(out + 116, 6, h.blocks);
  out[122] = h.active;
  out[123] = uint8_t(h.conference);
  out[124] = uint8_t(h.conference >> 8);
  out[125] = uint8_t(h.logical);
  out[126] = uint8_t(h.logical >> 8);
  out[127] = uint8_t(h.netTag);
}

// Numbers stay text and nothing is checked for meaning, so the caller has to parse and validate
// number, reference and blocks.
void decodeQwkHeader(const uint8_t in[kQwkBlockSize], QwkHeader* h) {
  h->status = char(in[0]);
  h->number = getBlankField(in + 1, 7);
  h->date = getBlankField(in + 8, 8);
  h->time = getBlankField(in + 16, 5);
  h->toName = getBlankField(in + 21, kQwkNameWidth);
  h->fromName = getBlankField(in + 46, kQwkNameWidth);
  h->subject = getBlankField(in + 71, kQwkNameWidth);
  h->password = getBlankField(in + 96, 12);
  h->reference = getBlankField(in + 108, 8);
  h->blocks = getBlankField(in + 116, 6);
  h->active = in[122];
  h->conference = uint16_t(in[123] | (in[124] << 8));
  h->logical = uint16_t(in[125] | (in[126] << 8));
  h->netTag = char(in[127]);
}

std::string qwkBbsId(std::string_view configured, std::string_view systemName) {
  for (std::string_view text : {configured, systemName}) {
    std::string id;
    for (char c : text) {
      // The limit counts kept characters, not those read: "My Board 1" gives "MYBOARD1".
      if (id.size() == kQwkBbsIdLimit) break;
      if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) id += c;
      if (c >= 'a' && c <= 'z') id += char(c - 'a' + 'A');
    }
    if (!id.empty()) return id;
  }
  return "QUILMAIL";
}

std::optional<uint16_t> areaNumberOf(std::string_view displayName) {
  const size_t open = displayName.find('(');
  const size_t close = displayName.find(')');
  // Refuses a missing bracket, empty brackets and more than five characters between them;
  // "(65535)" has its brackets exactly 6 apart.
  if (open == std::string_view::npos || close == std::string_view::npos || close <= open + 1 ||
      close - open > 6) {
    return std::nullopt;
  }
  const std::optional<uint64_t> value = cappedDecimal(displayName.substr(open + 1, close - open - 1), 0x10000);
  // Five digits can still name 65536 to 99999, which do not fit the 16-bit conference number.
  if (!value || *value > 0xFFFF) return std::nullopt;
  return uint16_t(*value);
}

std::string areaTitleOf(std::string_view displayName) {
  // A number was found only if there is a closing bracket, so the search for it below cannot fail.
  if (!areaNumberOf(displayName)) return std::string(displayName);
  std::string_view rest = displayName.substr(displayName.find(')') + 1);
  if (!rest.empty() && rest.front() == ',') rest.remove_prefix(1);
  while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  return std::string(rest);
}

std::string qwkField(std::string_view field, Charset charset) { return toCp437(blankControls(field), charset); }

std::string qwkMessageText(const MessageRecord& msg) {
  const Charset charset = messageCharset(msg);
  std::string text;
  const auto extended = [&text, charset](std::string_view key, const std::string& field) {
    const std::string value = qwkField(field, charset);
    // The length is taken after conversion, because the header field is cut in converted bytes.
    if (value.size() > kQwkNameWidth) text += std::string(key) + value + kQwkLineEnd;
  };
  extended("From: ", msg.fromName);
  extended("To: ", msg.toName);
  extended("Subject: ", msg.subject);
  if (!text.empty()) text += kQwkLineEnd;
  // One filter serves the whole message, so that a sequence split over two lines is still seen as
  // one. Kludge lines are skipped before they reach it and cannot disturb its state.
  TextFilter filter;
  for (size_t i = 0; i < msg.lineCount && i < msg.lines.size(); ++i) {
    if (isKludgeLine(msg.lines[i])) continue;
    text += toCp437(filter.pass(msg.lines[i]), charset);
    text += kQwkLineEnd;
  }
  return text;
}

QwkPacket::QwkPacket(QwkBoard board, std::string callerName, const platform::DateTimeFields& made)
    : board_(std::move(board)), callerName_(std::move(callerName)), made_(made) {
  // Block 0 must be in place before the first message, since addMessage counts its records from
  // the length of this string.
  messages_ = producerBlock(board_);
}

// The reference points into the vector, and a later call that adds a conference may move the
// elements; use it at once and do not keep it.
QwkPacket::Conference& QwkPacket::conference(uint16_t number) {
  for (Conference& c : conferences_) {
    if (c.number == number) return c;
  }
  return conferences_.emplace_back(Conference{number, {}, {}});
}

void QwkPacket::addConference(uint16_t number, std::string_view name) {
  Conference& c = conference(number);
  // A name is filled in only while it is empty, so a conference first created by addMessage can
  // still be named later, while an existing name is kept.
  if (c.name.empty()) c.name = blankControls(name);
}

void QwkPacket::addMessage(uint16_t conferenceNumber, uint32_t number, const MessageRecord& msg, bool personal) {
  const std::string text = blockText(qwkMessageText(msg));
  // Counts the header block and at least one text block: 130 bytes of text fill two blocks and
  // give 3, an empty text gives 2.
  const size_t blocks = 1 + std::max<size_t>(1, text.size() / kQwkBlockSize);
  // Must be taken before anything is appended. With only block 0 present it is 128 / 128 + 1 = 2,
  // the header block of the first message.
  const uint32_t record = uint32_t(messages_.size() / kQwkBlockSize + 1);

  QwkHeader h;
  h.status = (msg.attribute & kMsgPrivate) != 0 ? '+' : ' ';
  h.number = std::to_string(number);
  std::tie(h.date, h.time) = headerDateTime(msg);
  const Charset charset = messageCharset(msg);
  h.toName = qwkField(msg.toName, charset);
  h.fromName = qwkField(msg.fromName, charset);
  h.subject = qwkField(msg.subject, charset);
  if (msg.replyTo != 0) h.reference = std::to_string(msg.replyTo);
  h.blocks = std::to_string(blocks);
  h.conference = conferenceNumber;
  h.logical = ++logical_;
  uint8_t block[kQwkBlockSize];
  encodeQwkHeader(h, block);
  messages_.append(reinterpret_cast<const char*>(block), kQwkBlockSize);
  // An empty text still gets one blank block, to agree with the block count in the header.
  messages_ += text.empty() ? std::string(kQwkBlockSize, ' ') : text;

  const std::array<uint8_t, 4> mbf = encodeMbfSingle(record);
  std::string entry(reinterpret_cast<const char*>(mbf.data()), mbf.size());
  // Only the low byte fits: conference 300 is stored as 44. The full number is in the message
  // header and in the index file's name.
  entry += char(uint8_t(conferenceNumber));
  conference(conferenceNumber).index += entry;
  if (personal) personal_ += entry;
}

// Readers find the items by their position, so each line must be written even when its value is
// empty, and the order must not change.
std::string QwkPacket::controlDat() const {
  std::string text;
  const auto line = [&text](std::string_view s) {
    text += s;
    text += "\r\n";
  };
  line(blankControls(board_.boardName));
  line(blankControls(board_.place));
  line(blankControls(board_.phone));
  line(blankControls(board_.sysOpName));
  line("0," + board_.bbsId);
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%02u-%02u-%04u,%02u:%02u:%02u", made_.month % 100, made_.day % 100,
                made_.year % 10000, made_.hour % 100, made_.minute % 100, made_.second % 100);
  line(stamp);
  line(upperCase(blankControls(callerName_)));
  line("");   // the menu of the board's own mail program: none
  line("0");  // the conference of netmail, as the offline readers expect
  line(std::to_string(logical_));
  // The format wants the count less one, that is, the place of the last conference counted from 0.
  line(std::to_string(int(conferences_.size()) - 1));
  for (const Conference& c : conferences_) {
    line(std::to_string(c.number));
    line(c.name);
  }
  // The welcome, news and goodbye screens: none in the archive.
  line("HELLO");
  line("NEWS");
  line("GOODBYE");
  return text;
}

std::vector<std::pair<std::string, std::string>> QwkPacket::files() const {
  std::vector<std::pair<std::string, std::string>> out;
  out.emplace_back(kQwkControlFile, controlDat());
  out.emplace_back(kQwkMessagesFile, messages_);
  if (!personal_.empty()) out.emplace_back(kQwkPersonalIndex, personal_);
  for (const Conference& c : conferences_) {
    if (c.index.empty()) continue;
    char name[16];
    // Three digits are a minimum: conference 7 gives "007.NDX", 1000 gives "1000.NDX". The buffer
    // holds the longest, "65535.NDX".
    std::snprintf(name, sizeof name, "%03u.NDX", unsigned(c.number));
    out.emplace_back(name, c.index);
  }
  return out;
}

platform::FileResult QwkPacket::writeArchive(const std::string& hostPath) const {
  // The file is made here, exclusively and never through a link, and handed
  // to the archive library, which writes through its own temporary file.
  int fd = ::open(hostPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    return errno == EEXIST ? platform::FileResult(platform::kFileExists, errno)
                           : platform::FileResult::fromErrno(errno, platform::kAccessDenied);
  }
  ::close(fd);
  int error = 0;
  // Truncating makes the library take the empty file just created as a new archive.
  zip_t* archive = zip_open(hostPath.c_str(), ZIP_TRUNCATE, &error);
  if (archive == nullptr) {
    ::unlink(hostPath.c_str());
    return platform::kDiskWriteError;
  }
  // The sources added below point into these strings without copying them, and the library reads
  // them only in zip_close, so contents must live until then.
  const std::vector<std::pair<std::string, std::string>> contents = files();
  std::tm tm{};
  tm.tm_year = made_.year - 1900;
  tm.tm_mon = made_.month - 1;
  tm.tm_mday = made_.day;
  tm.tm_hour = made_.hour;
  tm.tm_min = made_.minute;
  tm.tm_sec = made_.second;
  // Lets mktime work out whether daylight saving time applies to the local time given.
  tm.tm_isdst = -1;
  const time_t mtime = std::mktime(&tm);
  bool ok = true;
  for (const auto& [name, bytes] : contents) {
    zip_source_t* source = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
    const zip_int64_t index =
        source == nullptr ? -1 : zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_GUESS);
    if (index < 0) {
      // A source that was added belongs to the archive; only one that zip_file_add refused is
      // still ours to free.
      if (source != nullptr) zip_source_free(source);
      ok = false;
      break;
    }
    if (mtime != time_t(-1)) (void)zip_file_set_mtime(archive, zip_uint64_t(index), mtime, 0);
    // The fastest deflate: the blank padding of the blocks is most of what
    // it saves, and a higher level costs several times the time for little.
    (void)zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_DEFLATE, 1);
  }
  // The data is compressed and written in zip_close, so a full disk may show only here. After a
  // failed add the close is skipped and the archive discarded.
  if (!ok || zip_close(archive) != 0) {
    zip_discard(archive);  // a failed close leaves the archive to be freed
    ::unlink(hostPath.c_str());
    return platform::kDiskWriteError;
  }
  return {};
}
