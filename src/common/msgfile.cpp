/*
 * Reads, writes, numbers and edits stored messages, one per file, each a 190-byte header followed
 * by text that ends at a NUL. Reading goes from the file through the header decoder and the line
 * cutter into a MessageRecord; writing joins the lines again, puts the encoded header ahead of
 * them and creates a new file. Changes to an existing message touch just its link and attribute
 * words, under a lock on the file. New numbers come from listing the folder, so another program
 * may take one first, and saving then retries with the next. Shared state is limited to the
 * records and lists that callers pass in.
 */
#include "common/msgfile.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "common/charset.h"
#include "common/number.h"
#include "common/words.h"
#include "platform/atomicwrite.h"
#include "platform/dosfile.h"
#include "platform/filelock.h"

namespace {

// The decoder and encoder below use fixed offsets that must add up to this sum: 164 bytes of text
// fields, six words to 176, two stamps to 184 and three words to 190.
static_assert(kMessageHeaderSize == 36 + 36 + 72 + 20 + 6 * 2 + 2 * 4 + 3 * 2);

// Where the words that the door changes in a header begin: reply to,
// attribute and next reply end the header.
constexpr size_t kLinkWordsAt = 184;

// The stamps hold the date word first in the file and in the high half in
// memory: exchanging the two words converts either way.
uint32_t exchangeWords(uint32_t v) { return (v << 16) | (v >> 16); }

}  // namespace

// Both marks count anywhere in the line, not just at its start, so a line that merely quotes
// SEEN-BY is a kludge line too.
bool isKludgeLine(std::string_view line) {
  return line.find('\x01') != std::string_view::npos || line.find("SEEN-BY") != std::string_view::npos;
}

// Seven bits hold the year from 1980, which covers 1980 to 2107, and seconds are halved, so 59 is
// kept as 29. Midnight on 1 January 1980 gives date word 0x0021 and time word 0, packed as
// 0x00210000. With the date in the high half, later stamps compare greater.
uint32_t packDosDateTime(const platform::DateTimeFields& t) {
  uint32_t date = (uint32_t(t.year - 1980) & 0x7F) << 9 | (t.month & 0x0F) << 5 | (t.day & 0x1F);
  uint32_t time = uint32_t(t.hour & 0x1F) << 11 | (t.minute & 0x3F) << 5 | ((t.second / 2) & 0x1F);
  return date << 16 | time;
}

// The lines and lineCount stay as they are. noNul settles how a text field without a terminator is
// read, and the callers here differ: the header readers pass kEmpty, readMessage passes kKeepAll.
void decodeMessageHeader(const uint8_t* p, MessageRecord& msg, NoNul noNul) {
  msg.fromName = getNulField(p + 0, 36, kMaxMessageName, noNul);
  msg.toName = getNulField(p + 36, 36, kMaxMessageName, noNul);
  msg.subject = getNulField(p + 72, 72, kMaxMessageSubject, noNul);
  msg.dateText = getNulField(p + 144, 20, kMaxMessageDate, noNul);
  msg.timesRead = getU16(p + 164);
  msg.destNode = getU16(p + 166);
  msg.origNode = getU16(p + 168);
  msg.cost = getU16(p + 170);
  msg.origNet = getU16(p + 172);
  msg.destNet = getU16(p + 174);
  msg.dateWritten = exchangeWords(getU32(p + 176));
  msg.dateArrived = exchangeWords(getU32(p + 180));
  msg.replyTo = getU16(p + 184);
  msg.attribute = getU16(p + 186);
  msg.nextReply = getU16(p + 188);
}

void encodeMessageHeader(const MessageRecord& msg, uint8_t* p) {
  putNulField(p + 0, 36, msg.fromName);
  putNulField(p + 36, 36, msg.toName);
  putNulField(p + 72, 72, msg.subject);
  putNulField(p + 144, 20, msg.dateText);
  putU16(p + 164, msg.timesRead);
  putU16(p + 166, msg.destNode);
  putU16(p + 168, msg.origNode);
  putU16(p + 170, msg.cost);
  putU16(p + 172, msg.origNet);
  putU16(p + 174, msg.destNet);
  putU32(p + 176, exchangeWords(msg.dateWritten));
  putU32(p + 180, exchangeWords(msg.dateArrived));
  // The file has 16 bits for each link, so a larger number keeps its low word: 65537 is written as
  // 1.
  putU16(p + 184, uint16_t(msg.replyTo));
  putU16(p + 186, msg.attribute);
  putU16(p + 188, uint16_t(msg.nextReply));
}

