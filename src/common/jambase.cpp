/*
 * Reads and changes a JAM message base: headers in .JHR, texts in .JDT, one index record per
 * message number in .JDX. The decode and encode functions turn little blocks of file bytes into
 * structs and back, and the JamBase methods build on them. A reader goes from a number to its
 * index slot, from there to the header, and from the header to the text. A change first goes
 * through beginChange, which takes the lock and reads the base header anew, then writes and syncs
 * before it returns. The number arithmetic rests on the base header last read into header_, so
 * open must succeed before other calls.
 */
#include "common/jambase.h"

#include <algorithm>
#include <cstring>

#include "common/bytes.h"
#include "common/msgfile.h"
#include "common/namekey.h"
#include "common/text.h"
#include "platform/atomicwrite.h"

// The codecs below use literal offsets, so these checks stop the build when a size constant no
// longer fits them. A message header, for instance, is a 4-byte signature, two 16-bit words and 17
// 32-bit fields: 76 bytes.
static_assert(kJamBaseHeaderSize == 24 + sizeof(JamBaseHeader::reserved));
static_assert(kJamMessageHeaderSize == 4 + 2 + 2 + 17 * 4);
static_assert(kJamSubfieldHeaderSize == 2 + 2 + 4);
static_assert(kJamIndexRecordSize == 4 + 4);
static_assert(kJamLastReadSize == 4 * 4);

namespace {

constexpr uint8_t kSignature[4] = {'J', 'A', 'M', 0};

// p must have at least 4 readable bytes. The closing zero byte is compared too, so "JAM" followed
// by a space does not pass.
bool hasSignature(const uint8_t* p) { return std::memcmp(p, kSignature, 4) == 0; }

// The extension ext ("JHR") in the letter case of basePath's last name.
std::string fileOf(std::string_view basePath, std::string_view ext) {
  // Only the last part of the path decides the case, so directory letters play no role.
  // "C:\MAIL\general" gives "C:\MAIL\general.jhr", while "General" and a name without letters such
  // as "123" keep the upper-case extension.
  const size_t cut = basePath.find_last_of("\\/:");
  const std::string_view name = cut == std::string_view::npos ? basePath : basePath.substr(cut + 1);
  const bool lower = std::none_of(name.begin(), name.end(), [](char c) { return c >= 'A' && c <= 'Z'; }) &&
                     std::any_of(name.begin(), name.end(), [](char c) { return c >= 'a' && c <= 'z'; });
  return std::string(basePath) + "." + (lower ? lowerCase(ext) : std::string(ext));
}

// Days from 1970-01-01 to the civil date (proleptic Gregorian).
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
  // The year is counted from March, which puts the leap day at its end: January and February
  // belong to the year before. 1970-01-01 becomes year 1969, so era 4, yoe 369, doy 306 and doe
  // 135080; 4 * 146097 + 135080 - 719468 gives day 0.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = unsigned(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + int64_t(doe) - 719468;
}

// A message of the chain that is gone or damaged leaves the answer with its
// ReplyTo alone; a read error is the error.
bool noLink(platform::FileResult code) { return code == platform::kFileNotFound || code == kJamDamaged; }

}  // namespace

// p must hold kJamBaseHeaderSize bytes. The signature is tested before the first assignment, so a
// false return leaves h as it was; readBaseHeader relies on this to keep the old header_ when the
// bytes are not a base header.
bool decodeJamBaseHeader(const uint8_t* p, JamBaseHeader& h) {
  if (!hasSignature(p)) return false;
  h.dateCreated = getU32(p + 4);
  h.modCounter = getU32(p + 8);
  h.activeMsgs = getU32(p + 12);
  h.passwordCrc = getU32(p + 16);
  h.baseMsgNum = getU32(p + 20);
  std::memcpy(h.reserved.data(), p + 24, h.reserved.size());
  return true;
}

void encodeJamBaseHeader(const JamBaseHeader& h, uint8_t* p) {
  std::memcpy(p, kSignature, 4);
  putU32(p + 4, h.dateCreated);
  putU32(p + 8, h.modCounter);
  putU32(p + 12, h.activeMsgs);
  putU32(p + 16, h.passwordCrc);
  putU32(p + 20, h.baseMsgNum);
  std::memcpy(p + 24, h.reserved.data(), h.reserved.size());
}

