#include "door/reppacket.h"

#include <zip.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <optional>

#include "common/messagebase.h"
#include "common/msgfile.h"
#include "common/number.h"
#include "common/outputfilter.h"
#include "common/words.h"
#include "door/qwkpacket.h"
#include "door/search.h"

namespace {

// A whole decimal number of at most digits digits, nothing else.
std::optional<uint32_t> decimal(std::string_view text, size_t digits) {
  if (text.size() > digits) return std::nullopt;
  const std::optional<uint64_t> value = cappedDecimal(text, UINT32_MAX);
  if (!value) return std::nullopt;
  return uint32_t(*value);
}

// Trailing blanks (and NULs, which some writers pad with) off.
std::string_view rightTrimmed(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.remove_suffix(1);
  return s;
}

// Leading and trailing blanks off.
std::string_view trimmed(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  return rightTrimmed(s);
}

bool sameName(std::string_view a, std::string_view b) { return upperCase(a) == upperCase(b); }

// The QWKE lines that open a text ("To: ", "From: ", "Subject: ", any case)
// with the one blank line after them, taken out of lines.
struct Extended {
  std::string to, subject;
};

Extended takeExtendedLines(std::vector<std::string>& lines) {
  Extended ext;
  size_t n = 0;
  for (; n < lines.size(); ++n) {
    const std::string upper = upperCase(lines[n]);
    const auto value = [&](size_t keyLength) { return std::string(trimmed(std::string_view(lines[n]).substr(keyLength))); };
    if (upper.starts_with("TO:")) {
      ext.to = value(3);
    } else if (upper.starts_with("FROM:")) {
      // The author is the caller, whatever the packet says.
    } else if (upper.starts_with("SUBJECT:")) {
      ext.subject = value(8);
    } else {
      break;
    }
  }
  if (n > 0 && n < lines.size() && trimmed(lines[n]).empty()) ++n;
  lines.erase(lines.begin(), lines.begin() + std::ptrdiff_t(n));
  return ext;
}

// The text blocks of a reply as display lines: 0xE3 (and CR) end a line,
// the blank padding after the last one is no text (a line's own leading
// blanks stay), control characters are
// dropped as the door's line input drops them, and lines are cut as a
// message's text is (at most 79 characters, broken at a blank). Trailing
// empty lines go. nullopt when the lines are more than kMaxMessageLines.
std::optional<std::vector<std::string>> replyLines(std::string_view blocks) {
  std::string text;
  text.reserve(blocks.size());
  for (char c : rightTrimmed(blocks)) {
    if (c == kQwkLineEnd || c == '\r') {
      text += '\r';
    } else if (uint8_t(c) >= 32 && c != 127) {
      text += c;
    }
  }
  MessageRecord cut;
  if (cutMessageLines(text, cut) != 0) return std::nullopt;
  std::vector<std::string> lines(cut.lines.begin(), cut.lines.begin() + cut.lineCount);
  while (!lines.empty() && trimmed(lines.back()).empty()) lines.pop_back();
  return lines;
}

const AreaTableRecord* findArea(const RepBoard& board, uint32_t conference) {
  if (conference > 0xFFFF) return nullptr;
  for (const AreaTableRecord& area : board.areas) {
    if (areaNumberOf(area.displayName) == std::optional<uint16_t>(uint16_t(conference))) return &area;
  }
  return nullptr;
}

// Checks one reply (its header h and its text blocks); the reason it is
// refused, or empty with reply filled.
std::string checkReply(platform::DosDisk& disk, const QwkHeader& h, std::string_view blocks,
                       const RepBoard& board, RepReply& reply) {
  const std::optional<uint32_t> conference = decimal(trimmed(h.number), 7);
  if (!conference) return "its conference \"" + blankControls(h.number) + "\" is no number";
  const AreaTableRecord* area = findArea(board, *conference);
  if (area == nullptr) return "conference " + std::to_string(*conference) + " is no area of this board";
  if (board.callerPrivilege < area->privilege) {
    return "conference " + std::to_string(*conference) + " is an area you may not write in";
  }
  const std::optional<uint32_t> reference = decimal(trimmed(h.reference), 8);
  if (!reference || *reference == 0) return "it answers no message (a new message, not a reply)";
  const bool jam = isJamArea(*area);
  if (*reference > 32767 ||
      isHighWaterMark(board.echoHighWater, area->echoArea != 0 && !jam, int32_t(*reference))) {
    return "message " + std::to_string(*reference) + " is no message of conference " +
           std::to_string(*conference);
  }
  reply.conference = uint16_t(*conference);
  reply.reference = uint16_t(*reference);
  const std::unique_ptr<MessageBase> base = openMessageBase(disk, area->messageFolder, jam);
  const std::string whole = base->reference(int32_t(*reference));
  reply.target.msgPath = whole.substr(0, kFoundPathLimit);
  reply.target.areaName = area->displayName;
  if (area->echoArea != 0) reply.target.echoTag = area->echoTag;
  MessageRecord answered;
  // A path cut to the found record's field names no message (or, of a JAM
  // base, perhaps another).
  if (whole.size() > kFoundPathLimit || !base->readHeader(reply.target.msgPath, answered).ok()) {
    return "message " + std::to_string(*reference) + " is no message of conference " +
           std::to_string(*conference);
  }

  std::optional<std::vector<std::string>> lines = replyLines(blocks);
  if (!lines || lines->size() > size_t(kRepLineLimit)) return "its text is longer than a reply may be";
  const Extended ext = takeExtendedLines(*lines);
  if (lines->empty()) return "its text is empty";

  // The addressee: the author of the message answered unless another name
  // is given; the packet's field holds that author's name cut and upper-cased.
  const std::string to = ext.to.empty() ? std::string(trimmed(h.toName)) : ext.to;
  const bool author = to.empty() || sameName(to, answered.fromName) ||
                      (ext.to.empty() && sameName(to, std::string_view(answered.fromName).substr(0, kQwkNameWidth)));
  if (!author) reply.toName = blankControls(to).substr(0, kMaxMessageName);
  reply.subject =
      blankControls(ext.subject.empty() ? std::string(trimmed(h.subject)) : ext.subject).substr(0, kMaxMessageSubject);
  for (size_t i = 0; i < lines->size(); ++i) reply.text.setLine(int16_t(i + 1), (*lines)[i]);
  reply.openLine = int16_t(lines->size() + 1);
  return {};
}

}  // namespace