namespace {

// The header of an opened message file (or of none, when the open failed).
platform::FileResult readOpenedHeader(platform::DosFile& file, platform::FileResult opened,
                                      MessageRecord& msg) {
  if (!opened.ok()) return opened;
  uint8_t header[kMessageHeaderSize];
  const platform::FileResult read = file.readExact(header, sizeof header);
  // Decoding waits for a complete read, so after a failure the header fields of msg still hold
  // what they held before. The file is closed either way.
  if (read.ok()) decodeMessageHeader(header, msg, NoNul::kEmpty);
  return platform::firstFailure(read, file.close());
}

}  // namespace

platform::FileResult readHeader(platform::DosDisk& disk, std::string_view path, MessageRecord& msg) {
  // Reset before the open, so that even after a failure msg doesn't count lines of a message read
  // earlier. The strings in msg.lines stay, which is why lineCount must be trusted over the
  // vector's size.
  msg.lineCount = 0;
  platform::DosFile file;
  return readOpenedHeader(file, file.open(disk, path, platform::DosFile::Access::kRead), msg);
}

platform::FileResult readHeader(const platform::DosFolder& folder, std::string_view name, MessageRecord& msg,
                                bool listedPlain) {
  msg.lineCount = 0;
  platform::DosFile file;
  return readOpenedHeader(file, file.openIn(folder, name, listedPlain), msg);
}

// A line ends at CR or by wrapping when it grows past kMaxLineLength characters. A CR at the very
// end adds no empty line: "A" CR gives one line, "A" CR CR "B" gives three, and empty text none.
// Strings already in msg.lines are reused, so entries past lineCount may be left from an earlier
// message.
int16_t cutMessageLines(std::string_view text, MessageRecord& msg, bool utf8) {
  msg.lineCount = 0;
  // Where each byte of the line being collected came from, so that a break
  // can restart right after the blank even when dropped bytes lay between.
  size_t origin[kMaxUtf8CharacterBytes * (kMaxLineLength + 1)];
  size_t pos = 0;
  size_t count = 0;
  while (pos < text.size()) {
    // Tested only while text remains, so a message of exactly kMaxMessageLines lines still passes.
    // On failure lineCount is still 0 from the start.
    if (count == kMaxMessageLines) {
      msg.lines.clear();
      return kMessageTooManyLines;
    }
    if (count == msg.lines.size()) msg.lines.emplace_back();
    std::string& line = msg.lines[count];
    line.clear();
    size_t characters = 0;
    int expected = 0;  // UTF-8 continuation bytes the character begun still takes
    while (pos < text.size()) {
      char c = text[pos++];
      if (c == '\r') break;
      // In UTF-8, 0x8D is part of a character ("э" is D1 8D), no soft break.
      if (c == '\n' || (c == '\x8d' && !utf8)) continue;
      const uint8_t b = uint8_t(c);
      // A continuation byte that no lead byte asked for is a (broken)
      // character of its own, so a line never holds more than
      // kMaxUtf8CharacterBytes bytes a character.
      const bool continues = utf8 && (b & 0xC0) == 0x80 && expected > 0;
      if (continues) {
        --expected;
      } else {
        // The lead byte tells how many continuation bytes belong to the character: C3 takes one,
        // E2 two, F0 three. A new lead byte drops whatever the previous one still expected.
        expected = !utf8 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : 0;
      }
      origin[line.size()] = pos - 1;
      line += c;
      if (!continues) ++characters;
      if (characters == kMaxLineLength + 1) {
        // The 80th character has begun: break at the last blank, or before it.
        size_t blank = line.rfind(' ');
        // Only the first byte of the 80th character has been stored, so without a blank the cut at
        // size - 1 never splits a character, and that character starts the next line. A blank at
        // the break goes to neither line. Reading always moves on: even a blank at index 0 leaves
        // an empty line and resumes behind it.
        const size_t cut = blank != std::string::npos ? blank : line.size() - 1;
        pos = origin[cut] + (blank != std::string::npos ? 1 : 0);
        line.resize(cut);
        break;
      }
    }
    ++count;
  }
  msg.lineCount = uint16_t(count);
  return 0;
}

