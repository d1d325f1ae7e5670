/*
 * Checks JamBase, createJamBase and JamAreaScan against base files put together byte by byte from
 * the format, so a fault shared by the code's reading and writing cannot hide. TosserBase supplies
 * the starting bytes; most tests install them on a file system in memory, run one operation
 * through a DosDisk, and compare the raw files or read the base back. The damage, power-cut and
 * failing-disk tests repeat this over a table of cases or over each disk operation in turn. A test
 * that points the shared DosDisk at a disk of its own closes its base first and then sets the
 * fixture's disk back, because the local disk ends before the fixture does. One test uses the
 * host's disk and a second process, for the real fcntl lock.
 */
#include "common/jambase.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/msgfile.h"
#include "common/namekey.h"
#include "compiler/jamscan.h"
#include "platform/faultfilesystem.h"
#include "platform/filesystem.h"
#include "platform/memoryfilesystem.h"
#include "support/fake_console.h"
#include "support/tempdir.h"

namespace {

using Text = JamBase::Text;

// The braces hold char values, so the string is built from a list of exactly two bytes, zero bytes
// included.
std::string le16(uint16_t v) { return {char(v & 0xFF), char(v >> 8)}; }
std::string le32(uint32_t v) {
  return {char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char(v >> 24)};
}
// Puts the value together from the highest byte down: 67 00 00 00 gives 0x67, which is 103. The
// at() call throws when the file is shorter than expected, so the test fails instead of reading
// past the end.
uint32_t getLe32(const std::string& bytes, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | uint8_t(bytes.at(at + size_t(i)));
  return v;
}
// Overwrites four bytes in place; at must lie at least four bytes before the end, or the string
// would grow.
void setLe32(std::string& bytes, size_t at, uint32_t v) { bytes.replace(at, 4, le32(v)); }

// The length is given because the signature's fourth byte is a NUL, which a plain C string would
// lose.
const std::string kSig("JAM\0", 4);

// The 1024-byte base header, written here field by field from the format.
std::string baseHeader(uint32_t created, uint32_t modCounter, uint32_t active, uint32_t baseNum) {
  // Six fields of four bytes make 24, and 1000 zero bytes fill the header up to 1024, where the
  // first message header starts.
  return kSig + le32(created) + le32(modCounter) + le32(active) + le32(0xFFFFFFFF) + le32(baseNum) +
         std::string(1000, '\0');
}

// A subfield: LoID, HiID, DatLen, data.
std::string subfield(uint16_t id, const std::string& data) {
  // The frame costs 8 bytes, so subfield(6, "Hello") is 13 bytes long. HiID is 0 in every subfield
  // made here.
  return le16(id) + le16(0) + le32(uint32_t(data.size())) + data;
}

// A message header's fields in file order, after Signature, Revision and
// ReservedWord.
struct Header {
  // The defaults are what an appended message is expected to hold where a test sets nothing, so
  // the CRC fields start as 0xFFFFFFFF and not as 0.
  uint32_t subfieldLen = 0, timesRead = 0, msgIdCrc = 0xFFFFFFFF, replyCrc = 0xFFFFFFFF, replyTo = 0,
           reply1st = 0, replyNext = 0, dateWritten = 0, dateReceived = 0, dateProcessed = 0, number = 0,
           attribute = 0, attribute2 = 0, offset = 0, txtLen = 0, passwordCrc = 0xFFFFFFFF, cost = 0;
  std::string bytes() const {
    // The order here is the file's order: 8 bytes, then 17 fields of four, 76 in all. The offsets
    // below and the bare 8, 60 and 64 in the tests (SubfieldLen, text offset, text length) depend
    // on it.
    return kSig + le16(1) + le16(0) + le32(subfieldLen) + le32(timesRead) + le32(msgIdCrc) + le32(replyCrc) +
           le32(replyTo) + le32(reply1st) + le32(replyNext) + le32(dateWritten) + le32(dateReceived) +
           le32(dateProcessed) + le32(number) + le32(attribute) + le32(attribute2) + le32(offset) +
           le32(txtLen) + le32(passwordCrc) + le32(cost);
  }
};

// Header field offsets.
constexpr size_t kReplyTo = 24, kReply1st = 28, kReplyNext = 32, kDateReceived = 40, kAttribute = 52,
                 kTimesRead = 12;
// These two count from the start of the .JHR, in the base header; the offsets above count from the
// start of a message header.
constexpr size_t kModCounter = 8, kActiveMsgs = 12;

constexpr uint32_t kDate = 1798761600;  // 2027-01-01 00:00:00

// A base as a tosser leaves it, built byte by byte: BaseMsgNum 100; 100 from
// Joe to Sam Sysop; 101 deleted (header DELETED, index FFFFFFFF); 102 from Ann
// to "Jörg Müller" with a kludge and a subfield of an id nobody knows.
struct TosserBase {
  // The contents of the .JHR, .JDT and .JDX. Tests alter them before install, or use them
  // afterwards as the expected bytes.
  std::string jhr, jdt, jdx;
  // Where each message header starts in jhr, base header included: 1024, 1148 and 1261.
  uint32_t offsets[3];

