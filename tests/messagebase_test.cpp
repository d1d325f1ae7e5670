/*
 * Checks the door's view of a JAM message base: reading messages as MessageRecords, marking them
 * received, deleting them, and saving replies linked to the message they answer. A test appends
 * messages through the JAM module, acts on them through the message base interface, and then reads
 * the result back through the JAM module or straight from the header bytes. Everything runs on a
 * file system in memory with a fake clock, so a wait for a lock costs no real time. The last tests
 * cover the text forms of a message reference and of the mark that tells a JAM area in the area
 * table.
 */
#include "common/messagebase.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/charset.h"
#include "common/log.h"
#include "common/namekey.h"
#include "platform/dosdisk.h"
#include "platform/filelock.h"
#include "platform/memoryfilesystem.h"
#include "support/fake_console.h"

namespace {

constexpr uint32_t kDate = 1798761600;  // 2027-01-01 00:00:00

// Builds the value from the highest byte down. The at() call throws if the file is shorter than
// the field, so a truncated file fails the test instead of giving a stray number.
uint32_t le32At(const std::string& bytes, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | uint8_t(bytes.at(at + size_t(i)));
  return v;
}
// Overwrites four bytes in place, low byte first. The string must already reach past at + 3, as it
// is not extended.
void setLe32(std::string& bytes, size_t at, uint32_t v) {
  for (size_t i = 0; i < 4; ++i) bytes[at + i] = char((v >> (8 * i)) & 0xFF);
}

// Header fields by their offsets in a 76-byte message header.
constexpr size_t kTimesRead = 12, kReplyTo = 24, kReply1st = 28, kDateReceived = 40, kAttribute = 52;
// Offsets in the header of the base itself, at the start of the .JHR. The first message header
// follows at byte 1024, so the tests read a field of message 1 at 1024 plus one of the offsets
// above.
constexpr size_t kModCounter = 8, kActiveMsgs = 12, kBaseMsgNum = 20;

// Stops at lineCount, because the vector may hold more entries than the message has lines.
std::vector<std::string> linesOf(const MessageRecord& msg) {
  return std::vector<std::string>(msg.lines.begin(), msg.lines.begin() + msg.lineCount);
}

// A JAM base /mail/LINUX on a file system in memory, its messages appended
// by the JAM module as a tosser would leave them.
class MessageBaseTest : public ::testing::Test {
 protected:
  // The base is created as LINUX while the tests mostly open it as linux, so each of them also
  // relies on names being found in either letter case.
  void SetUp() override {
    fs.writeFolder("/mail");
    ASSERT_EQ(createJamBase(disk, "/mail/LINUX", kDate).code(), 0);
  }

  // Makes the base's first number first (as a base whose early messages
  // were purged).
  void startAt(uint32_t first) {
    // Patches the header on disk directly, so it has to run before the first message is appended
    // and numbered.
    std::string jhr = fs.readFile("/mail/LINUX.JHR");
    setLe32(jhr, kBaseMsgNum, first);
    fs.writeFile("/mail/LINUX.JHR", jhr);
  }

  // Returns the number that appendMessage stored in the header. The JamBase is local and gone on
  // return, so the code under test opens the base afresh. A failure is reported but does not stop
  // the test.
  uint32_t append(std::vector<JamSubfield> subfields, const std::string& text, uint32_t attribute,
                  uint32_t replyTo = 0) {
    JamMessage m;
    m.subfields = std::move(subfields);
    m.text = text;
    m.header.attribute = attribute;
    m.header.dateWritten = kDate;
    // One minute after the writing date, so that a test can tell the written stamp from the
    // arrived one.
    m.header.dateProcessed = kDate + 60;
    JamBase base;
    EXPECT_EQ(base.open(disk, "/mail/linux", platform::DosFile::Access::kReadWrite).code(), 0);
    EXPECT_EQ(base.appendMessage(m, replyTo, 0, clock).code(), 0);
    return m.header.messageNumber;
  }

