/*
 * Gives *.MSG folders and JAM message bases one interface, so that callers can find, read, mark,
 * delete, save and link messages without knowing how an area is stored. A textual reference
 * carries a message between calls: a file path in a folder, or the base path, a colon and the
 * number in a JAM base, and its form picks the implementation. Folder calls go straight to the
 * message file functions. JAM calls convert between subfields and the lines of a MessageRecord,
 * reading through one JamBase opened on first use and changing through a fresh one each time. A
 * reply is saved first and linked to the message it answers afterwards.
 */
#include "common/messagebase.h"

#include <cctype>
#include <optional>
#include <utility>
#include <vector>

#include "common/log.h"
#include "common/number.h"
#include "common/words.h"
#include "platform/dosfile.h"

namespace {

constexpr size_t kNumberTextLimit = 6;
// The prefix with its blank tells a JAM mark from a message path, as both can stand in an area
// record's nextMessagePath.
constexpr std::string_view kJamMarkPrefix = "JAM ";

// A decimal number of 1 to 10 digits below 2^32; none for any other text.
std::optional<uint32_t> decimal32(std::string_view digits) {
  // UINT32_MAX, 4294967295, has 10 digits, so longer text is refused before any conversion, even
  // when its extra digits are leading zeros.
  if (digits.empty() || digits.size() > 10) return std::nullopt;
  if (digits.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  // The cap lies one past the largest value accepted, so that a number too large can still be told
  // from UINT32_MAX: 4294967295 passes and 4294967296 is refused.
  const std::optional<uint64_t> value = cappedDecimal(digits, uint64_t(UINT32_MAX) + 1);
  if (!value || *value > UINT32_MAX) return std::nullopt;
  return uint32_t(*value);
}

// A field of a subfield as a NUL-terminated field of a message file reads:
// up to its first NUL, cut to limit.
std::string subfieldText(const JamMessage& jam, uint16_t id, size_t limit) {
  const std::string* data = findJamSubfield(jam, id);
  if (data == nullptr) return {};
  // Without a NUL, find gives npos and the minimum is limit; substr then stops at the end of
  // shorter data by itself.
  return data->substr(0, std::min(data->find('\0'), limit));
}

// The net and node of a FidoNet address "zone:net/node.point" (zone and
// point optional); false when it is none.
bool netAndNode(std::string_view address, uint16_t& net, uint16_t& node) {
  if (const size_t colon = address.find(':'); colon != std::string_view::npos)
    address.remove_prefix(colon + 1);
  // The point and a domain fall away here: 2:5020/1042.7@fidonet, its zone already removed, leaves
  // 5020/1042, which gives net 5020 and node 1042.
  if (const size_t at = address.find_first_of(".@"); at != std::string_view::npos)
    address = address.substr(0, at);
  const size_t slash = address.find('/');
  if (slash == std::string_view::npos) return false;
  const std::optional<uint64_t> n = cappedDecimal(address.substr(0, slash), 65536);
  const std::optional<uint64_t> f = cappedDecimal(address.substr(slash + 1), 65536);
  if (!n || !f || *n > 65535 || *f > 65535) return false;
  // Both numbers are set only after both have passed the range check, so an address that is
  // refused leaves the caller's net and node as they were.
  net = uint16_t(*n);
  node = uint16_t(*f);
  return true;
}

// The kludge lines of a JAM message as a message file holds them, in the
// order of its subfields.
std::vector<std::string> kludgeLines(const JamMessage& jam) {
  std::vector<std::string> lines;
  for (const JamSubfield& field : jam.subfields) {
    switch (field.loId) {
      case kJamMsgId:
        lines.push_back("\x01MSGID: " + field.data);
        break;
      case kJamReplyId:
        lines.push_back("\x01REPLY: " + field.data);
        break;
      case kJamPid:
        lines.push_back("\x01PID: " + field.data);
        break;
      // This subfield holds a whole kludge line less its ^A, whereas the three above hold only the
      // value and get their tag back here. A PID line that jamMessageOf stored under this id
      // therefore still reads back as the same line.
      case kJamFtsKludge:
        lines.push_back("\x01" + field.data);
        break;
      default:
        break;
    }
  }
  return lines;
}

// The lines that follow a JAM message's text: SEEN-BY and PATH.
std::vector<std::string> trailerLines(const JamMessage& jam) {
  std::vector<std::string> lines;
  for (const JamSubfield& field : jam.subfields) {
    if (field.loId == kJamSeenBy) lines.push_back("SEEN-BY: " + field.data);
    if (field.loId == kJamPath) lines.push_back("\x01PATH: " + field.data);
  }
  return lines;
}

std::string joinedLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    text += line;
    // The last line gets its CR too, so message text can be appended directly; no lines give an
    // empty string.
    text += '\r';
  }
  return text;
}