bool decodeJamMessageHeader(const uint8_t* p, JamMessageHeader& h) {
  if (!hasSignature(p)) return false;
  h.revision = getU16(p + 4);
  h.reservedWord = getU16(p + 6);
  // The order of this list is the order in the file, 4 bytes apart from offset 8: entry 0 is at 8,
  // entry 16 at 72. The list in encodeJamMessageHeader must keep the same order, or a header read
  // and written back would swap fields.
  uint32_t* const fields[] = {
      &h.subfieldLen, &h.timesRead,   &h.msgIdCrc,     &h.replyCrc,      &h.replyTo,       &h.reply1st,
      &h.replyNext,   &h.dateWritten, &h.dateReceived, &h.dateProcessed, &h.messageNumber, &h.attribute,
      &h.attribute2,  &h.offset,      &h.txtLen,       &h.passwordCrc,   &h.cost};
  for (size_t i = 0; i < std::size(fields); ++i) *fields[i] = getU32(p + 8 + 4 * i);
  return true;
}

void encodeJamMessageHeader(const JamMessageHeader& h, uint8_t* p) {
  std::memcpy(p, kSignature, 4);
  putU16(p + 4, h.revision);
  putU16(p + 6, h.reservedWord);
  const uint32_t fields[] = {h.subfieldLen,   h.timesRead, h.msgIdCrc,    h.replyCrc,     h.replyTo,
                             h.reply1st,      h.replyNext, h.dateWritten, h.dateReceived, h.dateProcessed,
                             h.messageNumber, h.attribute, h.attribute2,  h.offset,       h.txtLen,
                             h.passwordCrc,   h.cost};
  for (size_t i = 0; i < std::size(fields); ++i) putU32(p + 8 + 4 * i, fields[i]);
}

JamIndexRecord decodeJamIndexRecord(const uint8_t* p) { return {getU32(p), getU32(p + 4)}; }

void encodeJamIndexRecord(const JamIndexRecord& r, uint8_t* p) {
  putU32(p, r.toCrc);
  putU32(p + 4, r.headerOffset);
}

JamLastRead decodeJamLastRead(const uint8_t* p) {
  return {getU32(p), getU32(p + 4), getU32(p + 8), getU32(p + 12)};
}

void encodeJamLastRead(const JamLastRead& r, uint8_t* p) {
  putU32(p, r.userCrc);
  putU32(p + 4, r.userId);
  putU32(p + 8, r.lastReadMsg);
  putU32(p + 12, r.highReadMsg);
}

// Empty input is a valid empty list. On false, out still holds the fields decoded before the bad
// one, so the caller must look at the result before using it.
bool decodeJamSubfields(std::string_view bytes, std::vector<JamSubfield>& out) {
  out.clear();
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  size_t at = 0;
  while (at < bytes.size()) {
    // at never passes the size, so these subtractions cannot wrap; adding the length to at instead
    // could overflow where size_t has 32 bits. With 20 bytes, a first field of length 4 ends at
    // 12, and a second may then have length 0 at most.
    if (bytes.size() - at < kJamSubfieldHeaderSize) return false;
    JamSubfield field;
    field.loId = getU16(p + at);
    field.hiId = getU16(p + at + 2);
    const uint32_t length = getU32(p + at + 4);
    at += kJamSubfieldHeaderSize;
    if (length > bytes.size() - at) return false;
    field.data.assign(bytes.substr(at, length));
    at += length;
    out.push_back(std::move(field));
  }
  return true;
}

std::string encodeJamSubfields(const std::vector<JamSubfield>& subfields) {
  std::string bytes;
  for (const JamSubfield& field : subfields) {
    uint8_t head[kJamSubfieldHeaderSize];
    putU16(head, field.loId);
    putU16(head + 2, field.hiId);
    putU32(head + 4, uint32_t(field.data.size()));
    bytes.append(reinterpret_cast<const char*>(head), sizeof head);
    bytes += field.data;
  }
  return bytes;
}