  TosserBase() {
    // Two active messages although three headers follow, since 101 is deleted. The ModCounter
    // starts at 7, so tests expect 8 after one change.
    jhr = baseHeader(kDate, 7, 2, 100);
    struct Msg {
      std::vector<std::string> subfields;
      std::string text;
      uint32_t attribute;
      std::string to;
    } msgs[] = {
        {{subfield(2, "Joe Bloggs"), subfield(3, "Sam Sysop"), subfield(6, "Hello")},
         "Hi Sam,\rhow are you?\r",
         0x01000000,
         "Sam Sysop"},
        {{subfield(2, "Spammer"), subfield(3, "All"), subfield(6, "Buy")}, "Buy now\r", 0x81000000, "All"},
        {{subfield(2, "Ann"), subfield(3, "J\x94rg M\x81ller"), subfield(4, "2:280/1 1234abcd"),
          subfield(2000, "CHRS: IBMPC 2"), subfield(9999, std::string("\x01\x02\0\xff", 4)),
          subfield(6,
                   "Gr\x81\xe1"
                   "e")},
         "Line one\rLine \xe1 two\r",
         0x01000004,
         "J\x94rg M\x81ller"},
    };
    // A message's number is not in its index record: it is BaseMsgNum plus the record's position,
    // so the order of this loop makes them 100, 101 and 102.
    for (uint32_t i = 0; i < 3; ++i) {
      Header h;
      std::string subs;
      for (const std::string& s : msgs[i].subfields) subs += s;
      h.subfieldLen = uint32_t(subs.size());
      h.number = 100 + i;
      h.attribute = msgs[i].attribute;
      // Taken before the text is added, so it is the text's start: 0, 21 and 29.
      h.offset = uint32_t(jdt.size());
      h.txtLen = uint32_t(msgs[i].text.size());
      h.dateWritten = kDate + i;
      // Must be read before the header is appended, for the same reason as the text offset.
      offsets[i] = uint32_t(jhr.size());
      jhr += h.bytes() + subs;
      jdt += msgs[i].text;
      // The deleted slot keeps its 8 bytes, or 102 would move down to 101. Its header stays in jhr
      // and can still be reached through offsets[1].
      jdx += i == 1 ? le32(0xFFFFFFFF) + le32(0xFFFFFFFF) : le32(jamNameCrc(msgs[i].to)) + le32(offsets[i]);
    }
  }
};

// Tests run on a file system in memory, the base at /mail/linux.
class Jam : public ::testing::Test {
 protected:
  // Writes b as /mail/LINUX.* on disk (the test's file system by default).
  void install(const TosserBase& b, platform::MemoryFileSystem* disk = nullptr) {
    // The names are in capitals while most tests open "/mail/linux", so each open also goes
    // through the search that ignores letter case.
    platform::MemoryFileSystem& to = disk != nullptr ? *disk : fs;
    to.writeFile("/mail/LINUX.JHR", b.jhr);
    to.writeFile("/mail/LINUX.JDT", b.jdt);
    to.writeFile("/mail/LINUX.JDX", b.jdx);
    to.writeFile("/mail/LINUX.JLR", "");
  }
  // Reads from the fixture's own disk under the capital name, not from a disk that was passed to
  // install.
  std::string file(std::string_view ext) const { return fs.readFile("/mail/LINUX." + std::string(ext)); }

  static JamMessage newMessage(const std::string& from, const std::string& to, const std::string& subject,
                               const std::string& text) {
    // Number, text offset and CRCs are left alone: appendMessage fills them in, and stores the
    // number in the caller's message too.
    JamMessage m;
    m.subfields = {{kJamSenderName, 0, from}, {kJamReceiverName, 0, to}, {kJamSubject, 0, subject}};
    m.text = text;
    m.header.attribute = kJamLocal | kJamTypeEcho;
    m.header.dateWritten = kDate;
    return m;
  }