// The value of the first line "^A<name>:" of lines, blanks around it left
// out (findKludge's rule).
std::string kludgeValue(const std::vector<std::string>& lines, std::string_view name) {
  // The colon belongs to the prefix, so that asking for MSG does not match a MSGID line. The
  // comparison is case-sensitive.
  const std::string prefix = "\x01" + std::string(name) + ":";
  for (const std::string& line : lines) {
    if (line.compare(0, prefix.size(), prefix) != 0) continue;
    const size_t first = line.find_first_not_of(' ', prefix.size());
    // The first line with the name decides: if it holds nothing but blanks after the colon, the
    // value is empty and later lines are not tried.
    if (first == std::string::npos) return {};
    return line.substr(first, line.find_last_not_of(' ') - first + 1);
  }
  return {};
}

// The clock fields of a packed DOS date-time stamp.
platform::DateTimeFields unpackDosDateTime(uint32_t stamp) {
  // The date is in the high 16 bits, the time in the low ones, and seconds are stored halved.
  // 0x148448A3 splits into 0x1484, which is 4 April 1990, and 0x48A3, which is 9:05:06.
  const uint32_t date = stamp >> 16, time = stamp & 0xFFFF;
  return {uint16_t(1980 + (date >> 9)), uint16_t((date >> 5) & 0x0F), uint16_t(date & 0x1F),
          uint16_t(time >> 11),         uint16_t((time >> 5) & 0x3F), uint16_t((time & 0x1F) * 2)};
}

// A JAM date as a packed DOS stamp: 0 before 1980, which DOS cannot hold.
uint32_t dosStampOf(uint32_t jamDateValue) {
  const platform::DateTimeFields t = jamDateFields(jamDateValue);
  // The year has seven bits counted from 1980, so 2107 is the last one that fits.
  return t.year < 1980 || t.year > 2107 ? 0 : packDosDateTime(t);
}

uint32_t jamDateOf(uint32_t dosStamp) {
  const platform::DateTimeFields t = unpackDosDateTime(dosStamp);
  // A stamp of 0 unpacks to month 0 and day 0 and so stays "no date" as 0 in JAM form. The four
  // month bits can also hold 13 to 15, which are refused here.
  if (t.month < 1 || t.month > 12 || t.day < 1) return 0;
  return jamDate(t);
}

// The number of a *.MSG reference, as the saving takes it: the file name's
// digits (at most 6) in 16 bits.
uint16_t fileNumberOf(std::string_view path) {
  int32_t value = 0;
  // Six digits keep the value within int32_t; the cast below then keeps its low 16 bits, so
  // 65537.MSG gives 1.
  convertNumber(messageNumberText(path).substr(0, kNumberTextLimit), &value);
  return uint16_t(value);
}

// A message whose file n.MSG is missing may be there with leading zeros
// (007.msg for 7), as quilcomp indexed it: ref becomes that name (cut as
// any reference is), so that the reader opens the same file.
bool withLeadingZeros(platform::DosDisk& disk, const std::string& folder, int16_t number, std::string& ref) {
  std::vector<platform::DirEntry> entries;
  // A negative number or a folder that cannot be listed leaves ref untouched, so the caller's "not
  // found" stands with the plain n.MSG name.
  if (number < 0 || !platform::findFiles(disk, folder + "\\*.msg", platform::kAttrAnyFile, entries).ok())
    return false;
  // Another letter case of n.MSG was open to the path already.
  const platform::DirEntry* file = messageFileOf(entries, number);
  if (file == nullptr || upperCase(file->name) == std::to_string(number) + ".MSG") return false;
  ref = (folder + "\\" + file->name).substr(0, kFoundPathLimit);
  return true;
}