// Gives the first subfield with this loId; hiId is not looked at. The pointer leads into msg and
// is good only until its subfields change; null means there is none, which differs from a subfield
// with empty data.
const std::string* findJamSubfield(const JamMessage& msg, uint16_t id) {
  for (const JamSubfield& field : msg.subfields) {
    if (field.loId == id) return &field.data;
  }
  return nullptr;
}

// Seconds since 1970-01-01 00:00:00 of the fields as given, with no time zone applied. 2000-03-01
// 00:00:00 is day 11017, thus 951868800. The 32 bits reach into February 2106.
uint32_t jamDate(const platform::DateTimeFields& t) {
  const int64_t days = daysFromCivil(t.year, t.month, t.day);
  return uint32_t(days * 86400 + t.hour * 3600 + t.minute * 60 + t.second);
}

platform::DateTimeFields jamDateFields(uint32_t date) {
  // The reverse of daysFromCivil, again with years that start in March. Day 11016 gives z 730484,
  // era 4, doe 146096, yoe 399, doy 365 and mp 11, hence day 29 and month 2; the year is 399 +
  // 1600 + 1 = 2000, the added 1 because February belongs to the March year before.
  const int64_t z = int64_t(date / 86400) + 719468;
  const int64_t era = z / 146097;
  const unsigned doe = unsigned(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned day = doy - (153 * mp + 2) / 5 + 1;
  const unsigned month = mp < 10 ? mp + 3 : mp - 9;
  const int64_t year = int64_t(yoe) + era * 400 + (month <= 2);
  const uint32_t second = date % 86400;
  return {uint16_t(year),
          uint16_t(month),
          uint16_t(day),
          uint16_t(second / 3600),
          uint16_t(second / 60 % 60),
          uint16_t(second % 60)};
}

// The .JHR alone decides, which is why createJamBase makes that file last. A failed lookup of
// another kind than "not found" also gives false.
bool isJamBase(platform::DosDisk& disk, std::string_view basePath) {
  std::string host;
  return disk.resolvePath(fileOf(basePath, "JHR"), host).ok();
}

platform::FileResult createJamBase(platform::DosDisk& disk, std::string_view basePath, uint32_t now) {
  // "JHR" must stay last: isJamBase looks for it, so a base whose making was cut off before that
  // point is not taken for a finished one.
  constexpr std::string_view kExtensions[] = {"JDT", "JDX", "JLR", "JHR"};
  // All four names are looked up before the first file is made, so a leftover of an older base
  // stops the call with nothing changed. A lookup that fails for another reason stops it too,
  // since the name might then be in use.
  for (std::string_view ext : kExtensions) {
    std::string host;
    const platform::FileResult code = disk.resolvePath(fileOf(basePath, ext), host);
    if (code.ok()) return platform::kFileExists;
    if (!(code == platform::kFileNotFound)) return code;
  }
  for (size_t i = 0; i < std::size(kExtensions); ++i) {
    std::string bytes;
    if (kExtensions[i] == "JHR") {
      JamBaseHeader header;
      header.dateCreated = now;
      bytes.assign(kJamBaseHeaderSize, '\0');
      encodeJamBaseHeader(header, reinterpret_cast<uint8_t*>(bytes.data()));
    }
    if (platform::FileResult code = platform::createNewFile(disk, fileOf(basePath, kExtensions[i]), bytes);
        !code.ok()) {
      // The files made so far go again, so that a new try finds none; the
      // failure reported is the one that stopped the making.
      for (size_t k = 0; k < i; ++k) (void)disk.eraseFile(fileOf(basePath, kExtensions[k]));
      return code;
    }
  }
  return {};
}

// Closes what was open before, so one object can go from base to base. If a file cannot be opened
// or the base header does not check, the files opened so far are closed again. The disk is kept by
// pointer for beginChange and must outlive the use of this object.
platform::FileResult JamBase::open(platform::DosDisk& disk, std::string_view basePath,
                                   platform::DosFile::Access access) {
  close();
  disk_ = &disk;
  writable_ = access == platform::DosFile::Access::kReadWrite;
  jhrPath_ = fileOf(basePath, "JHR");
  platform::FileResult code = jhr_.open(disk, jhrPath_, access);
  if (code.ok()) code = jdt_.open(disk, fileOf(basePath, "JDT"), access);
  if (code.ok()) code = jdx_.open(disk, fileOf(basePath, "JDX"), access);
  if (code.ok()) code = readBaseHeader();
  if (!code.ok()) close();
  return code;
}

void JamBase::close() {
  // Every change syncs what it wrote before it returns: a close loses nothing.
  (void)jhr_.close();
  (void)jdt_.close();
  (void)jdx_.close();
}

platform::FileResult JamBase::readAt(platform::DosFile& file, uint64_t offset, void* buf, size_t n) {
  if (platform::FileResult code = file.seek(offset); !code.ok()) return code;
  return file.readExact(buf, n);
}

// The size is tested first so that a file too short for a header is reported as damaged and not as
// a read error. On any failure header_ keeps its former values.
platform::FileResult JamBase::readBaseHeader() {
  uint64_t size = 0;
  if (platform::FileResult code = jhr_.size(&size); !code.ok()) return code;
  if (size < kJamBaseHeaderSize) return kJamDamaged;
  uint8_t bytes[kJamBaseHeaderSize];
  if (platform::FileResult code = readAt(jhr_, 0, bytes, sizeof bytes); !code.ok()) return code;
  return decodeJamBaseHeader(bytes, header_) ? platform::FileResult() : kJamDamaged;
}

platform::FileResult JamBase::refresh() { return readBaseHeader(); }

// Counts slots, the dead ones included, since a slot's position gives its number. An incomplete
// record at the end is dropped by the division: 27 bytes are 3 records. With BaseMsgNum 4294967290
// at most 6 count, up to number 4294967295.
platform::FileResult JamBase::indexRecords(uint32_t& count) {
  uint64_t size = 0;
  if (platform::FileResult code = jdx_.size(&size); !code.ok()) return code;
  // Numbers are 32 bits: records beyond the last number count for nothing.
  count =
      uint32_t(std::min<uint64_t>(size / kJamIndexRecordSize, UINT32_MAX - uint64_t(header_.baseMsgNum) + 1));
  return {};
}

// Walks the slots of numbers first to end - 1, cut to what the base has; end has 64 bits so that
// the highest 32-bit number can lie inside the range. The callback gets the number of the block's
// first record, the raw records and how many there are. With BaseMsgNum 1 and 10,000 records it is
// called with (1, 8192) and then (8193, 1808); with an empty range not at all. Its failure ends
// the walk and is returned.
platform::FileResult JamBase::eachIndexBlock(
    uint32_t first, uint64_t end,
    const std::function<platform::FileResult(uint32_t, const uint8_t*, uint32_t)>& each) {
  uint32_t count = 0;
  if (platform::FileResult code = indexRecords(count); !code.ok()) return code;
  // The numbers of the base: BaseMsgNum to BaseMsgNum + count - 1.
  const uint64_t lowest = std::max<uint64_t>(first, header_.baseMsgNum);
  const uint64_t highest = std::min<uint64_t>(end, uint64_t(header_.baseMsgNum) + count);
  // In blocks, so that an index of any size costs one block of memory.
  constexpr uint32_t kBlockRecords = 8192;
  std::vector<uint8_t> block(size_t(kBlockRecords) * kJamIndexRecordSize);
  for (uint64_t number = lowest; number < highest; number += kBlockRecords) {
    const uint32_t records = uint32_t(std::min<uint64_t>(kBlockRecords, highest - number));
    if (platform::FileResult code = readAt(jdx_, (number - header_.baseMsgNum) * kJamIndexRecordSize,
                                           block.data(), size_t(records) * kJamIndexRecordSize);
        !code.ok()) {
      return code;
    }
    if (platform::FileResult code = each(uint32_t(number), block.data(), records); !code.ok()) return code;
  }
  return {};
}

// Goes by the index alone and reads no message headers. A number listed here can still turn out
// deleted or damaged when readMessage or scanHeaders comes to its header.
platform::FileResult JamBase::listMessages(std::vector<uint32_t>& numbers) {
  numbers.clear();
  return eachIndexBlock(0, UINT64_MAX, [&](uint32_t first, const uint8_t* records, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
      if (decodeJamIndexRecord(records + size_t(i) * kJamIndexRecordSize).live())
        numbers.push_back(first + i);
    }
    return platform::FileResult();
  });
}