platform::FileResult readMessage(platform::DosDisk& disk, std::string_view path, MessageRecord& msg) {
  msg.lines.clear();
  msg.lineCount = 0;

  platform::DosFile file;
  if (platform::FileResult r = file.open(disk, path, platform::DosFile::Access::kRead); !r.ok()) return r;
  // The size that the open's check of the file found: no query of its own.
  const uint64_t size = file.sizeWhenOpened();
  // Checked before the buffer is allocated, so an oversized file costs no memory.
  if (size > kMaxMessageFileSize) {
    return platform::firstFailure(file.close(), platform::FileResult::fromCode(kMessageTooBig));
  }
  // At least a header's worth, so that a file shorter than a header gives
  // the fields it holds and zeros stand for the rest.
  std::vector<uint8_t> buffer(std::max<size_t>(size_t(size), kMessageHeaderSize));
  size_t got = 0;
  const platform::FileResult read = file.read(buffer.data(), size_t(size), &got);
  if (platform::FileResult r = platform::firstFailure(read, file.close()); !r.ok()) return r;

  decodeMessageHeader(buffer.data(), msg, NoNul::kKeepAll);
  // A file with nothing after the header is a valid message without lines.
  if (got <= kMessageHeaderSize) return {};
  std::string_view text(reinterpret_cast<const char*>(buffer.data()) + kMessageHeaderSize,
                        got - kMessageHeaderSize);
  text = text.substr(0, text.find('\0'));
  // The charset is found from the whole text before cutting, because it decides whether 0x8D is
  // dropped and how characters are counted.
  return platform::FileResult::fromCode(cutMessageLines(text, msg, charsetOfText(text) == kUtf8Charset));
}

// The whole header is encoded, but only its last 6 bytes, from offset 184, reach the file. Changes
// to names, subject or dates in msg are therefore not saved here.
platform::FileResult writeHeader(platform::DosDisk& disk, std::string_view path, const MessageRecord& msg) {
  uint8_t header[kMessageHeaderSize];
  encodeMessageHeader(msg, header);
  platform::DosFile file;
  if (platform::FileResult r = file.open(disk, path, platform::DosFile::Access::kReadWrite); !r.ok())
    return r;
  platform::FileResult result = file.seek(kLinkWordsAt);
  if (result.ok()) result = file.write(header + kLinkWordsAt, kMessageHeaderSize - kLinkWordsAt);
  return platform::firstFailure(result, file.close());
}

// The header is read again under the lock, so change works on the words now in the file and
// another program's update is not overwritten by an old copy. msg comes back with lineCount 0, and
// whatever change does beyond the three link words stays in memory.
platform::FileResult updateHeader(platform::DosDisk& disk, std::string_view path, MessageRecord& msg,
                                  const std::function<void(MessageRecord&)>& change, platform::Clock& clock) {
  platform::FileLock lock;
  if (platform::FileResult r = lock.acquire(disk, path, platform::FileLock::Mode::kExclusive,
                                            platform::FileLock::Missing::kFail, kHeaderLockWaitMs, clock);
      !r.ok()) {
    return r;
  }
  if (platform::FileResult r = readHeader(disk, path, msg); !r.ok()) return r;
  change(msg);
  return writeHeader(disk, path, msg);
}

// A line holding a soft break loses that character and gets no CR LF, so the next line continues
// it: "AB" 0x8D and "CD" become "ABCD". The limit is tested after each line with its CR LF
// included, and a text over it comes back empty.
int16_t buildMessageText(const MessageRecord& msg, std::string& text) {
  text.clear();
  bool endsWithLineEnd = false;
  // In UTF-8 0x8D is a byte of a character, no soft line break.
  const bool utf8 = messageCharset(msg) == kUtf8Charset;
  for (size_t i = 0; i < msg.lineCount && i < msg.lines.size(); ++i) {
    const std::string& line = msg.lines[i];
    size_t soft = utf8 ? std::string::npos : line.find('\x8d');
    if (soft != std::string::npos) {
      text.append(line, 0, soft);
      text.append(line, soft + 1);
      endsWithLineEnd = false;
    } else {
      text += line;
      text += "\r\n";
      endsWithLineEnd = true;
    }
    if (text.size() > kMaxMessageText) {
      text.clear();
      return kMessageTextTooLong;
    }
  }
  // CR LF separates lines and does not end the last one: "AB" and "CD" give AB CR LF CD NUL, 7
  // bytes. Without lines the text is a single NUL.
  if (endsWithLineEnd) text.resize(text.size() - 2);
  text += '\0';
  return 0;
}