// The next free message file of folder; never 1 with afterHighWater.
MessagePath nextFileOf(platform::DosDisk& disk, const std::string& folder, bool afterHighWater) {
  return afterHighWater ? nextMessageFileAfterHighWater(disk, folder) : nextMessageFile(disk, folder);
}

// A *.MSG folder: each call is msgfile.h's on the reference's path.
class MsgFolder final : public MessageBase {
 public:
  MsgFolder(platform::DosDisk& disk, std::string folder) : disk_(disk), folder_(std::move(folder)) {}

  std::string reference(int32_t number) const override { return messagePathOf(folder_, number); }

  // Reads the header of n.MSG and scans the folder for a zero-padded name only when that file is
  // missing; any other error is returned at once. ref always comes back set, to the name that was
  // tried last.
  platform::FileResult findMessage(int32_t number, std::string& ref, MessageRecord& msg) override {
    ref = foundMessagePath(folder_, int16_t(number));
    platform::FileResult code = ::readHeader(disk_, ref, msg);
    if (code == platform::kFileNotFound && withLeadingZeros(disk_, folder_, int16_t(number), ref))
      code = ::readHeader(disk_, ref, msg);
    return code;
  }

  platform::FileResult readHeader(std::string_view ref, MessageRecord& msg) override {
    return ::readHeader(disk_, ref, msg);
  }
  platform::FileResult readMessage(std::string_view ref, MessageRecord& msg) override {
    return ::readMessage(disk_, ref, msg);
  }
  Charset charsetOf(std::string_view ref) override { return messageFileCharset(disk_, ref); }
  std::string kludge(std::string_view ref, std::string_view name) override {
    return findKludge(disk_, ref, name);
  }

  // Builds on the folder part of ref, not on folder_, and keeps its final separator: C:7.MSG with
  // number 12 gives C:12.MSG, and a bare file name gives a bare file name.
  std::string linkedReference(std::string_view ref, uint32_t number) const override {
    const size_t slash = ref.find_last_of("\\/:");
    const std::string_view folder =
        slash == std::string_view::npos ? std::string_view() : ref.substr(0, slash + 1);
    return std::string(folder) + std::to_string(number) + ".MSG";
  }

  platform::FileResult markReceived(std::string_view ref, platform::Clock& clock) override {
    // The header as it is on disk now: another node may have linked a
    // reply to this message since it was shown.
    MessageRecord header;
    return updateHeader(
        disk_, ref, header, [](MessageRecord& m) { m.attribute |= kMsgReceived; }, clock);
  }

  platform::FileResult deleteMessage(std::string_view ref, platform::Clock&) override {
    return disk_.eraseFile(ref);
  }

  SavedMessage nextReference(bool afterHighWater) override {
    MessagePath next = nextFileOf(disk_, folder_, afterHighWater);
    return {std::move(next.path), next.error};
  }

  // A message that answers none goes to how.target. A reply goes into the folder of the message it
  // answers, under the next free number there. The reference returned is the path that
  // writeNewMessage reports, and linkReply takes the reply's number from it.
  SavedMessage saveMessage(const MessageRecord& msg, const NewMessage& how, platform::Clock&) override {
    if (how.answered.empty()) {
      const MessagePath written = writeNewMessage(disk_, how.target, msg);
      return {written.path, written.error};
    }
    const MessagePath written =
        writeNewMessage(disk_, nextFileOf(disk_, replyFolder(how.answered), how.afterHighWater).path, msg);
    return {written.path, written.error};
  }

  platform::FileResult linkReply(std::string_view answered, const SavedMessage& saved, MessageRecord& msg,
                                 platform::Clock& clock) override {
    // A reply saved as C:\MAIL\12.MSG puts 12 into nextReply of the message answered, so
    // saveMessage must have succeeded before this is called.
    const uint16_t replyNumber = fileNumberOf(saved.reference);
    return updateHeader(
        disk_, answered, msg, [replyNumber](MessageRecord& m) { m.nextReply = replyNumber; }, clock);
  }

 private:
  platform::DosDisk& disk_;
  std::string folder_;
};

// A JAM base: read through one JamBase opened for reading at the first
// read; each change opens the base for writing and takes its lock.
class JamArea final : public MessageBase {
 public:
  JamArea(platform::DosDisk& disk, std::string basePath) : disk_(disk), base_(std::move(basePath)) {}