platform::FileResult JamBase::countLive(uint32_t first, uint32_t end, uint32_t& count) {
  count = 0;
  return eachIndexBlock(first, end, [&](uint32_t, const uint8_t* records, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
      if (decodeJamIndexRecord(records + size_t(i) * kJamIndexRecordSize).live()) ++count;
    }
    return platform::FileResult();
  });
}

// Calls each for the live slots from first to end - 1. A damaged message is passed on with its
// status and does not stop the scan, one marked deleted in its header is left out, and a read
// error ends the scan. What the callback gets points into buffers that the next message reuses, so
// it must copy what it wants to keep.
platform::FileResult JamBase::scanHeaders(uint32_t first, uint32_t end,
                                          const std::function<void(const ScannedHeader&)>& each) {
  uint64_t jhrSize = 0;
  if (platform::FileResult code = jhr_.size(&jhrSize); !code.ok()) return code;
  // A window over the .JHR, moved forward as the headers come; a header
  // with subfields larger than the window is read on its own.
  constexpr size_t kWindow = 256 * 1024;
  std::vector<uint8_t> window(kWindow), large;
  uint64_t windowAt = 0, windowLength = 0;
  // The caller must have checked that offset + n lies within jhrSize, or the window length would
  // wrap. The pointer set is good until the next call. A 76-byte header at 262100 ends at 262176,
  // past a first window of 262144 bytes, so the window is read anew from 262100 on.
  const auto bytesAt = [&](uint64_t offset, size_t n, const uint8_t*& p) -> platform::FileResult {
    if (offset >= windowAt && offset + n <= windowAt + windowLength) {
      p = window.data() + (offset - windowAt);
      return {};
    }
    if (n > kWindow) {
      large.resize(n);
      p = large.data();
      return readAt(jhr_, offset, large.data(), n);
    }
    windowAt = offset;
    windowLength = std::min<uint64_t>(kWindow, jhrSize - offset);
    p = window.data();
    return readAt(jhr_, offset, window.data(), size_t(windowLength));
  };
  JamMessageHeader header;
  return eachIndexBlock(first, end, [&](uint32_t number, const uint8_t* records, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
      const JamIndexRecord index = decodeJamIndexRecord(records + size_t(i) * kJamIndexRecordSize);
      if (!index.live()) continue;
      ScannedHeader scanned;
      scanned.number = number + i;
      const uint64_t offset = index.headerOffset;
      const uint8_t* p = nullptr;
      // The arithmetic is done in 64 bits, so an offset near the 32-bit limit cannot wrap and pass
      // the test. An offset inside the base header cannot belong to a message.
      if (offset < kJamBaseHeaderSize || offset + kJamMessageHeaderSize > jhrSize) {
        scanned.status = kJamDamaged;
      } else if (platform::FileResult code = bytesAt(offset, kJamMessageHeaderSize, p); !code.ok()) {
        return code;
      } else if (!decodeJamMessageHeader(p, header)) {
        scanned.status = kJamDamaged;
      } else if (header.attribute & kJamDeleted) {
        continue;
      } else if (header.subfieldLen > kMaxJamSubfields ||
                 offset + kJamMessageHeaderSize + header.subfieldLen > jhrSize) {
        // The length comes from the file and is tested before it sizes a read: a damaged value
        // could otherwise ask for gigabytes. The second bytesAt starts at the header again, as the
        // window may have to move to take in the subfields as well.
        scanned.status = kJamDamaged;
      } else if (platform::FileResult code = bytesAt(offset, kJamMessageHeaderSize + header.subfieldLen, p);
                 !code.ok()) {
        return code;
      } else {
        scanned.header = &header;
        scanned.subfields =
            std::string_view(reinterpret_cast<const char*>(p) + kJamMessageHeaderSize, header.subfieldLen);
      }
      each(scanned);
    }
    return platform::FileResult();
  });
}