std::string repArchiveName(std::string_view bbsId) { return std::string(bbsId) + ".REP"; }
std::string repMessagesName(std::string_view bbsId) { return std::string(bbsId) + ".MSG"; }

RepOutcome readRepMessages(platform::DosDisk& disk, std::string_view data, const RepBoard& board) {
  RepOutcome out;
  if (data.size() < kQwkBlockSize) {
    out.packetError = "The reply packet is damaged: it holds no header.";
    return out;
  }
  const std::string_view id = trimmed(data.substr(0, kQwkBlockSize)).substr(0, kQwkBbsIdLimit);
  if (!sameName(trimmed(id), board.bbsId)) {
    out.packetError = "The reply packet is not one of this board: it is for " + blankControls(trimmed(id)) + ".";
    return out;
  }
  size_t at = kQwkBlockSize;
  unsigned number = 0;
  while (at < data.size()) {
    ++number;
    if (data.size() - at < kQwkBlockSize) {
      out.packetError = "The reply packet is damaged: reply " + std::to_string(number) + " is cut short.";
      return out;
    }
    QwkHeader h;
    decodeQwkHeader(reinterpret_cast<const uint8_t*>(data.data() + at), &h);
    const std::optional<uint32_t> blocks = decimal(trimmed(h.blocks), 6);
    if (!blocks || *blocks < 1 || (*blocks - 1) > (data.size() - at) / kQwkBlockSize - 1) {
      out.packetError =
          "The reply packet is damaged: reply " + std::to_string(number) + " has no sound block count.";
      return out;
    }
    const std::string_view text = data.substr(at + kQwkBlockSize, size_t(*blocks - 1) * kQwkBlockSize);
    at += size_t(*blocks) * kQwkBlockSize;
    if (h.active == 0xE2) continue;  // deleted in the reader before it was sent
    if (*blocks - 1 > kRepBlockLimit) {
      out.refused.push_back("Reply " + std::to_string(number) + " refused: its text is longer than a reply may be.");
      continue;
    }
    RepReply reply;
    const std::string why = checkReply(disk, h, text, board, reply);
    if (!why.empty()) {
      out.refused.push_back("Reply " + std::to_string(number) + " refused: " + why + ".");
      continue;
    }
    out.replies.push_back(std::move(reply));
  }
  return out;
}