  std::string reference(int32_t number) const override { return jamReference(base_, uint32_t(number)); }

  platform::FileResult findMessage(int32_t number, std::string& ref, MessageRecord& msg) override {
    ref = reference(number);
    // Cut to the found list's field, a reference could name another number
    // (C:\MAIL\LINUX:1 of C:\MAIL\LINUX:12): it names none.
    const bool whole = ref.size() <= kFoundPathLimit;
    // ref is set, cut if need be, even when the call then fails.
    ref.resize(std::min(ref.size(), kFoundPathLimit));
    if (number < 1 || !whole) return platform::kFileNotFound;
    return readNumber(uint32_t(number), msg, false);
  }

  platform::FileResult readHeader(std::string_view ref, MessageRecord& msg) override {
    uint32_t number = 0;
    if (!numberOf(ref, number)) return platform::kFileNotFound;
    return readNumber(number, msg, false);
  }

  platform::FileResult readMessage(std::string_view ref, MessageRecord& msg) override {
    uint32_t number = 0;
    if (!numberOf(ref, number)) return platform::kFileNotFound;
    return readNumber(number, msg, true);
  }

  // A message that cannot be read counts as CP437.
  Charset charsetOf(std::string_view ref) override {
    JamMessage jam;
    return readJam(ref, jam).ok() ? jamMessageCharset(jam) : kCp437Charset;
  }

  std::string kludge(std::string_view ref, std::string_view name) override {
    JamMessage jam;
    return readJam(ref, jam).ok() ? kludgeValue(kludgeLines(jam), name) : std::string();
  }

  std::string linkedReference(std::string_view, uint32_t number) const override {
    return jamReference(base_, number);
  }

  platform::FileResult markReceived(std::string_view ref, platform::Clock& clock) override {
    uint32_t number = 0;
    if (!numberOf(ref, number)) return platform::kFileNotFound;
    // The change goes through a JamBase of its own, as reading_ is open for reading only. The
    // number is checked first, so a reference of another base opens nothing.
    JamBase base;
    platform::FileResult code = base.open(disk_, base_, platform::DosFile::Access::kReadWrite);
    if (code.ok())
      code = base.markReceived(number, jamDate(clock.localTime()), JamBase::kLockWaitMs, clock);
    return code;
  }

  platform::FileResult deleteMessage(std::string_view ref, platform::Clock& clock) override {
    uint32_t number = 0;
    if (!numberOf(ref, number)) return platform::kFileNotFound;
    JamBase base;
    platform::FileResult code = base.open(disk_, base_, platform::DosFile::Access::kReadWrite);
    if (code.ok()) code = base.deleteMessage(number, JamBase::kLockWaitMs, clock);
    return code;
  }

  // Forecasts the number after the last index record: a base that starts at 1 and has 12 records
  // gives 13. Nothing is reserved, so another node may take that number first; saveMessage reports
  // the one really given. On an error the reference is the bare base path, without a number. The
  // high-water choice plays no part in a JAM base.
  SavedMessage nextReference(bool) override {
    JamBase base;
    SavedMessage next{base_, base.open(disk_, base_, platform::DosFile::Access::kRead)};
    uint32_t count = 0;
    if (next.error.ok()) next.error = base.indexRecords(count);
    if (next.error.ok()) next.reference = jamReference(base_, base.baseHeader().baseMsgNum + count);
    return next;
  }