// Finds the slot and fixed header of a number for the methods that read or change one message.
// kFileNotFound means outside the base, a dead slot or a header marked deleted; kJamDamaged means
// that the index or header does not fit the .JHR. After a failure at may be partly filled.
platform::FileResult JamBase::locate(uint32_t number, Located& at) {
  uint32_t count = 0;
  if (platform::FileResult code = indexRecords(count); !code.ok()) return code;
  // The first test keeps the subtraction from wrapping for numbers below BaseMsgNum. With
  // BaseMsgNum 100 and 3 records, 102 passes and 103 does not.
  if (number < header_.baseMsgNum || number - header_.baseMsgNum >= count) return platform::kFileNotFound;
  uint8_t record[kJamIndexRecordSize];
  if (platform::FileResult code =
          readAt(jdx_, uint64_t(number - header_.baseMsgNum) * kJamIndexRecordSize, record, sizeof record);
      !code.ok())
    return code;
  at.index = decodeJamIndexRecord(record);
  if (!at.index.live()) return platform::kFileNotFound;
  uint64_t jhrSize = 0;
  if (platform::FileResult code = jhr_.size(&jhrSize); !code.ok()) return code;
  const uint64_t offset = at.index.headerOffset;
  if (offset < kJamBaseHeaderSize || offset + kJamMessageHeaderSize > jhrSize) return kJamDamaged;
  uint8_t bytes[kJamMessageHeaderSize];
  if (platform::FileResult code = readAt(jhr_, offset, bytes, sizeof bytes); !code.ok()) return code;
  if (!decodeJamMessageHeader(bytes, at.header)) return kJamDamaged;
  if (at.header.attribute & kJamDeleted) return platform::kFileNotFound;
  if (at.header.subfieldLen > kMaxJamSubfields ||
      offset + kJamMessageHeaderSize + at.header.subfieldLen > jhrSize) {
    return kJamDamaged;
  }
  return {};
}