  // The default makes an echo message. The three bytes of its text are all that the .JDT holds for
  // it.
  uint32_t appendSimple(const std::string& from, const std::string& to, uint32_t attribute = kJamTypeEcho) {
    return append({{kJamSenderName, 0, from}, {kJamReceiverName, 0, to}, {kJamSubject, 0, "Hello"}}, "Hi\r",
                  attribute);
  }

  // Reads through the JAM module rather than the message base, so what saveMessage wrote is
  // checked independently of the code that converts messages for the door.
  JamMessage stored(uint32_t number) {
    JamBase base;
    JamMessage m;
    EXPECT_EQ(base.open(disk, "/mail/linux", platform::DosFile::Access::kRead).code(), 0);
    EXPECT_EQ(base.readMessage(number, m, JamBase::Text::kRead).code(), 0);
    return m;
  }

  std::string jhr() const { return fs.readFile("/mail/LINUX.JHR"); }

  // Takes the base's lock as a tosser does, on byte 0 of the .JHR: the code.
  int lockAsATosser(platform::FileLock& tosser) {
    // The wait is 0: the base must be free at this moment, or the test's own set-up fails. The
    // lock stays with the caller's object until it is released.
    return tosser
        .acquire(disk, "/mail/LINUX.JHR", platform::FileLock::Mode::kFirstByte,
                 platform::FileLock::Missing::kFail, 0, clock)
        .code();
  }