  SavedMessage saveMessage(const MessageRecord& msg, const NewMessage& how, platform::Clock& clock) override {
    SavedMessage saved{base_, {}};
    JamMessage jam;
    // The message is converted before the base is opened for writing, so one that cannot be
    // converted leaves the base alone.
    if (!(saved.error = jamMessageOf(msg, jam)).ok()) return saved;
    uint32_t answered = 0;
    JamMessage original;
    // The original is needed for its type and its origin address. If it cannot be read, the reply
    // is still saved, outside an echo area as netmail without a destination address.
    const bool hasOriginal = numberOf(how.answered, answered) && readJam(how.answered, original).ok();
    // An echo area's message is echomail; a reply elsewhere answers in kind
    // (netmail unless the message answered is a local one), and a message
    // that answers none is a local one.
    uint32_t type = kJamTypeNet;
    if (how.echo) {
      type = kJamTypeEcho;
    } else if (how.answered.empty() || (hasOriginal && (original.header.attribute & kJamTypeLocal) != 0)) {
      type = kJamTypeLocal;
    }
    // Added to the local and private bits that jamMessageOf has set, which must stay.
    jam.header.attribute |= type;
    jam.header.dateWritten = jamDate(how.written);
    if (!how.originAddress.empty())
      jam.subfields.insert(jam.subfields.begin(), {kJamOriginAddress, 0, std::string(how.originAddress)});
    // Netmail goes back to where the original came from, so the original's origin address becomes
    // the destination. It is placed right behind the origin address inserted above, or first when
    // there is none, and so ahead of the names and subject.
    if (type == kJamTypeNet && hasOriginal) {
      if (const std::string* from = findJamSubfield(original, kJamOriginAddress))
        jam.subfields.insert(jam.subfields.begin() + (how.originAddress.empty() ? 0 : 1),
                             {kJamDestAddress, 0, *from});
    }
    JamBase base;
    saved.error = base.open(disk_, base_, platform::DosFile::Access::kReadWrite);
    if (saved.error.ok()) saved.error = base.appendMessage(jam, answered, JamBase::kLockWaitMs, clock);
    // The number is known only once the message has been appended; until then the reference stays
    // the bare base path.
    if (saved.error.ok()) saved.reference = jamReference(base_, jam.header.messageNumber);
    return saved;
  }

  platform::FileResult linkReply(std::string_view answered, const SavedMessage&, MessageRecord& msg,
                                 platform::Clock&) override {
    // The links were made with the message; only the header comes back.
    (void)readHeader(answered, msg);  // a header that does not read brings nothing back: no loss
    return {};
  }

 private:
  // The number of a reference of this base.
  bool numberOf(std::string_view ref, uint32_t& number) const {
    // The base path must match letter for letter, case included, for the reference to count as one
    // of this base.
    std::string base;
    return isJamReference(ref, &base, &number) && base == base_;
  }

  platform::FileResult openForReading() {
    // The result of the first open is kept, a failure too: later reads through this object return
    // the same error without trying again.
    if (!opened_) {
      openError_ = reading_.open(disk_, base_, platform::DosFile::Access::kRead);
      opened_ = true;
    }
    return openError_;
  }

  // Leaves the message text unread, which is enough for the charset, the kludge lines and the
  // original of a reply, as all of these come from header and subfields.
  platform::FileResult readJam(std::string_view ref, JamMessage& jam) {
    uint32_t number = 0;
    if (!numberOf(ref, number)) return platform::kFileNotFound;
    if (platform::FileResult code = openForReading(); !code.ok()) return code;
    return reading_.readMessage(number, jam, JamBase::Text::kSkip);
  }

  platform::FileResult readNumber(uint32_t number, MessageRecord& msg, bool withText) {
    if (platform::FileResult code = openForReading(); !code.ok()) return code;
    JamMessage jam;
    platform::FileResult code =
        reading_.readMessage(number, jam, withText ? JamBase::Text::kRead : JamBase::Text::kSkip);
    if (!code.ok()) {
      // Otherwise msg would still count the lines of a message read into it earlier.
      if (withText) msg.lineCount = 0;
      return code;
    }
    return jamMessageRecord(jam, msg, withText);
  }

  platform::DosDisk& disk_;
  std::string base_;
  JamBase reading_;
  bool opened_ = false;
  platform::FileResult openError_;
};

}  // namespace

std::string messagePathOf(std::string_view folder, int32_t number) {
  return std::string(folder) + "\\" + std::to_string(number) + ".MSG";
}

std::string foundMessagePath(std::string_view folder, int16_t number) {
  std::string path = messagePathOf(folder, number);
  if (path.size() > kFoundPathLimit) path.resize(kFoundPathLimit);
  return path;
}

std::string replyFolder(std::string_view path) {
  std::string folder;
  if (path.size() >= 2 && path[1] == ':') {
    folder += char(std::toupper(uint8_t(path[0])));
    folder += ':';
    path.remove_prefix(2);
  }
  size_t cut = path.find_last_of("\\/");
  if (cut == std::string_view::npos) return folder;
  folder += path.substr(0, cut == 0 ? 1 : cut);
  return folder;
}