// Header and text are complete in memory before the file is created, so a text that is too long
// leaves no file behind. writeNewMessage relies on an existing file being reported as kFileExists.
platform::FileResult writeMessage(platform::DosDisk& disk, std::string_view path, const MessageRecord& msg) {
  std::string bytes(kMessageHeaderSize, '\0');
  encodeMessageHeader(msg, reinterpret_cast<uint8_t*>(bytes.data()));
  std::string text;
  if (int code = buildMessageText(msg, text)) return platform::FileResult::fromCode(code);
  bytes += text;
  return platform::createNewFile(disk, path, bytes);
}

std::string_view messageFileBase(std::string_view fileName) { return fileName.substr(0, fileName.find('.')); }

std::string messageNumberText(std::string_view path) {
  // The colon counts as a separator so that both kinds of reference work: C:\MAIL\12.MSG and
  // C:\MAIL\LINUX:12 each give "12".
  size_t cut = path.find_last_of("\\/:");
  return std::string(messageFileBase(cut == std::string_view::npos ? path : path.substr(cut + 1)));
}

// Tries path first, and only when that file exists lists the folder for another number, up to
// kNewMessageAttempts writes. The message may thus end up under another name, so callers must go
// on with the returned path.
MessagePath writeNewMessage(platform::DosDisk& disk, std::string_view path, const MessageRecord& msg) {
  MessagePath written{std::string(path), {}};
  size_t cut = path.rfind('\\');
  std::string_view folder = path.substr(0, cut == std::string_view::npos ? 0 : cut);
  for (int attempt = 1;; ++attempt) {
    written.error = writeMessage(disk, written.path, msg);
    if (!(written.error == platform::kFileExists) || attempt == kNewMessageAttempts) return written;
    written = nextMessageFile(disk, folder);
    if (!written.error.ok()) return written;
  }
}

MessagePath nextMessageFile(platform::DosDisk& disk, std::string_view folder) {
  std::vector<platform::DirEntry> entries;
  return nextMessageFile(disk, folder, entries, platform::FileOrder::kAny);
}

namespace {

// The next free message file of folder: one above the highest number among
// its *.msg files, and never below lowest.
MessagePath nextMessageFileFrom(platform::DosDisk& disk, std::string_view folder,
                                std::vector<platform::DirEntry>& entries, platform::FileOrder order,
                                int64_t lowest) {
  std::string result(folder);
  if (!result.empty() && result.back() != '\\') result += '\\';

  platform::FileResult code =
      platform::findFiles(disk, result + "*.msg", platform::kAttrAnyFile, entries, order);
  // Gaps are not filled: with 1.MSG and 3.MSG present the next is 4. The 64-bit type lets the step
  // above 2147483647 happen without overflow.
  int64_t next = lowest;
  for (const platform::DirEntry& entry : entries) {
    std::string_view base = messageFileBase(entry.name);
    // A name that is no decimal number counts as 0, and so does one too long
    // for any message number.
    int64_t number = 0;
    if (base.size() <= 10) {
      std::optional<uint64_t> digits = cappedDecimal(base, uint64_t(INT32_MAX) + 1);
      if (digits && *digits <= uint64_t(INT32_MAX)) number = int64_t(*digits);
    }
    if (number >= next) next = number + 1;
  }
  // A folder without messages is no error and gives lowest. After other errors the path is still
  // built from what was listed, so the error must be tested before the path is used.
  if (code == platform::kFileNotFound || code == platform::kNoMoreFiles) code = {};
  result += std::to_string(next);
  result += ".MSG";
  if (result.size() > 255) result.resize(255);
  return {std::move(result), code};
}

}  // namespace

MessagePath nextMessageFile(platform::DosDisk& disk, std::string_view folder,
                            std::vector<platform::DirEntry>& entries, platform::FileOrder order) {
  return nextMessageFileFrom(disk, folder, entries, order, 1);
}

bool isHighWaterMark(bool echoHighWater, bool echoArea, int32_t number) {
  return echoHighWater && echoArea && number == kHighWaterMessage;
}

MessagePath nextMessageFileAfterHighWater(platform::DosDisk& disk, std::string_view folder) {
  std::vector<platform::DirEntry> entries;
  // Starting one above the mark keeps its number free even when the folder is empty or the mark
  // has not been written yet.
  return nextMessageFileFrom(disk, folder, entries, platform::FileOrder::kAny, kHighWaterMessage + 1);
}