  // Declared before dosDisk, which refers to it: members are made in this order and destroyed in
  // reverse.
  platform::MemoryFileSystem fs;
  platform::DosDisk dosDisk{fs};
  // The clock for lock waits; a test can read from it how long a change waited.
  FakeClock clock;
};

// Fixed values matter here because TosserBase builds its index with jamNameCrc itself; a wrong CRC
// would otherwise agree with itself in the other tests.
TEST(JamCrc, IsJamCrcOfTheLowerCasedNameForEveryByte) {
  EXPECT_EQ(jamNameCrc("123456789"), 0x340BC6D9u);  // the CRC-32/JAMCRC check value
  EXPECT_EQ(jamNameCrc("Sam Sysop"), 0x6DC63923u);
  EXPECT_EQ(jamNameCrc("SAM SYSOP"), jamNameCrc("sam sysop"));
  EXPECT_EQ(jamNameCrc("\x84"), 0xC728574Bu);               // a byte above 0x7F counts as unsigned
  EXPECT_EQ(jamNameCrc("J\x94rg M\x81ller"), 0x8BD5A3FAu);  // only A to Z are lower-cased
  EXPECT_EQ(jamNameCrc(""), 0xFFFFFFFFu);
}

TEST(JamDate, CountsSecondsOfLocalTimeSince1970) {
  // Two days and 17:09:07 after kDate: 172800 + 61747 = 234547 seconds, and 1798761600 + 234547 =
  // 1798996147.
  const platform::DateTimeFields t{2027, 1, 3, 17, 9, 7};
  EXPECT_EQ(jamDate(t), 1798996147u);
  const platform::DateTimeFields back = jamDateFields(1798996147u);
  EXPECT_EQ(back.year, 2027);
  EXPECT_EQ(back.month, 1);
  EXPECT_EQ(back.day, 3);
  EXPECT_EQ(back.hour, 17);
  EXPECT_EQ(back.minute, 9);
  EXPECT_EQ(back.second, 7);
  // 2000 is a leap year although it divides by 100, so 29 February has to exist in both
  // directions.
  EXPECT_EQ(jamDate({2000, 2, 29, 0, 0, 0}), 951782400u);
  EXPECT_EQ(jamDateFields(951782400u).day, 29);
}

TEST_F(Jam, ReadsABaseWrittenByTheFormatWithADeletedSlotAndAHighBaseNumber) {
  TosserBase b;
  install(b);
  JamBase base;
  ASSERT_EQ(base.open(dosDisk, "/MAIL/linux", platform::DosFile::Access::kRead).code(),
            0);  // any letter case
  EXPECT_EQ(base.baseHeader().baseMsgNum, 100u);
  EXPECT_EQ(base.baseHeader().modCounter, 7u);
  EXPECT_EQ(base.baseHeader().activeMsgs, 2u);
  std::vector<uint32_t> numbers;
  ASSERT_EQ(base.listMessages(numbers).code(), 0);
  // Slots 0 and 2 give 100 + 0 and 100 + 2; slot 1 holds FFFFFFFF and is left out.
  EXPECT_EQ(numbers, (std::vector<uint32_t>{100, 102}));

  JamMessage m;
  // 1 and 99 lie below BaseMsgNum, where an unsigned number - 100 would wrap round; 101 is
  // deleted; 103 is the first slot past the index, at byte 24 of 24.
  for (uint32_t missing : {1u, 99u, 101u, 103u, 0xFFFFFFFFu}) {
    EXPECT_EQ(base.readMessage(missing, m, Text::kRead).code(), platform::kFileNotFound) << missing;
  }
  ASSERT_EQ(base.readMessage(102, m, Text::kRead).code(), 0);
  EXPECT_EQ(m.header.messageNumber, 102u);
  EXPECT_EQ(m.header.attribute, 0x01000004u);
  EXPECT_EQ(m.header.dateWritten, kDate + 2);
  EXPECT_EQ(m.text, "Line one\rLine \xe1 two\r");
  // Subfields come back in file order, the unknown id 9999 included, so that a reader of the
  // message loses nothing.
  ASSERT_EQ(m.subfields.size(), 6u);
  const uint16_t ids[] = {2, 3, 4, 2000, 9999, 6};
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(m.subfields[i].loId, ids[i]);
  EXPECT_EQ(m.subfields[4].data, std::string("\x01\x02\0\xff", 4));
  EXPECT_EQ(*findJamSubfield(m, kJamReceiverName), "J\x94rg M\x81ller");
  // The literal is split because the e is a hex digit and would otherwise be taken into the \xe1
  // escape.
  EXPECT_EQ(*findJamSubfield(m, kJamSubject),
            "Gr\x81\xe1"
            "e");
  EXPECT_EQ(findJamSubfield(m, kJamReplyId), nullptr);

  // m still holds message 102, so the empty text below shows that kSkip also clears what an
  // earlier read left there.
  ASSERT_EQ(base.readMessage(100, m, Text::kSkip).code(), 0);
  EXPECT_EQ(*findJamSubfield(m, kJamSenderName), "Joe Bloggs");
  EXPECT_EQ(m.text, "");
}

// A header whose slot is live in the index but which says DELETED counts as
// deleted too.
TEST_F(Jam, AHeaderMarkedDeletedIsNoMessageEvenWithALiveIndexRecord) {
  TosserBase b;
  // Slot 1 is bytes 8 to 15 of the index. It gets a live record again, while its header's
  // attribute 0x81000000 still has the DELETED bit 0x80000000.
  b.jdx.replace(8, 8, le32(jamNameCrc("All")) + le32(b.offsets[1]));
  install(b);
  JamBase base;
  ASSERT_EQ(base.open(dosDisk, "/mail/linux", platform::DosFile::Access::kRead).code(), 0);
  JamMessage m;
  EXPECT_EQ(base.readMessage(101, m, Text::kRead).code(), platform::kFileNotFound);
}

// Several cases miss by a single byte. The .JHR is 1437 bytes, so a header at 1437 - 75 = 1362
// would end at 1438; message 102 has 100 bytes of subfields and is made to claim 101.
TEST_F(Jam, DamagedFilesAreReportedNeverReadBeyondWhatIsThere) {
  // The two huge values guard against 32-bit sums: 1024 + 76 + 0xFFFFFFF0 would wrap to 1084, and
  // a text offset of 0xFFFFFFF0 plus 20 bytes to 4, both inside their files.
  struct Case {
    const char* name;
    // A plain function pointer is enough, as the lambdas capture nothing.
    void (*damage)(TosserBase&);
    uint32_t number;
    // The codes expected from open and from reading number; read has no meaning when open is to
    // fail. An index cut to 20 bytes holds two whole records and half of the third, so 102 counts
    // as not there, not as damaged.
    int open, read;
  } cases[] = {
      {"base header short", [](TosserBase& b) { b.jhr.resize(1000); }, 100, kJamDamaged, 0},
      {"base header without signature", [](TosserBase& b) { b.jhr[2] = 'X'; }, 100, kJamDamaged, 0},
      {"index offset past the .JHR", [](TosserBase& b) { setLe32(b.jdx, 4, uint32_t(b.jhr.size()) - 75); }, 100,
       0, kJamDamaged},
      {"index offset into the base header", [](TosserBase& b) { setLe32(b.jdx, 4, 1000); }, 100, 0,
       kJamDamaged},
      {"header without signature", [](TosserBase& b) { b.jhr[b.offsets[2] + 1] = 'X'; }, 102, 0, kJamDamaged},
      {"subfield length beyond the .JHR",
       [](TosserBase& b) { setLe32(b.jhr, b.offsets[2] + 8, uint32_t(b.jhr.size()) - b.offsets[2] - 75); }, 102,
       0, kJamDamaged},
      {"subfield length huge", [](TosserBase& b) { setLe32(b.jhr, b.offsets[0] + 8, 0xFFFFFFF0u); }, 100, 0,
       kJamDamaged},
      {"a subfield's data beyond SubfieldLen",
       [](TosserBase& b) { setLe32(b.jhr, b.offsets[0] + 76 + 4, 200); }, 100, 0, kJamDamaged},
      {"text past the .JDT", [](TosserBase& b) { setLe32(b.jhr, b.offsets[2] + 64, 100); }, 102, 0,
       kJamDamaged},
      {"text offset past 4 GiB", [](TosserBase& b) { setLe32(b.jhr, b.offsets[2] + 60, 0xFFFFFFF0u); }, 102, 0,
       kJamDamaged},
      {"index cut inside a record", [](TosserBase& b) { b.jdx.resize(20); }, 102, 0, platform::kFileNotFound},
  };
  for (const Case& c : cases) {
    TosserBase b;
    c.damage(b);
    fs.clear();
    install(b);
    JamBase base;
    ASSERT_EQ(base.open(dosDisk, "/mail/linux", platform::DosFile::Access::kRead).code(), c.open) << c.name;
    if (c.open != 0) continue;
    JamMessage m;
    EXPECT_EQ(base.readMessage(c.number, m, Text::kRead).code(), c.read) << c.name;
    // The other messages are still read.
    std::vector<uint32_t> numbers;
    // Listing succeeds even with a damaged message in the base, so one bad header does not hide
    // the others.
    ASSERT_EQ(base.listMessages(numbers).code(), 0) << c.name;
    for (uint32_t n : numbers) {
      if (n != c.number) {
        EXPECT_EQ(base.readMessage(n, m, Text::kRead).code(), 0) << c.name << " " << n;
      }
    }
  }
}

TEST_F(Jam, ATextAboveTheLimitIsTooBigToRead) {
  TosserBase b;
  const std::string big(kMaxJamText + 1, 'x');
  // The size is taken before big is appended, so the text really is in the .JDT. The limit alone
  // refuses it, not the check for damage.
  setLe32(b.jhr, b.offsets[0] + 60, uint32_t(b.jdt.size()));
  setLe32(b.jhr, b.offsets[0] + 64, uint32_t(big.size()));
  b.jdt += big;
  install(b);
  JamBase base;
  ASSERT_EQ(base.open(dosDisk, "/mail/linux", platform::DosFile::Access::kRead).code(), 0);
  JamMessage m;
  EXPECT_EQ(base.readMessage(100, m, Text::kRead).code(), kMessageTooBig);
  // Without its text the message can still be read, so the limit does not hide its header and
  // subfields.
  EXPECT_EQ(base.readMessage(100, m, Text::kSkip).code(), 0);
}

TEST_F(Jam, AnEmptyBaseIsMadeByteForByteAndNeverOverAnother) {
  fs.writeFolder("/mail");
  ASSERT_EQ(createJamBase(dosDisk, "/mail/linux", kDate).code(), 0);
  // A new base counts from message 1, with no active messages and a ModCounter of 0.
  EXPECT_EQ(fs.readFile("/mail/linux.jhr"), baseHeader(kDate, 0, 0, 1));
  for (const char* ext : {"jdt", "jdx", "jlr"}) {
    EXPECT_TRUE(fs.exists(std::string("/mail/linux.") + ext)) << ext;
    EXPECT_EQ(fs.readFile(std::string("/mail/linux.") + ext), "") << ext;
  }
  EXPECT_TRUE(isJamBase(dosDisk, "/MAIL/LINUX"));
  EXPECT_FALSE(isJamBase(dosDisk, "/mail/other"));
  ASSERT_EQ(createJamBase(dosDisk, "/mail/OTHER", kDate).code(), 0);
  EXPECT_TRUE(fs.exists("/mail/other.jhr")) << "the case of the folder's other .jhr files";
  fs.writeFolder("/up");
  ASSERT_EQ(createJamBase(dosDisk, "/up/LINUX", kDate).code(), 0);
  EXPECT_TRUE(fs.exists("/up/LINUX.JHR")) << "the case of the base's name";

  // A mark in the index and a later creation date below make any overwriting show, in the .JDX or
  // in bytes 4 to 7 of the .JHR.
  fs.writeFile("/mail/linux.jdx", "kept");
  EXPECT_EQ(createJamBase(dosDisk, "/MAIL/LINUX", kDate + 5).code(), platform::kFileExists);
  EXPECT_EQ(fs.readFile("/mail/linux.jhr"), baseHeader(kDate, 0, 0, 1));
  EXPECT_EQ(fs.readFile("/mail/linux.jdx"), "kept");
  EXPECT_EQ(createJamBase(dosDisk, "/nofolder/x", kDate).code(), platform::kPathNotFound);
}

TEST_F(Jam, AnAppendedMessageIsWrittenByteForByte) {
  fs.writeFolder("/mail");
  // The folder has no other .jhr file, so the capitals of the name are kept and file() finds the
  // files.
  ASSERT_EQ(createJamBase(dosDisk, "/mail/LINUX", kDate).code(), 0);
  JamBase base;
  ASSERT_EQ(base.open(dosDisk, "/mail/linux", platform::DosFile::Access::kReadWrite).code(), 0);
  JamMessage m = newMessage("Sam Sysop", "J\x94rg M\x81ller",
                            "Gr\x81\xe1"
                            "e",
                            "One\rTwo\r");
  // Added after the subject and expected there in the file: subfields are written in the caller's
  // order, not sorted by id.
  m.subfields.push_back({kJamMsgId, 0, "2:280/1 0000ABCD"});
  // The second argument is the number of the message answered, 0 for none; the third is how long
  // to wait for the lock.
  ASSERT_EQ(base.appendMessage(m, 0, 0, clock).code(), 0);
  EXPECT_EQ(m.header.messageNumber, 1u);

  std::string subs = subfield(2, "Sam Sysop") + subfield(3, "J\x94rg M\x81ller") +
                     subfield(6,
                              "Gr\x81\xe1"
                              "e") +
                     subfield(4, "2:280/1 0000ABCD");
  Header h;
  h.subfieldLen = uint32_t(subs.size());
  // The CRC is that of the lower-cased id, while the subfield itself keeps its capitals.
  h.msgIdCrc = jamNameCrc("2:280/1 0000abcd");
  h.dateWritten = kDate;
  h.number = 1;
  h.attribute = 0x01000001;
  h.txtLen = 8;
  EXPECT_EQ(file("JHR"), baseHeader(kDate, 1, 1, 1) + h.bytes() + subs);
  EXPECT_EQ(file("JDT"), "One\rTwo\r");
  // The first message header follows the base header directly, at 1024.
  EXPECT_EQ(file("JDX"), le32(0x8BD5A3FA) + le32(1024));

  JamMessage second = newMessage("Ann", "Sam Sysop",
                                 "Re: Gr\x81\xe1"
                                 "e",
                                 "Fine\r");
  ASSERT_EQ(base.appendMessage(second, 1, 0, clock).code(), 0);
  EXPECT_EQ(second.header.messageNumber, 2u);
  const std::string jhr = file("JHR");
  // 73 bytes of subfields put the second header at 1024 + 76 + 73 = 1173, with no gap between
  // messages.
  const size_t secondAt = 1024 + 76 + subs.size();
  EXPECT_EQ(getLe32(jhr, 1024 + kReply1st), 2u);
  EXPECT_EQ(getLe32(jhr, secondAt + kReplyTo), 1u);
  EXPECT_EQ(getLe32(jhr, secondAt + 60), 8u);  // its text after the first
  EXPECT_EQ(getLe32(jhr, kActiveMsgs), 2u);
  EXPECT_EQ(getLe32(jhr, kModCounter), 2u);
  EXPECT_EQ(file("JDX").substr(8), le32(0x6DC63923) + le32(uint32_t(secondAt)));
  EXPECT_EQ(file("JDT"), "One\rTwo\rFine\r");
}

TEST_F(Jam, ALongChainOfAnswersIsLinkedThroughReplyNext) {
  TosserBase b;
  install(b);
  JamBase base;
  ASSERT_EQ(base.open(dosDisk, "/mail/linux", platform::DosFile::Access::kReadWrite).code(), 0);
  // 40 answers to one message take 103 to 142. The original names just the first of them, and each
  // answer names the next, so every append has to walk the chain to its end.
  constexpr uint32_t kAnswers = 40;
  for (uint32_t k = 0; k < kAnswers; ++k) {
    JamMessage m = newMessage("Sam Sysop", "Joe Bloggs", "Re: Hello", "Answer " + std::to_string(k) + "\r");
    ASSERT_EQ(base.appendMessage(m, 100, 0, clock).code(), 0);
    EXPECT_EQ(m.header.messageNumber, 103 + k);
  }
  // An answer to the deleted message keeps its ReplyTo and links nothing.
  JamMessage orphan = newMessage("Sam Sysop", "All", "Re: Buy", "No\r");
  ASSERT_EQ(base.appendMessage(orphan, 101, 0, clock).code(), 0);

  JamMessage m;
  ASSERT_EQ(base.readMessage(100, m, Text::kSkip).code(), 0);
  EXPECT_EQ(m.header.reply1st, 103u);
  // ReplyNext of the original would link it to answers beside it, not to its own, so it stays 0.
  EXPECT_EQ(m.header.replyNext, 0u);
  for (uint32_t k = 0; k < kAnswers; ++k) {
    ASSERT_EQ(base.readMessage(103 + k, m, Text::kRead).code(), 0);
    EXPECT_EQ(m.header.replyTo, 100u);
    // 103 points to 104 and so on; the last one, 142, has 0, which ends the chain.
    EXPECT_EQ(m.header.replyNext, k + 1 < kAnswers ? 104 + k : 0u) << k;
    EXPECT_EQ(m.text, "Answer " + std::to_string(k) + "\r");
  }
  ASSERT_EQ(base.readMessage(103 + kAnswers, m, Text::kSkip).code(), 0);
  EXPECT_EQ(m.header.replyTo, 101u);
  EXPECT_EQ(getLe32(file("JHR"), b.offsets[1] + kReply1st), 0u) << "the deleted message is untouched";
  // 2 + 40 + 1 = 43: the orphan counts as a message although nothing links to it.
  EXPECT_EQ(base.baseHeader().activeMsgs, 2 + kAnswers + 1);
  EXPECT_EQ(base.baseHeader().modCounter, 7 + kAnswers + 1);
  EXPECT_EQ(file("JDX").size(), (3 + kAnswers + 1) * 8);
}

// A chain that loops (damage) ends the search for its end: no link, no hang.
TEST_F(Jam, AChainThatLoopsLeavesTheAnswerUnlinked) {
  TosserBase b;
  // 100 names 102 as its first answer, and 102 names itself as the next.
  setLe32(b.jhr, b.offsets[0] + kReply1st, 102);
  setLe32(b.jhr, b.offsets[2] + kReplyNext, 102);
  install(b);
  JamBase base;
  ASSERT_EQ(base.open(dosDisk, "/mail/linux", platform::DosFile::Access::kReadWrite).code(), 0);
  const std::string before = file("JHR");
  JamMessage m = newMessage("Sam Sysop", "Joe Bloggs", "Re: Hello", "x\r");
  ASSERT_EQ(base.appendMessage(m, 100, 0, clock).code(), 0);
  const std::string after = file("JHR");
  // The first 24 bytes hold ModCounter and the active count, which do change. The file after is
  // longer by the new message, so it is cut to the old size.
  EXPECT_EQ(after.substr(24, before.size() - 24), before.substr(24)) << "only the base header changed";
}

TEST_F(Jam, MarkingReceivedChangesOnlyReadDateReceivedTimesReadAndModCounter) {
  TosserBase b;
  install(b);
  JamBase base;
  ASSERT_EQ(base.open(dosDisk, "/mail/linux", platform::DosFile::Access::kReadWrite).code(), 0);
  ASSERT_EQ(base.markReceived(102, kDate + 60, 0, clock).code(), 0);
  std::string want = b.jhr;
  setLe32(want, kModCounter, 8);
  // 0x01000004 with the bit 0x08 added; the bits already set stay.
  setLe32(want, b.offsets[2] + kAttribute, 0x0100000C);
  setLe32(want, b.offsets[2] + kDateReceived, kDate + 60);
  setLe32(want, b.offsets[2] + kTimesRead, 1);
  EXPECT_EQ(file("JHR"), want);
  EXPECT_EQ(file("JDX"), b.jdx);
  EXPECT_EQ(file("JDT"), b.jdt);
  // A change to a deleted message fails before anything is written, so even ModCounter stays at 8.
  EXPECT_EQ(base.markReceived(101, kDate, 0, clock).code(), platform::kFileNotFound);
  EXPECT_EQ(file("JHR"), want);
}

TEST_F(Jam, DeletingMarksTheHeaderClearsTheIndexRecordAndCountsDown) {
  TosserBase b;
  install(b);
  JamBase base;
  ASSERT_EQ(base.open(dosDisk, "/mail/linux", platform::DosFile::Access::kReadWrite).code(), 0);
  ASSERT_EQ(base.deleteMessage(100, 0, clock).code(), 0);
  std::string jhr = b.jhr, jdx = b.jdx;
  setLe32(jhr, kModCounter, 8);
  setLe32(jhr, kActiveMsgs, 1);
  setLe32(jhr, b.offsets[0] + kAttribute, 0x81000000);
  // Slot 0 is filled with FF and not removed, which keeps the numbers of the messages behind it.
  jdx.replace(0, 8, std::string(8, '\xff'));
  EXPECT_EQ(file("JHR"), jhr);
  EXPECT_EQ(file("JDX"), jdx);
  EXPECT_EQ(file("JDT"), b.jdt);
  JamMessage m;
  EXPECT_EQ(base.readMessage(100, m, Text::kRead).code(), platform::kFileNotFound);
  EXPECT_EQ(base.deleteMessage(100, 0, clock).code(), platform::kFileNotFound);
  std::vector<uint32_t> numbers;
  ASSERT_EQ(base.listMessages(numbers).code(), 0);
  EXPECT_EQ(numbers, (std::vector<uint32_t>{102}));
}

TEST_F(Jam, ChangesWaitForTheLockAndABaseOpenedForReadingIsNeverWritten) {
  TosserBase b;
  install(b);
  JamBase reader;
  ASSERT_EQ(reader.open(dosDisk, "/mail/linux", platform::DosFile::Access::kRead).code(), 0);
  JamMessage m = newMessage("Sam Sysop", "Joe", "x", "x\r");
  // The access mode alone decides here, as nobody holds the lock yet.
  EXPECT_EQ(reader.appendMessage(m, 0, 0, clock).code(), platform::kFileNotOpenForOutput);
  EXPECT_EQ(reader.markReceived(100, kDate, 0, clock).code(), platform::kFileNotOpenForOutput);
  EXPECT_EQ(reader.deleteMessage(100, 0, clock).code(), platform::kFileNotOpenForOutput);

  // Stands for another program at work: it holds the first byte of the .JHR, which every change to
  // the base must lock.
  platform::FileLock tosser;
  ASSERT_EQ(tosser
                .acquire(dosDisk, "/mail/LINUX.JHR", platform::FileLock::Mode::kFirstByte,
                         platform::FileLock::Missing::kFail, 0, clock)
                .code(),
            0);
  JamBase base;
  ASSERT_EQ(base.open(dosDisk, "/mail/linux", platform::DosFile::Access::kReadWrite).code(), 0);
  EXPECT_EQ(base.appendMessage(m, 100, 500, clock).code(), platform::kLockViolation);
  // The change used up its whole wait of 500 before it gave up; the two calls after it have a wait
  // of 0.
  EXPECT_GE(clock.now, 500u);
  EXPECT_EQ(base.markReceived(100, kDate, 0, clock).code(), platform::kLockViolation);
  EXPECT_EQ(base.deleteMessage(100, 0, clock).code(), platform::kLockViolation);
  EXPECT_EQ(file("JHR"), b.jhr);
  EXPECT_EQ(file("JDX"), b.jdx);
  EXPECT_EQ(file("JDT"), b.jdt);
  tosser.release();
  // The same open base works once the lock is free, so a failed wait leaves it usable.
  EXPECT_EQ(base.markReceived(100, kDate, 0, clock).code(), 0);
}

// What another program changed since the base was opened is read again under
// the lock, never overwritten with what was read before.
TEST_F(Jam, AChangeReadsTheBaseAgainUnderItsLock) {
  TosserBase b;
  install(b);
  JamBase base;
  // Opened before the other program's change, so what base has read is out of date: ModCounter 7
  // and two active messages.
  ASSERT_EQ(base.open(dosDisk, "/mail/linux", platform::DosFile::Access::kReadWrite).code(), 0);
  JamBase other;
  ASSERT_EQ(other.open(dosDisk, "/mail/linux", platform::DosFile::Access::kReadWrite).code(), 0);
  JamMessage m = newMessage("Ann", "Sam Sysop", "Re: Hello", "x\r");
  ASSERT_EQ(other.appendMessage(m, 100, 0, clock).code(), 0);
  ASSERT_EQ(base.markReceived(100, kDate, 0, clock).code(), 0);
  const std::string jhr = file("JHR");
  // 7, then 8 by the append and 9 by the mark. Writing back the old header would give 8, and two
  // active messages instead of three.
  EXPECT_EQ(getLe32(jhr, kModCounter), 9u);
  EXPECT_EQ(getLe32(jhr, kActiveMsgs), 3u);
  EXPECT_EQ(getLe32(jhr, b.offsets[0] + kReply1st), 103u) << "the other program's link stays";
  EXPECT_EQ(getLe32(jhr, b.offsets[0] + kAttribute), 0x01000008u);
}

// A power cut after any file operation of an answer: every message that the
// index names reads whole (its header and text inside their files), and the
// original points at the answer only when the answer is there.
TEST_F(Jam, APowerCutAfterAnyOperationOfAnAppendLeavesEveryIndexedMessageWhole) {
  TosserBase b;
  // The result is dropped because most runs are meant to be cut short. The base is closed before
  // dosDisk leaves the disk that its files are on.
  auto append = [&](platform::FileSystem& disk) {
    dosDisk.useFileSystem(disk);
    JamBase base;
    if (base.open(dosDisk, "/mail/linux", platform::DosFile::Access::kReadWrite).ok()) {
      JamMessage m = newMessage("Sam Sysop", "Joe Bloggs", "Re: Hello", std::string(300, 'q') + "\r");
      (void)base.appendMessage(m, 100, 0, clock);
    }
    base.close();
    dosDisk.useFileSystem(fs);
  };
  // A run without faults counts the operations, so that the loop below can cut after each one of
  // them.
  platform::MemoryFileSystem whole;
  install(b, &whole);
  platform::FaultFileSystem counting(whole);
  append(counting);
  const int operations = counting.operations();
  ASSERT_GT(operations, 10);
  int withAnswer = 0;
  for (int n = 1; n <= operations; ++n) {
    platform::MemoryFileSystem disk;
    install(b, &disk);
    platform::FaultFileSystem cut(disk);
    cut.powerCutAfter(n);
    append(cut);
    // The base is then read from the memory disk itself, without the fault layer that stopped
    // working.
    disk.powerCut();
    dosDisk.useFileSystem(disk);
    const std::string where = "cut after operation " + std::to_string(n);
    JamBase base;
    ASSERT_EQ(base.open(dosDisk, "/mail/linux", platform::DosFile::Access::kRead).code(), 0) << where;
    std::vector<uint32_t> numbers;
    ASSERT_EQ(base.listMessages(numbers).code(), 0) << where;
    JamMessage m;
    for (uint32_t number : numbers) {
      if (number != 101) {
        EXPECT_EQ(base.readMessage(number, m, Text::kRead).code(), 0) << where << " " << number;
      }
    }
    ASSERT_EQ(base.readMessage(100, m, Text::kSkip).code(), 0) << where;
    // A link to an answer that cannot be read would be a broken chain, so the answer has to reach
    // the disk before the link does.
    if (m.header.reply1st != 0) {
      EXPECT_EQ(base.readMessage(m.header.reply1st, m, Text::kRead).code(), 0) << where;
    }
    // Three numbers mean that 100, 102 and 103 are indexed; then the answer must have its full
    // text of 300 + 1 bytes.
    if (numbers.size() == 3) {
      ++withAnswer;
      ASSERT_EQ(base.readMessage(103, m, Text::kRead).code(), 0) << where;
      EXPECT_EQ(m.text.size(), 301u) << where;
    }
    base.close();
    dosDisk.useFileSystem(fs);
  }
  // Both outcomes must occur, the answer kept and the answer lost; otherwise the cuts would not
  // have reached the steps that matter.
  EXPECT_GT(withAnswer, 0);
  EXPECT_LT(withAnswer, operations);
}

// Each open, read, lock, write and sync of an answer failing in turn: the
// result says so, and the base stays readable with the answer whole or not
// indexed.
TEST_F(Jam, EveryFailingOperationOfAnAppendIsReportedAndLeavesTheBaseReadable) {
  using Kind = platform::FaultFileSystem::Kind;
  TosserBase b;
  for (Kind kind : {Kind::kRead, Kind::kWrite, Kind::kSync, Kind::kLock, Kind::kOpen}) {
    // No count is needed beforehand: n rises until a run ends with fewer than n operations of this
    // kind.
    for (int n = 1;; ++n) {
      platform::MemoryFileSystem disk;
      install(b, &disk);
      platform::FaultFileSystem faulty(disk);
      faulty.failNth(kind, n, EIO);
      dosDisk.useFileSystem(faulty);
      JamBase base;
      platform::FileResult result = base.open(dosDisk, "/mail/linux", platform::DosFile::Access::kReadWrite);
      JamMessage m = newMessage("Sam Sysop", "Joe Bloggs", "Re: Hello", "Answer\r");
      if (result.ok()) result = base.appendMessage(m, 100, 0, clock);
      base.close();
      // Asked after close, so that operations made while closing count as well.
      const bool failed = faulty.count(kind) >= n;
      dosDisk.useFileSystem(disk);
      const std::string where = "operation " + std::to_string(int(kind)) + " #" + std::to_string(n);
      // A failing write or sync is always the result; a failing open or
      // read may be one that the file layer recovers from (a folder it
      // holds open, a listing), never a failure without a fault.
      if (kind == Kind::kWrite || kind == Kind::kSync) {
        // Holds in both directions: a fault that struck must be reported, and the last round,
        // where none struck, must succeed.
        EXPECT_EQ(!result.ok(), failed) << where;
      } else {
        EXPECT_TRUE(result.ok() || failed) << where;
      }
      ASSERT_EQ(base.open(dosDisk, "/mail/linux", platform::DosFile::Access::kRead).code(), 0) << where;
      std::vector<uint32_t> numbers;
      ASSERT_EQ(base.listMessages(numbers).code(), 0) << where;
      for (uint32_t number : numbers) {
        if (number != 101) {
          EXPECT_EQ(base.readMessage(number, m, Text::kRead).code(), 0) << where << " " << number;
        }
      }
      if (result.ok()) {
        // A reported success means the answer is indexed, as the last number.
        EXPECT_EQ(numbers.back(), 103u) << where;
      }
      base.close();
      dosDisk.useFileSystem(fs);
      // Stands after the checks, so the round without a fault is checked too.
      if (!failed) break;
    }
  }
}

// The lock is the one JAM writers take with fcntl: a program that holds byte
// 0 of the .JHR with F_SETLK keeps a change out, on the host's own disk.
TEST(JamHost, AnFcntlLockOfAnotherProgramKeepsAChangeOut) {
  // fcntl locks belong to a process and do not conflict within it, so the other holder has to be a
  // child process.
  TempDir dir;
  platform::DosDisk dosDisk(platform::hostFileSystem());
  TosserBase b;
  dir.write("linux.jhr", b.jhr);
  dir.write("linux.jdt", b.jdt);
  dir.write("linux.jdx", b.jdx);
  // One pipe tells the parent that the lock is held, the other tells the child to end; no step
  // depends on timing.
  int toChild[2], fromChild[2];
  ASSERT_EQ(::pipe(toChild), 0);
  ASSERT_EQ(::pipe(fromChild), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int fd = ::open((dir / "linux.jhr").c_str(), O_RDWR);
    struct flock fl {};
    // A write lock on byte 0 alone, asked for without waiting; the child reports y or n, then
    // blocks in read and so keeps the lock.
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 1;
    char c = ::fcntl(fd, F_SETLK, &fl) == 0 ? 'y' : 'n';
    (void)!::write(fromChild[1], &c, 1);
    (void)!::read(toChild[0], &c, 1);
    ::_exit(0);
  }
  char locked = 0;
  ASSERT_EQ(::read(fromChild[0], &locked, 1), 1);
  ASSERT_EQ(locked, 'y');
  JamBase base;
  ASSERT_EQ(base.open(dosDisk, dir / "LINUX", platform::DosFile::Access::kReadWrite).code(), 0);
  EXPECT_EQ(base.markReceived(100, kDate, 50, platform::hostClock()).code(), platform::kLockViolation);
  EXPECT_EQ(dir.read("linux.jhr"), b.jhr);
  (void)!::write(toChild[1], "x", 1);
  // The lock goes when the child ends, so the parent waits for that before it tries again.
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_EQ(base.markReceived(100, kDate, 50, platform::hostClock()).code(), 0);
  EXPECT_EQ(getLe32(dir.read("linux.jhr"), b.offsets[0] + kAttribute), 0x01000008u);
  for (int fd : {toChild[0], toChild[1], fromChild[0], fromChild[1]}) ::close(fd);
}

}  // namespace