// The JAM form is tested first and gives its full 32-bit number; any other reference is read as a
// message file's path and gives 16 bits.
uint32_t referenceNumber(std::string_view ref) {
  uint32_t number = 0;
  return isJamReference(ref, nullptr, &number) ? number : fileNumberOf(ref);
}

bool isJamReference(std::string_view ref, std::string* basePath, uint32_t* number) {
  // The last colon counts, since a base path usually has a drive colon as well. One at position 1
  // is the drive's own, so C:7 is no JAM reference, while C:\MAIL\LINUX:12 names message 12 of
  // C:\MAIL\LINUX. The outputs, either of which may be nullptr, are set only on success.
  const size_t colon = ref.rfind(':');
  if (colon == std::string_view::npos || colon < 2) return false;
  const std::optional<uint32_t> value = decimal32(ref.substr(colon + 1));
  if (!value) return false;
  if (basePath != nullptr) basePath->assign(ref.substr(0, colon));
  if (number != nullptr) *number = *value;
  return true;
}

std::string jamReference(std::string_view basePath, uint32_t number) {
  return std::string(basePath) + ":" + std::to_string(number);
}

// The object returned keeps a reference to disk, which must outlive it.
std::unique_ptr<MessageBase> openMessageBase(platform::DosDisk& disk, std::string_view areaPath, bool jam) {
  if (jam) return std::make_unique<JamArea>(disk, std::string(areaPath));
  return std::make_unique<MsgFolder>(disk, std::string(areaPath));
}

std::unique_ptr<MessageBase> messageBaseOf(platform::DosDisk& disk, std::string_view ref) {
  std::string base;
  if (isJamReference(ref, &base)) return std::make_unique<JamArea>(disk, std::move(base));
  return std::make_unique<MsgFolder>(disk, replyFolder(ref));
}

// A next of 13 and a modCounter of 4 give "JAM 13 4", the text that decodeJamMark takes apart
// again.
std::string encodeJamMark(const JamMark& mark) {
  return std::string(kJamMarkPrefix) + std::to_string(mark.next) + " " + std::to_string(mark.modCounter);
}

// Accepts nothing but the prefix and two numbers with one blank between them: "JAM 13" and "JAM 13
// 4 " are both refused. mark changes only on success.
bool decodeJamMark(std::string_view text, JamMark& mark) {
  if (text.substr(0, kJamMarkPrefix.size()) != kJamMarkPrefix) return false;
  text.remove_prefix(kJamMarkPrefix.size());
  const size_t blank = text.find(' ');
  if (blank == std::string_view::npos) return false;
  const std::optional<uint32_t> next = decimal32(text.substr(0, blank));
  const std::optional<uint32_t> counter = decimal32(text.substr(blank + 1));
  if (!next || !counter) return false;
  mark = {*next, *counter};
  return true;
}

bool isJamArea(const AreaTableRecord& area) {
  JamMark mark;
  return decodeJamMark(area.nextMessagePath, mark);
}

// Judged by the kludge lines alone, so it also works for a message read without its text.
Charset jamMessageCharset(const JamMessage& jam) { return charsetOfText(joinedLines(kludgeLines(jam))); }