void removeKludgeLines(MessageRecord& msg) {
  size_t count = msg.lineCount;
  size_t kept = 0;
  for (size_t i = 0; i < msg.lineCount && i < msg.lines.size(); ++i) {
    // The last remaining line is kept even if it is a kludge, so a message that had lines never
    // becomes empty: of three kludge lines the third stays.
    if (count > 1 && isKludgeLine(msg.lines[i])) {
      --count;
      continue;
    }
    if (kept != i) msg.lines[kept] = std::move(msg.lines[i]);
    ++kept;
  }
  // Slots behind the kept lines hold moved-from strings or dropped kludges; clearing them leaves
  // no stale text there.
  for (size_t i = kept; i < msg.lineCount && i < msg.lines.size(); ++i) msg.lines[i].clear();
  msg.lineCount = uint16_t(kept);
}

// Searches the raw text and not cut lines, so a long kludge is not broken by wrapping. Failure to
// open or read, a file too big and a missing kludge all give the same empty result.
std::string findKludge(platform::DosDisk& disk, std::string_view path, std::string_view name) {
  std::string value;
  platform::DosFile file;
  uint64_t size = 0;
  std::vector<uint8_t> buffer;
  size_t got = 0;
  bool read = file.open(disk, path, platform::DosFile::Access::kRead).ok() && file.size(&size).ok() &&
              size <= kMaxMessageFileSize;
  if (read) {
    buffer.resize(size_t(size));
    read = file.read(buffer.data(), buffer.size(), &got).ok() && got > kMessageHeaderSize;
  }
  if (read) {
    std::string_view text(reinterpret_cast<const char*>(buffer.data()) + kMessageHeaderSize,
                          got - kMessageHeaderSize);
    text = text.substr(0, text.find('\0'));
    const std::string prefix = "\x01" + std::string(name) + ":";
    while (!text.empty()) {
      size_t end = text.find_first_of("\r\n");
      std::string_view line = text.substr(0, end);
      // Stepping over one character at a time makes CR LF yield an empty line between, which
      // matches no prefix.
      text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
      if (line.substr(0, prefix.size()) != prefix) continue;
      line.remove_prefix(prefix.size());
      size_t first = line.find_first_not_of(' ');
      size_t last = line.find_last_not_of(' ');
      // The name must match exactly, case included, at the start of the line. Blanks around the
      // value go: "^APID:  abc " gives "abc". The first match ends the search even when its value
      // is blank.
      if (first != std::string_view::npos) value = line.substr(first, last - first + 1);
      break;
    }
  }
  return value;
}

int32_t numberedMessageName(std::string_view name) {
  const size_t dot = name.find('.');
  // Exactly three characters must follow the first dot, and at most 10 may precede it, the length
  // of 2147483647. So 007.msg gives 7, while 1.2.MSG and 2147483648.MSG give -1.
  if (dot == std::string_view::npos || dot > 10 || name.size() != dot + 4) return -1;
  if (upperCase(name.substr(dot + 1)) != "MSG") return -1;
  const std::optional<uint64_t> value = cappedDecimal(name.substr(0, dot), uint64_t(INT32_MAX) + 1);
  return value && *value <= uint64_t(INT32_MAX) ? int32_t(*value) : -1;
}

namespace {

// 0 for number's name as the door writes it, 1 for it in another case, 2
// for one with leading zeros.
int nameKind(std::string_view name, int32_t number) {
  const std::string plain = std::to_string(number) + ".MSG";
  if (name == plain) return 0;
  // Kind 2 is simply everything else, so the answer means something only for names that
  // numberedMessageName has already read as number.
  return upperCase(name) == plain ? 1 : 2;
}

}  // namespace

// Names of the same kind are ordered by their bytes, so the choice doesn't depend on the order of
// the listing. For 7 the order is 7.MSG, 7.msg, 007.MSG, 007.msg.
bool takenBefore(std::string_view a, std::string_view b, int32_t number) {
  const int ka = nameKind(a, number), kb = nameKind(b, number);
  return ka != kb ? ka < kb : a < b;
}

// The result points into entries and is valid only while that list is unchanged; null means no
// such file. number must not be negative, since -1 is what numberedMessageName returns for names
// that are no message.
const platform::DirEntry* messageFileOf(const std::vector<platform::DirEntry>& entries, int32_t number) {
  const platform::DirEntry* best = nullptr;
  for (const platform::DirEntry& e : entries) {
    if ((e.attributes & platform::kAttrDirectory) != 0 || numberedMessageName(e.name) != number) continue;
    if (best == nullptr || takenBefore(e.name, best->name, number)) best = &e;
  }
  return best;
}