RepOutcome readRepArchive(platform::DosDisk& disk, const std::string& hostPath, const RepBoard& board) {
  RepOutcome out;
  const std::string expected = repMessagesName(board.bbsId);
  int fd = ::open(hostPath.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  struct stat st{};
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || uint64_t(st.st_size) > kRepArchiveLimit) {
    if (fd >= 0) ::close(fd);
    out.packetError = "The reply packet cannot be read, or is larger than a reply packet may be.";
    return out;
  }
  int error = 0;
  // The archive owns fd once it is open; a failure leaves it to be closed.
  zip_t* archive = zip_fdopen(fd, ZIP_RDONLY | ZIP_CHECKCONS, &error);
  if (archive == nullptr) {
    ::close(fd);
    out.packetError = "The reply packet is damaged: it is no sound ZIP archive.";
    return out;
  }
  const zip_int64_t entries = zip_get_num_entries(archive, 0);
  zip_int64_t found = -1;
  for (zip_int64_t i = 0; i < entries && out.packetError.empty(); ++i) {
    const char* name = zip_get_name(archive, zip_uint64_t(i), ZIP_FL_ENC_RAW);
    const std::string_view n = name == nullptr ? std::string_view() : std::string_view(name);
    if (entries > kRepEntryLimit) {
      out.packetError = "The reply packet is refused: it holds more than " + std::to_string(kRepEntryLimit) + " files.";
    } else if (n.empty() || n.find_first_of("/\\:") != std::string_view::npos || n.find("..") != std::string_view::npos) {
      out.packetError = "The reply packet is refused: it holds a path name (" + blankControls(n) + ").";
    } else if (sameName(n, expected)) {
      found = i;
    }
  }
  if (out.packetError.empty() && found < 0) {
    out.packetError = "The reply packet is damaged: it holds no " + expected + ".";
  }
  std::string data;
  if (out.packetError.empty()) {
    zip_stat_t zs;
    zip_stat_init(&zs);
    if (zip_stat_index(archive, zip_uint64_t(found), 0, &zs) != 0 ||
        ((zs.valid & ZIP_STAT_ENCRYPTION_METHOD) && zs.encryption_method != ZIP_EM_NONE)) {
      out.packetError = "The reply packet is damaged: " + expected + " cannot be read.";
    } else if ((zs.valid & ZIP_STAT_SIZE) && zs.size > kRepMessagesLimit) {
      out.packetError = "The reply packet is refused: " + expected + " unpacks to more than a reply packet may hold.";
    }
  }
  if (out.packetError.empty()) {
    // Read with a limit of its own: the size the archive states is no
    // promise of what the data unpacks to.
    zip_file_t* file = zip_fopen_index(archive, zip_uint64_t(found), 0);
    if (file == nullptr) {
      out.packetError = "The reply packet is damaged: " + expected + " cannot be read.";
    } else {
      char buf[16384];
      zip_int64_t got;
      while ((got = zip_fread(file, buf, sizeof buf)) > 0 && data.size() <= kRepMessagesLimit) {
        data.append(buf, size_t(got));
      }
      if (data.size() > kRepMessagesLimit) {
        out.packetError = "The reply packet is refused: " + expected + " unpacks to more than a reply packet may hold.";
      } else if (got < 0) {
        out.packetError = "The reply packet is damaged: " + expected + " cannot be read.";
      }
      zip_fclose(file);
    }
  }
  zip_discard(archive);  // read only: nothing to write back
  if (!out.packetError.empty()) return out;
  return readRepMessages(disk, data, board);
}