platform::FileResult jamMessageRecord(const JamMessage& jam, MessageRecord& msg, bool withText) {
  const JamMessageHeader& h = jam.header;
  msg.fromName = subfieldText(jam, kJamSenderName, kMaxMessageName);
  msg.toName = subfieldText(jam, kJamReceiverName, kMaxMessageName);
  msg.subject = subfieldText(jam, kJamSubject, kMaxMessageSubject);
  msg.dateText = messageDateTime(jamDateFields(h.dateWritten)).substr(0, kMaxMessageDate);
  // Larger counts stop at 65535 instead of wrapping: 70000 gives 65535, not 4464.
  msg.timesRead = uint16_t(std::min<uint32_t>(h.timesRead, UINT16_MAX));
  msg.cost = uint16_t(std::min<uint32_t>(h.cost, UINT16_MAX));
  // Cleared first, because a missing or malformed address sets nothing below, and msg may still
  // hold another message's numbers.
  msg.origNet = msg.origNode = msg.destNet = msg.destNode = 0;
  if (const std::string* from = findJamSubfield(jam, kJamOriginAddress))
    netAndNode(*from, msg.origNet, msg.origNode);
  if (const std::string* to = findJamSubfield(jam, kJamDestAddress))
    netAndNode(*to, msg.destNet, msg.destNode);
  msg.dateWritten = dosStampOf(h.dateWritten);
  msg.dateArrived = dosStampOf(h.dateProcessed);
  msg.replyTo = h.replyTo;
  msg.nextReply = h.reply1st;
  msg.attribute =
      uint16_t(((h.attribute & kJamPrivate) ? kMsgPrivate : 0) |
               ((h.attribute & kJamRead) ? kMsgReceived : 0) | ((h.attribute & kJamLocal) ? kMsgLocal : 0));
  // A header-only read ends with no lines counted, whatever msg.lines still holds from before.
  msg.lineCount = 0;
  if (!withText) return {};
  msg.lines.clear();
  std::string text = joinedLines(kludgeLines(jam));
  text += jam.text;
  // Text that does not end its last line gets a CR, or the first SEEN-BY or PATH line would run on
  // from it.
  if (!text.empty() && text.back() != '\r' && text.back() != '\n') text += '\r';
  text += joinedLines(trailerLines(jam));
  // Text ends at its first NUL, as in a message file. The cut comes after the joining, so a NUL in
  // the body drops the trailer lines as well.
  text = text.substr(0, text.find('\0'));
  return platform::FileResult::fromCode(cutMessageLines(text, msg, charsetOfText(text) == kUtf8Charset));
}

// Turns the record's lines into JAM text, which ends its lines with CR: an LF right after a CR is
// dropped and a lone LF stays, so a CR LF b LF c becomes a CR b LF c. On a failure text is empty.
platform::FileResult jamMessageText(const MessageRecord& msg, std::string& text) {
  std::string stored;
  text.clear();
  if (int code = buildMessageText(msg, stored)) return platform::FileResult::fromCode(code);
  // The last byte of what buildMessageText makes is not part of the JAM text. This relies on a
  // successful call giving at least one byte.
  stored.pop_back();
  for (size_t i = 0; i < stored.size(); ++i) {
    if (!(stored[i] == '\n' && i > 0 && stored[i - 1] == '\r')) text += stored[i];
  }
  return {};
}

platform::FileResult jamMessageOf(const MessageRecord& msg, JamMessage& jam) {
  jam = JamMessage{};
  jam.subfields = {
      {kJamSenderName, 0, msg.fromName}, {kJamReceiverName, 0, msg.toName}, {kJamSubject, 0, msg.subject}};
  size_t kludges = 0;
  size_t kludgeBytes = 0;
  // Only the unbroken run of ^A lines at the top becomes subfields; the first other line ends it,
  // and a kludge or SEEN-BY line further down stays in the text.
  for (; kludges < msg.lineCount && kludges < msg.lines.size(); ++kludges) {
    const std::string& line = msg.lines[kludges];
    if (line.empty() || line[0] != '\x01') break;
    // Counts the line and its CR, to be cut from the text below: ^AMSGID: 1 2 is 11 characters and
    // takes 12 bytes.
    kludgeBytes += line.size() + 1;
    // The ^A is not stored, as kludgeLines puts it back when reading.
    const std::string_view data = std::string_view(line).substr(1);
    if (data.substr(0, 7) == "MSGID: ") {
      jam.subfields.push_back({kJamMsgId, 0, std::string(data.substr(7))});
    } else if (data.substr(0, 7) == "REPLY: ") {
      jam.subfields.push_back({kJamReplyId, 0, std::string(data.substr(7))});
    } else {
      jam.subfields.push_back({kJamFtsKludge, 0, std::string(data)});
    }
  }
  // The text less the kludge lines ahead of it (ASCII lines of this
  // system's own, each ended by CR there).
  if (platform::FileResult code = jamMessageText(msg, jam.text); !code.ok()) return code;
  jam.text.erase(0, std::min(kludgeBytes, jam.text.size()));
  // saveMessage replaces this date with the time given in NewMessage.
  jam.header.dateWritten = jamDateOf(msg.dateWritten);
  // Of the record's attributes just these two carry over; the message type is left to saveMessage,
  // which knows the area and the message answered.
  jam.header.attribute =
      ((msg.attribute & kMsgLocal) ? kJamLocal : 0u) | ((msg.attribute & kMsgPrivate) ? kJamPrivate : 0u);
  return {};
}