// Fills msg step by step, so after a failure it can hold the new header beside older parts. With
// Text::kSkip the .JDT is not touched, and a message whose text is damaged or too big can still be
// read that way.
platform::FileResult JamBase::readMessage(uint32_t number, JamMessage& msg, Text withText) {
  Located at;
  if (platform::FileResult code = locate(number, at); !code.ok()) return code;
  msg.header = at.header;
  std::string subfields(at.header.subfieldLen, '\0');
  if (platform::FileResult code = readAt(jhr_, uint64_t(at.index.headerOffset) + kJamMessageHeaderSize,
                                         subfields.data(), subfields.size());
      !code.ok()) {
    return code;
  }
  if (!decodeJamSubfields(subfields, msg.subfields)) return kJamDamaged;
  msg.text.clear();
  if (withText == Text::kSkip) return {};
  uint64_t jdtSize = 0;
  if (platform::FileResult code = jdt_.size(&jdtSize); !code.ok()) return code;
  // Both tests come before the allocation, so a damaged length costs no memory. A text that lies
  // within the file but is over the limit gets its own error, apart from damage.
  if (uint64_t(at.header.offset) + at.header.txtLen > jdtSize) return kJamDamaged;
  if (at.header.txtLen > kMaxJamText) return platform::FileResult::fromCode(kMessageTooBig);
  msg.text.assign(at.header.txtLen, '\0');
  return readAt(jdt_, at.header.offset, msg.text.data(), msg.text.size());
}

// Writes the fixed 76 bytes alone. The subfields behind them stay as they are, so subfieldLen must
// not be changed on this path.
platform::FileResult JamBase::writeHeaderAt(uint32_t offset, const JamMessageHeader& h) {
  uint8_t bytes[kJamMessageHeaderSize];
  encodeJamMessageHeader(h, bytes);
  return jhr_.writeAt(offset, bytes, sizeof bytes);
}

platform::FileResult JamBase::writeBaseHeader() {
  uint8_t bytes[kJamBaseHeaderSize];
  encodeJamBaseHeader(header_, bytes);
  return jhr_.writeAt(0, bytes, sizeof bytes);
}