  // The disk is built on fs, so fs has to be declared before it.
  platform::MemoryFileSystem fs;
  platform::DosDisk disk{fs};
  FakeClock clock;
};

TEST_F(MessageBaseTest, AJamMessageReadsAsTheDoorShowsAMessageFile) {
  // The subfields cover the different ways of being shown: names and subject go to header fields,
  // MSGID and CHRS become kludge lines at the top, SEEN-BY and PATH go to the end, and the unknown
  // 9999 appears nowhere.
  const uint32_t n = append({{kJamOriginAddress, 0, "2:280/1"},
                             {kJamSenderName, 0, "Ann Other"},
                             {kJamReceiverName, 0, std::string("J\xc3\xb6rg M\xc3\xbcller\0junk", 19)},
                             {kJamSubject, 0,
                              "Gr\xc3\xbc\xc3\x9f"
                              "e"},
                             {kJamMsgId, 0, "2:280/1 0000abcd"},
                             {kJamFtsKludge, 0, "CHRS: UTF-8 4"},
                             {9999, 0, "kept, never shown"},
                             {kJamSeenBy, 0, "280/1 2"},
                             {kJamPath, 0, "280/1"}},
                            "Hallo J\xc3\xb6rg,\rline two\r", kJamTypeEcho | kJamPrivate | kJamRead, 0);
  ASSERT_EQ(n, 1u);
  auto base = openMessageBase(disk, "/mail/linux", true);
  // The reference carries the path in the spelling used for opening, not the one on disk.
  EXPECT_EQ(base->reference(1), "/mail/linux:1");

  MessageRecord msg;
  std::string ref;
  ASSERT_EQ(base->findMessage(1, ref, msg).code(), 0);
  EXPECT_EQ(ref, "/mail/linux:1");
  EXPECT_EQ(msg.fromName, "Ann Other");
  EXPECT_EQ(msg.toName, "J\xc3\xb6rg M\xc3\xbcller");  // up to the NUL, as a header field reads
  EXPECT_EQ(msg.subject,
            "Gr\xc3\xbc\xc3\x9f"
            "e");
  EXPECT_EQ(msg.dateText, messageDateTime(jamDateFields(kDate)));
  // Private and read have counterparts among the door's attributes; the echo type has none and
  // drops out.
  EXPECT_EQ(msg.attribute, kMsgPrivate | kMsgReceived);
  // Net and node come out of the origin address 2:280/1, which in the base is a text subfield.
  EXPECT_EQ(msg.origNet, 280);
  EXPECT_EQ(msg.origNode, 1);
  EXPECT_EQ(msg.dateWritten, packDosDateTime({2027, 1, 1, 0, 0, 0}));
  // The processing date, 60 seconds after midnight, serves as the arrival stamp.
  EXPECT_EQ(msg.dateArrived, packDosDateTime({2027, 1, 1, 0, 1, 0}));
  // findMessage fills the header fields alone. The lines come with readMessage further down.
  EXPECT_EQ(msg.lineCount, 0);
  EXPECT_EQ(base->charsetOf(ref), kUtf8Charset);
  EXPECT_EQ(base->kludge(ref, "MSGID"), "2:280/1 0000abcd");
  // CHRS has no subfield type of its own here, so it is found by its name at the start of a
  // general kludge, and the name is taken off the value.
  EXPECT_EQ(base->kludge(ref, "CHRS"), "UTF-8 4");
  EXPECT_EQ(base->kludge(ref, "REPLY"), "");

  MessageRecord whole;
  ASSERT_EQ(messageBaseOf(disk, ref)->readMessage(ref, whole).code(), 0);
  // The MSGID subfield holds the bare id, and reading puts the 0x01 and the name back in front.
  // SEEN-BY gets its name without a 0x01, PATH gets both. The text is split at its CRs, and the
  // last CR adds no empty line.
  EXPECT_EQ(linesOf(whole), (std::vector<std::string>{"\x01MSGID: 2:280/1 0000abcd",
                                                      "\x01"
                                                      "CHRS: UTF-8 4",
                                                      "Hallo J\xc3\xb6rg,", "line two", "SEEN-BY: 280/1 2",
                                                      "\x01PATH: 280/1"}));
}

TEST_F(MessageBaseTest, NumbersCountFromTheBaseNumberAndDeletedOrForeignOnesAreNotThere) {
  // With the base number 100 the first message is 100 and sits at the first place of the index, so
  // a lookup that forgot to subtract the base number would miss it.
  startAt(100);
  ASSERT_EQ(appendSimple("Joe", "Sam Sysop"), 100u);
  ASSERT_EQ(appendSimple("Ann", "Sam Sysop"), 101u);
  ASSERT_EQ(appendSimple("Bob", "Sam Sysop"), 102u);
  auto base = openMessageBase(disk, "/mail/linux", true);
  ASSERT_EQ(base->deleteMessage("/mail/linux:101", clock).code(), 0);

  MessageRecord msg;
  std::string ref;
  EXPECT_EQ(base->findMessage(101, ref, msg).code(), platform::kFileNotFound);
  // The reference is filled in even when the message is not there.
  EXPECT_EQ(ref, "/mail/linux:101");
  // 99 lies just below the base number; 0 and -5 must not wrap round to some large unsigned
  // number.
  EXPECT_EQ(base->findMessage(99, ref, msg).code(), platform::kFileNotFound);
  EXPECT_EQ(base->findMessage(0, ref, msg).code(), platform::kFileNotFound);
  EXPECT_EQ(base->findMessage(-5, ref, msg).code(), platform::kFileNotFound);
  ASSERT_EQ(base->findMessage(102, ref, msg).code(), 0);
  EXPECT_EQ(msg.fromName, "Bob");
  // A reference that names another base, or has the form of a message file, is refused although
  // this base does hold a message 100.
  EXPECT_EQ(base->readHeader("/mail/other:100", msg).code(), platform::kFileNotFound);
  EXPECT_EQ(base->readHeader("/mail/linux\\100.MSG", msg).code(), platform::kFileNotFound);
  // Deleting took the active count from 3 to 2. A second deletion of the same number finds
  // nothing.
  EXPECT_EQ(le32At(jhr(), kActiveMsgs), 2u);
  EXPECT_EQ(base->deleteMessage("/mail/linux:101", clock).code(), platform::kFileNotFound);

  // A base that is not there is a missing message, not a crash.
  EXPECT_EQ(openMessageBase(disk, "/mail/gone", true)->findMessage(1, ref, msg).code(),
            platform::kFileNotFound);
}

TEST_F(MessageBaseTest, AReferenceTooLongForTheFoundListNamesNoMessageRatherThanAnother) {
  const std::string path = "/mail/" + std::string(63, 'x');  // 69 characters: ":99" fits, ":100" not
  ASSERT_EQ(createJamBase(disk, path, kDate).code(), 0);
  JamBase base;
  ASSERT_EQ(base.open(disk, path, platform::DosFile::Access::kReadWrite).code(), 0);
  // A hundred messages are needed because 100 is the first number of three digits. Its reference
  // is 69 + 4 = 73 characters long, one more than the 72 of message 99.
  for (int i = 0; i < 100; ++i) {
    JamMessage m;
    m.subfields = {{kJamReceiverName, 0, "Sam Sysop"}};
    ASSERT_EQ(base.appendMessage(m, 0, 0, clock).code(), 0);
  }
  auto area = openMessageBase(disk, path, true);
  MessageRecord msg;
  std::string ref;
  EXPECT_EQ(area->findMessage(99, ref, msg).code(), 0);
  EXPECT_EQ(ref, path + ":99");
  // reference() gives the full text without the cut, so the caller sees what the found list would
  // lose.
  EXPECT_EQ(area->reference(100), path + ":100");
  EXPECT_EQ(area->findMessage(100, ref, msg).code(), platform::kFileNotFound);
  EXPECT_EQ(ref, path + ":10");  // as the found list would hold it: message 10's reference
}

TEST_F(MessageBaseTest, MarkingReceivedSetsReadUnderTheLockAndWaitsForAnotherWriter) {
  appendSimple("Joe", "Sam Sysop");
  const std::string before = jhr();
  platform::FileLock tosser;
  ASSERT_EQ(lockAsATosser(tosser), 0);
  auto base = messageBaseOf(disk, "/mail/linux:1");
  // The wait runs on the fake clock, which has to have moved on by at least kLockWaitMs when the
  // attempt is given up. No byte of the .JHR may change in that case.
  EXPECT_EQ(base->markReceived("/mail/linux:1", clock).code(), platform::kLockViolation);
  EXPECT_GE(clock.now, JamBase::kLockWaitMs);
  EXPECT_EQ(jhr(), before);
  tosser.release();

  clock.date = platform::DateTimeFields{2027, 1, 3, 17, 9, 7};  // at time 0: the wait above took 10 s
  ASSERT_EQ(base->markReceived("/mail/linux:1", clock).code(), 0);
  const std::string after = jhr();
  // The read mark is added to the type bit already there, the times read go from 0 to 1, and the
  // base's modification counter rises by one so that other programs can notice the change.
  EXPECT_EQ(le32At(after, 1024 + kAttribute), kJamTypeEcho | kJamRead);
  EXPECT_EQ(le32At(after, 1024 + kTimesRead), 1u);
  // The clock's date was set for time 0 and ten seconds have passed in the wait: 17:09:07 becomes
  // 17:09:17.
  EXPECT_EQ(le32At(after, 1024 + kDateReceived), jamDate({2027, 1, 3, 17, 9, 17}));  // the run's clock
  EXPECT_EQ(le32At(after, kModCounter), le32At(before, kModCounter) + 1);
  MessageRecord msg;
  ASSERT_EQ(base->readHeader("/mail/linux:1", msg).code(), 0);
  EXPECT_EQ(msg.attribute, kMsgReceived);
}

// The reply as the door's save leaves it in the MessageRecord: its kludge
// lines first, the text and the closing lines after.
MessageRecord replyRecord() {
  // The first three lines start with 0x01 and are kludges, which a JAM base keeps as subfields.
  // The rest is text, with an empty line, a blank one and an empty last one to show what becomes
  // of each.
  MessageRecord reply;
  reply.fromName = "Sam Sysop";
  reply.toName = "Joe Bloggs";
  reply.subject = "Re: Hello";
  reply.attribute = kMsgLocal;
  // DOS stamps count in steps of two seconds, so the 7 of the clock is 6 here. The test that sets
  // how.written to the odd second can therefore tell which of the two was stored.
  reply.dateWritten = packDosDateTime({2027, 1, 3, 17, 9, 6});
  reply.lines = {"\x01MSGID: 2:280/2 0000001a",
                 "\x01REPLY: 2:280/1 0000abcd",
                 "\x01"
                 "CHRS: CP437 2",
                 "Thanks, \x84!",
                 "",
                 " ",
                 "--- QuilMail v3.15",
                 " * Origin: Home (2:280/2)",
                 ""};
  // Must be set by hand after the lines, because readers go by the count and not by the size of
  // the vector.
  reply.lineCount = uint16_t(reply.lines.size());
  return reply;
}

TEST_F(MessageBaseTest, AReplyIsAppendedWithItsKludgesAsSubfieldsAndLinkedToTheMessageAnswered) {
  appendSimple("Joe Bloggs", "Sam Sysop");
  // Message 2 already answers message 1, so the saved reply has to be hung behind an existing
  // answer instead of becoming the first.
  const uint32_t earlier =
      append({{kJamSenderName, 0, "Ann"}, {kJamReceiverName, 0, "Joe Bloggs"}}, "Me too\r", kJamTypeEcho, 1);
  ASSERT_EQ(earlier, 2u);
  const std::string before = jhr();
  auto base = messageBaseOf(disk, "/mail/linux:1");
  NewMessage how;
  how.answered = "/mail/linux:1";
  how.echo = true;
  how.originAddress = "2:280/2";
  how.written = {2027, 1, 3, 17, 9, 7};  // an odd second, which a message file's stamp cannot hold
  const SavedMessage saved = base->saveMessage(replyRecord(), how, clock);
  ASSERT_EQ(saved.error.code(), 0);
  EXPECT_EQ(saved.reference, "/mail/linux:3");

  const JamMessage reply = stored(3);
  // The order matters, as the loop compares position by position. MSGID and REPLY lose their names
  // because the subfield type says it; CHRS goes into the general type and keeps its name.
  const std::vector<JamSubfield> want = {
      {kJamOriginAddress, 0, "2:280/2"},   {kJamSenderName, 0, "Sam Sysop"},
      {kJamReceiverName, 0, "Joe Bloggs"}, {kJamSubject, 0, "Re: Hello"},
      {kJamMsgId, 0, "2:280/2 0000001a"},  {kJamReplyId, 0, "2:280/1 0000abcd"},
      {kJamFtsKludge, 0, "CHRS: CP437 2"}};
  ASSERT_EQ(reply.subfields.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(reply.subfields[i].loId, want[i].loId) << i;
    EXPECT_EQ(reply.subfields[i].data, want[i].data) << i;
  }
  // The six text lines are joined by CRs, so the empty line and the blank one survive, and the
  // empty last line leaves just the CR after the origin line.
  EXPECT_EQ(reply.text, "Thanks, \x84!\r\r \r--- QuilMail v3.15\r * Origin: Home (2:280/2)\r");
  EXPECT_EQ(reply.header.attribute, kJamLocal | kJamTypeEcho);  // not SENT: the tosser exports it
  EXPECT_EQ(reply.header.replyTo, 1u);
  // The checksums are taken over the bare ids, without the 0x01 and the kludge name.
  EXPECT_EQ(reply.header.msgIdCrc, jamNameCrc("2:280/2 0000001a"));
  EXPECT_EQ(reply.header.replyCrc, jamNameCrc("2:280/1 0000abcd"));
  // The date comes from how.written with its odd second, not from the two-second stamp in the
  // record.
  EXPECT_EQ(reply.header.dateWritten, jamDate({2027, 1, 3, 17, 9, 7}));
  EXPECT_EQ(reply.header.dateProcessed, 0u);  // for the tosser to set when it exports it
  EXPECT_EQ(reply.header.timesRead, 0u);
  // The answer joins the chain of answers of message 1 after message 2.
  EXPECT_EQ(stored(1).header.reply1st, 2u);
  EXPECT_EQ(stored(2).header.replyNext, 3u);
  const std::string after = jhr();
  EXPECT_EQ(le32At(after, kActiveMsgs), le32At(before, kActiveMsgs) + 1);
  EXPECT_EQ(le32At(after, kModCounter), le32At(before, kModCounter) + 1);
  // An index entry takes 8 bytes, so the third message's begins at byte 16, with the checksum of
  // the receiver's name in front.
  EXPECT_EQ(le32At(fs.readFile("/mail/LINUX.JDX"), 16), jamNameCrc("Joe Bloggs"));

  // The message answered comes back, with nothing left to link.
  MessageRecord msg;
  // saveMessage already did the linking under JAM, so this call returns the answered message and
  // leaves its links as they are. The first answer is still message 2, not the new message 3.
  EXPECT_EQ(base->linkReply("/mail/linux:1", saved, msg, clock).code(), 0);
  EXPECT_EQ(msg.fromName, "Joe Bloggs");
  EXPECT_EQ(msg.nextReply, 2u);
  EXPECT_EQ(le32At(jhr(), 1024 + kReply1st), 2u);
  EXPECT_EQ(le32At(jhr(), 1024 + kReplyTo), 0u);
}

TEST_F(MessageBaseTest, AReplyOutsideAnEchoAreaAnswersInKind) {
  // Message 1 is netmail and message 2 local. how.echo stays unset, so the type of each reply has
  // to come from the message it answers.
  append({{kJamOriginAddress, 0, "1:2/3"},
          {kJamDestAddress, 0, "2:280/2"},
          {kJamSenderName, 0, "Joe"},
          {kJamReceiverName, 0, "Sam Sysop"}},
         "Netmail\r", kJamTypeNet | kJamPrivate);
  append({{kJamSenderName, 0, "Ann"}, {kJamReceiverName, 0, "Sam Sysop"}}, "Local\r", kJamTypeLocal);
  auto base = messageBaseOf(disk, "/mail/linux:1");
  NewMessage how;
  how.originAddress = "2:280/2";
  MessageRecord reply = replyRecord();
  reply.attribute = kMsgLocal | kMsgPrivate;

  how.answered = "/mail/linux:1";
  ASSERT_EQ(base->saveMessage(reply, how, clock).error.code(), 0);
  const JamMessage net = stored(3);
  EXPECT_EQ(net.header.attribute, kJamLocal | kJamPrivate | kJamTypeNet);
  ASSERT_GE(net.subfields.size(), 2u);
  EXPECT_EQ(net.subfields[0].loId, kJamOriginAddress);
  EXPECT_EQ(net.subfields[1].loId, kJamDestAddress);
  // The destination of a netmail reply is the origin address of the message answered, 1:2/3.
  EXPECT_EQ(net.subfields[1].data, "1:2/3");

  how.answered = "/mail/linux:2";
  ASSERT_EQ(base->saveMessage(replyRecord(), how, clock).error.code(), 0);
  const JamMessage local = stored(4);
  EXPECT_EQ(local.header.attribute, kJamLocal | kJamTypeLocal);
  // The local message has no address to answer to, so the reply gets no destination.
  EXPECT_EQ(findJamSubfield(local, kJamDestAddress), nullptr);
}

TEST_F(MessageBaseTest, AReplyTooLongIsNotSavedAndALockedBaseIsNotSavedAfterTheWait) {
  appendSimple("Joe", "Sam Sysop");
  const std::string before = jhr();
  auto base = messageBaseOf(disk, "/mail/linux:1");
  NewMessage how;
  how.answered = "/mail/linux:1";
  MessageRecord reply = replyRecord();
  // 200 lines of 79 characters make 15,800 bytes before line ends. The refusal must come before
  // anything is written, as the comparison at the end of the test covers this attempt too.
  reply.lines.assign(200, std::string(79, 'x'));
  reply.lineCount = 200;
  EXPECT_EQ(base->saveMessage(reply, how, clock).error.code(), kMessageTextTooLong);

  platform::FileLock tosser;
  ASSERT_EQ(lockAsATosser(tosser), 0);
  EXPECT_EQ(base->saveMessage(replyRecord(), how, clock).error.code(), platform::kLockViolation);
  // Neither refusal may leave a trace: the header file is unchanged and the .JDT still holds just
  // the text of message 1.
  EXPECT_EQ(jhr(), before);
  EXPECT_EQ(fs.readFile("/mail/LINUX.JDT"), "Hi\r");
}

TEST(MessageReference, JamReferencesAreTheBaseAColonAndADecimalNumber) {
  struct Case {
    std::string ref;
    bool jam;
    std::string base;
    uint32_t number;
  } cases[] = {
      {"C:\\MAIL\\LINUX:12", true, "C:\\MAIL\\LINUX", 12},
      {"/mail/linux:4294967295", true, "/mail/linux", 4294967295u},
      {"/mail/linux:4294967296", false, "", 0},
      {"/mail/linux:", false, "", 0},
      {"/mail/linux:1x", false, "", 0},
      {"/mail/linux:-1", false, "", 0},
      {"C:\\MAIL\\12.MSG", false, "", 0},
      {"C:12", false, "", 0},  // a drive's colon
      {"C:\\MAIL\\007.msg", false, "", 0},
  };
  for (const Case& c : cases) {
    std::string base;
    uint32_t number = 0;
    EXPECT_EQ(isJamReference(c.ref, &base, &number), c.jam) << c.ref;
    if (!c.jam) continue;
    EXPECT_EQ(base, c.base);
    EXPECT_EQ(number, c.number);
    // Putting the parts together again must give the same text, so a reference can be taken apart
    // and rebuilt without loss.
    EXPECT_EQ(jamReference(base, number), c.ref);
    EXPECT_EQ(messageNumberText(c.ref), std::to_string(c.number));
    EXPECT_EQ(referenceNumber(c.ref), c.number);
  }
  EXPECT_EQ(referenceNumber("C:\\MAIL\\12.MSG"), 12u);
  // 70000 - 65536 = 4464 is what remains in 16 bits.
  EXPECT_EQ(referenceNumber("C:\\MAIL\\70000.MSG"), uint32_t(70000 & 0xFFFF));  // 16 bits, as ever
}

TEST(MessageReference, TheAreaTableMarksAJamAreaByItsNextNumberAndModCounter) {
  // The mark is the word JAM, the next number and the modification counter, with one blank between
  // each.
  EXPECT_EQ(encodeJamMark({101, 7}), "JAM 101 7");
  struct Case {
    std::string text;
    bool mark;
    uint32_t next, counter;
  } cases[] = {
      {"JAM 101 7", true, 101, 7},
      {"JAM 4294967295 0", true, 4294967295u, 0},
      {"JAM 4294967296 0", false, 0, 0},
      {"JAM 1", false, 0, 0},
      {"JAM 1 2 3", false, 0, 0},
      {"JAM  1 2", false, 0, 0},
      {"C:\\MAIL\\JAM 1\\2.MSG", false, 0, 0},
      {"C:\\MAIL\\12.MSG", false, 0, 0},
      {"", false, 0, 0},
  };
  for (const Case& c : cases) {
    JamMark mark;
    EXPECT_EQ(decodeJamMark(c.text, mark), c.mark) << c.text;
    if (c.mark) {
      EXPECT_EQ(mark.next, c.next);
      EXPECT_EQ(mark.modCounter, c.counter);
    }
    // isJamArea has to reach the same verdict as the decoder when the text sits in
    // nextMessagePath.
    AreaTableRecord area;
    area.nextMessagePath = c.text;
    EXPECT_EQ(isJamArea(area), c.mark);
  }
}

}  // namespace
