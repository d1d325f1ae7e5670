/*
 * Builds control lines in memory and inserts them into a MessageRecord, raising lineCount by hand
 * to match. addReplyKludges gathers up to two lines, the first using a counter value whose floor
 * comes from secondsSince1970, and puts them at the very front. addCharsetKludge skips the leading
 * run of lines that start with byte 1 and inserts after it, so the lines come out in the same
 * order whichever of the two runs first.
 */
#include "door/replykludges.h"

#include <cstdio>
#include <iterator>
#include <span>
#include <utility>

#include "common/charset.h"
#include "common/messagebase.h"
#include "door/settings.h"
#include "platform/counter.h"
#include "platform/dosfile.h"

namespace {

constexpr std::string_view kMsgIdPrefix = "\x01MSGID: ";
constexpr std::string_view kReplyPrefix = "\x01REPLY: ";

// An id fit to be copied into a line of its own: printable ASCII only (no
// soft line end, no kludge mark) and short enough for one line.
bool fitForReply(std::string_view id) {
  if (id.empty() || kReplyPrefix.size() + id.size() > kMaxLineLength) return false;
  for (char c : id) {
    // Holds for signed and unsigned char alike: a byte above 127 is either negative or greater
    // than 0x7E.
    if (c < 0x20 || c > 0x7E) return false;
  }
  return true;
}

// The MSGID line of this reply, or empty when it cannot be made.
std::string messageIdLine(RunContext& run, const DoorSettings& settings,
                          const platform::DateTimeFields& now) {
  // Tested before the counter is touched, so a board without an address uses up no serial.
  if (settings.nodeAddress.empty()) return {};
  uint32_t serial = 0;
  if (!platform::takeCounterValue(run.disk, settings.mailPath + "\\" + std::string(kMessageIdFile),
                                  secondsSince1970(now), &serial, run.clock)
           .ok()) {
    return {};
  }
  char hex[9];
  std::snprintf(hex, sizeof hex, "%08x", unsigned(serial));
  return std::string(kMsgIdPrefix) + settings.nodeAddress + " " + hex;
}

}  // namespace

uint32_t secondsSince1970(const platform::DateTimeFields& t) {
  // Days from 1970-01-01 to the date, by the proleptic Gregorian calendar.
  const int64_t y = int64_t(t.year) - (t.month <= 2 ? 1 : 0);
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yearOfEra = y - era * 400;
  const int64_t month = t.month > 2 ? t.month - 3 : t.month + 9;
  const int64_t dayOfYear = (153 * month + 2) / 5 + t.day - 1;
  const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  const int64_t days = era * 146097 + dayOfEra - 719468;
  const int64_t seconds = days * 86400 + t.hour * 3600 + t.minute * 60 + t.second;
  // Clamped rather than wrapped: a clock before 1970 gives 0, one past the 32-bit range gives
  // UINT32_MAX.
  return seconds < 0 ? 0 : seconds > int64_t(UINT32_MAX) ? UINT32_MAX : uint32_t(seconds);
}

void addReplyKludges(RunContext& run, const DoorSettings& settings, std::string_view answeredPath,
                     const platform::DateTimeFields& now, MessageRecord& message) {
  std::string lines[2];
  size_t count = 0;
  // Without an id, count stays 0 and the REPLY line takes the first slot.
  if (std::string id = messageIdLine(run, settings, now); !id.empty()) lines[count++] = std::move(id);
  if (std::string answered = messageBaseOf(run.disk, answeredPath)->kludge(answeredPath, "MSGID");
      fitForReply(answered)) {
    lines[count++] = std::string(kReplyPrefix) + answered;
  }
  if (count == 0) return;
  message.lines.insert(message.lines.begin(), std::make_move_iterator(lines),
                       std::make_move_iterator(lines + count));
  message.lineCount = uint16_t(message.lineCount + count);
}

void addCharsetKludge(MessageRecord& message, Charset charset) {
  // Looks only at the lineCount lines in use; the insert below may reallocate the vector, so this
  // view must not be read after it.
  const auto lines = std::span(message.lines).first(message.lineCount);
  const bool utf8 = charset == kUtf8Charset;
  bool high =
      utf8 || holdsHigh(message.fromName) || holdsHigh(message.toName) || holdsHigh(message.subject);
  for (const std::string& line : lines) high = high || holdsHigh(line);
  if (!high) return;
  size_t at = 0;
  while (at < lines.size() && !lines[at].empty() && lines[at][0] == '\x01') ++at;
  message.lines.insert(message.lines.begin() + ptrdiff_t(at),
                       std::string(utf8 ? kUtf8CharsetKludge : kCharsetKludge));
  ++message.lineCount;
}