// The start of every change. The lock object belongs to the caller, so that it lives on through
// the caller's writes. The base header is read after the lock is held: another program may have
// changed it since, and writing back an older header_ would undo that program's counters.
platform::FileResult JamBase::beginChange(platform::FileLock& lock, uint32_t waitMs, platform::Clock& clock) {
  if (!writable_ || !jhr_.isOpen()) return platform::kFileNotOpenForOutput;
  if (platform::FileResult code = lock.acquire(*disk_, jhrPath_, platform::FileLock::Mode::kFirstByte,
                                               platform::FileLock::Missing::kFail, waitMs, clock);
      !code.ok()) {
    return code;
  }
  return readBaseHeader();
}

platform::FileResult JamBase::markReceived(uint32_t number, uint32_t now, uint32_t waitMs,
                                           platform::Clock& clock) {
  platform::FileLock lock;
  if (platform::FileResult code = beginChange(lock, waitMs, clock); !code.ok()) return code;
  Located at;
  if (platform::FileResult code = locate(number, at); !code.ok()) return code;
  at.header.attribute |= kJamRead;
  at.header.dateReceived = now;
  ++at.header.timesRead;
  ++header_.modCounter;
  platform::FileResult code = writeHeaderAt(at.index.headerOffset, at.header);
  // The arguments are evaluated before firstFailure runs, so the base header is written and the
  // file synced even when the write before failed. The same holds for the chains in deleteMessage
  // and appendMessage.
  code = platform::firstFailure(code, writeBaseHeader());
  return platform::firstFailure(code, jhr_.sync());
}

// Marks the header and empties the index slot, but removes no bytes: the slot stays, so later
// numbers do not move, and header, subfields and text remain in their files. A second delete of
// the same number gets kFileNotFound from locate.
platform::FileResult JamBase::deleteMessage(uint32_t number, uint32_t waitMs, platform::Clock& clock) {
  platform::FileLock lock;
  if (platform::FileResult code = beginChange(lock, waitMs, clock); !code.ok()) return code;
  Located at;
  if (platform::FileResult code = locate(number, at); !code.ok()) return code;
  at.header.attribute |= kJamDeleted;
  uint8_t record[kJamIndexRecordSize];
  encodeJamIndexRecord(JamIndexRecord{}, record);
  // The count in the file may already be 0 though a live message was found; taking 1 from it would
  // wrap to 4294967295.
  if (header_.activeMsgs > 0) --header_.activeMsgs;
  ++header_.modCounter;
  platform::FileResult code = writeHeaderAt(at.index.headerOffset, at.header);
  code = platform::firstFailure(
      code, jdx_.writeAt(uint64_t(number - header_.baseMsgNum) * kJamIndexRecordSize, record, sizeof record));
  code = platform::firstFailure(code, writeBaseHeader());
  code = platform::firstFailure(code, jdx_.sync());
  return platform::firstFailure(code, jhr_.sync());
}

// An original holds its first answer in reply1st, and further ones hang on by replyNext, 0 ending
// the chain. If 5 has the answers 8 and 9, then 5 points to 8 and 8 to 9; a new answer 12 goes
// into replyNext of 9. The caller must hold the lock and sync the .JHR afterwards, as this does
// neither.
platform::FileResult JamBase::linkAnswer(uint32_t original, uint32_t answer) {
  Located at;
  if (platform::FileResult code = locate(original, at); !code.ok())
    return noLink(code) ? platform::FileResult() : code;
  if (at.header.reply1st == 0) {
    at.header.reply1st = answer;
    return writeHeaderAt(at.index.headerOffset, at.header);
  }
  // Follow the chain of answers; one that cannot be read, or a chain longer
  // than the base (a loop), ends the search without a link.
  uint32_t count = 0;
  if (platform::FileResult code = indexRecords(count); !code.ok()) return code;
  uint32_t next = at.header.reply1st;
  for (uint32_t steps = 0; steps <= count; ++steps) {
    // An answer already in the chain is done. Without this test it could be reached as the last
    // link and be made to point at itself.
    if (next == answer) return {};
    if (platform::FileResult code = locate(next, at); !code.ok())
      return noLink(code) ? platform::FileResult() : code;
    if (at.header.replyNext == 0) {
      at.header.replyNext = answer;
      return writeHeaderAt(at.index.headerOffset, at.header);
    }
    next = at.header.replyNext;
  }
  return {};
}