// The mark that an update compares is the base's next number and its
// ModCounter; when the index's size cannot be asked it is no mark at all,
// never a base without records (which the next update would read whole).
TEST_F(Jam, TheScansMarkIsTheNextNumberOrTheFailureOfTheIndexSize) {
  TosserBase b;
  install(b);
  platform::FaultFileSystem faulty(fs);
  dosDisk.useFileSystem(faulty);
  // failed starts with values that no mark of this base has, so the checks at the end can see
  // whether a failed call wrote to it.
  JamMark mark, failed{1, 1};
  bool failedOk = true;
  {
    // The scan ends with this block, while dosDisk still points at the disk it was opened on. The
    // result is kept in failedOk and checked afterwards.
    JamAreaScan scan;
    ASSERT_EQ(scan.open(dosDisk, "/mail/linux").code(), 0);
    ASSERT_EQ(scan.mark(mark).code(), 0);
    faulty.failNth(platform::FaultFileSystem::Kind::kStatus, 1, EIO);
    failedOk = scan.mark(failed).ok();
  }
  dosDisk.useFileSystem(fs);
  // 100 plus three index records; the deleted slot counts, because its number is not given out
  // again.
  EXPECT_EQ(mark.next, 103u);
  EXPECT_EQ(mark.modCounter, 7u);
  EXPECT_FALSE(failedOk);
  EXPECT_EQ(failed.next, 1u);
  EXPECT_EQ(failed.modCounter, 1u);
}