// Adds msg at the end of the three files and fills in its header: lengths, offsets, checksums,
// links and number are set here, whatever the caller had put there. The other fields, such as
// dates and attributes, are written as given.
platform::FileResult JamBase::appendMessage(JamMessage& msg, uint32_t replyTo, uint32_t waitMs,
                                            platform::Clock& clock) {
  platform::FileLock lock;
  if (platform::FileResult code = beginChange(lock, waitMs, clock); !code.ok()) return code;
  uint64_t jhrSize = 0, jdtSize = 0;
  uint32_t count = 0;
  if (platform::FileResult code = platform::firstFailure(jhr_.size(&jhrSize), jdt_.size(&jdtSize));
      !code.ok())
    return code;
  if (platform::FileResult code = indexRecords(count); !code.ok()) return code;
  if (jhrSize < kJamBaseHeaderSize) return kJamDamaged;

  JamMessageHeader& h = msg.header;
  const std::string subfields = encodeJamSubfields(msg.subfields);
  const std::string* msgId = findJamSubfield(msg, kJamMsgId);
  const std::string* replyId = findJamSubfield(msg, kJamReplyId);
  const std::string* to = findJamSubfield(msg, kJamReceiverName);
  h.revision = kJamRevision;
  h.subfieldLen = uint32_t(subfields.size());
  h.msgIdCrc = jamNameCrc(msgId != nullptr ? *msgId : "");
  h.replyCrc = jamNameCrc(replyId != nullptr ? *replyId : "");
  h.replyTo = replyTo;
  h.reply1st = 0;
  h.replyNext = 0;
  h.offset = uint32_t(jdtSize);
  h.txtLen = uint32_t(msg.text.size());
  // The number follows from the slot the record will take: with BaseMsgNum 1 and 3 records it is
  // 4. Dead slots count, so the number of a deleted message is not given out again.
  h.messageNumber = header_.baseMsgNum + count;
  // Offsets and numbers have 32 bits in the files, so the sums are made in 64 bits and tested
  // before the first write. On kJamFull the files are unchanged, though msg.header has been filled
  // in.
  if (uint64_t(header_.baseMsgNum) + count > UINT32_MAX || jdtSize + msg.text.size() > UINT32_MAX ||
      jhrSize + kJamMessageHeaderSize + subfields.size() > UINT32_MAX ||
      subfields.size() > kMaxJamSubfields) {
    return kJamFull;
  }

  // The text, durable before anything points at it.
  if (platform::FileResult code = jdt_.writeAt(jdtSize, msg.text.data(), msg.text.size()); !code.ok())
    return code;
  if (platform::FileResult code = jdt_.sync(); !code.ok()) return code;
  std::string header(kJamMessageHeaderSize, '\0');
  encodeJamMessageHeader(h, reinterpret_cast<uint8_t*>(header.data()));
  header += subfields;
  if (platform::FileResult code = jhr_.writeAt(jhrSize, header.data(), header.size()); !code.ok())
    return code;
  // The header must be durable before the index names it. A run cut off here leaves bytes at the
  // end of .JDT and .JHR that no slot points at, and the next append goes behind them.
  if (platform::FileResult code = jhr_.sync(); !code.ok()) return code;
  uint8_t record[kJamIndexRecordSize];
  encodeJamIndexRecord({jamNameCrc(to != nullptr ? *to : ""), uint32_t(jhrSize)}, record);
  // The place comes from count and not from the file's size, so an incomplete record at the end is
  // overwritten: with 27 bytes the new record goes to offset 24 and stays aligned.
  if (platform::FileResult code = jdx_.writeAt(uint64_t(count) * kJamIndexRecordSize, record, sizeof record);
      !code.ok())
    return code;
  if (platform::FileResult code = jdx_.sync(); !code.ok()) return code;

  // The message itself is in place by now. A failed link is therefore kept in code while the
  // counters are still written, and an error returned from here on does not mean that the message
  // is absent. Linking comes after the index write, so an original does not point at a number
  // without a slot.
  platform::FileResult code = replyTo != 0 ? linkAnswer(replyTo, h.messageNumber) : platform::FileResult();
  ++header_.activeMsgs;
  ++header_.modCounter;
  code = platform::firstFailure(code, writeBaseHeader());
  return platform::firstFailure(code, jhr_.sync());
}
