/*
 * Checks how a message file, a fixed header of 190 bytes followed by text, is read, written and
 * named. The header tests compare a decoded and encoded fixture byte for byte; the cutting tests
 * turn raw text into display lines of at most 79 characters; the fixture's tests then do the same
 * through real files in a temporary folder mounted as drive C:. Failures are covered with their
 * codes, and the tests also look at what is left behind: no partial file, and no lines in the
 * record after a failed read. Number and name helpers, which choose or recognise a file such as
 * 12.MSG, come in between and at the end.
 */
#include "common/msgfile.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/dosfile.h"
#include "platform/filesystem.h"
#include "support/tempdir.h"

namespace {

std::string repeat(std::string_view s, size_t n) {
  std::string r;
  for (size_t i = 0; i < n; ++i) r += s;
  return r;
}

// A text field as the file holds it: the text, then NULs to the width.
std::string nulFilled(std::string_view text, size_t width) {
  // A text longer than the width is cut, since resize works both ways.
  std::string r(text);
  r.resize(width, '\0');
  return r;
}

// Goes by lineCount, because entries beyond it may be left from an earlier use of the record.
std::vector<std::string> linesOf(const MessageRecord& msg) {
  return std::vector<std::string>(msg.lines.begin(), msg.lines.begin() + msg.lineCount);
}

// The header of 4 April 1990, 9:05:07, spelled out byte by byte.
const std::string kHeader = nulFilled("Jan de Vries", 36) + nulFilled("Mary Smith", 36) +
                            nulFilled("Re: the meeting", 72) + nulFilled(" 4 Apr 90  9:05:07", 20) +
                            std::string("\x02\x00"       // times read 2
                                        "\x0c\x00"       // destination node 12
                                        "\x22\x01"       // origin node 0x0122
                                        "\x01\x00"       // cost 1
                                        "\x12\x02"       // origin net 0x0212
                                        "\x00\x01"       // destination net 0x0100
                                        "\x84\x14\xa3\x48"  // written: date word 0x1484, time word 0x48a3
                                        "\x85\x14\x00\x60"  // arrived: date word 0x1485, time word 0x6000
                                        "\x07\x00"       // reply to 7
                                        "\x05\x01"       // attribute 0x0105
                                        "\x09\x00",      // next reply 9
                                        26);

// Expects the values of kHeader, so a test that alters the header before writing it cannot use
// this.
void expectFixtureFields(const MessageRecord& msg) {
  EXPECT_EQ(msg.fromName, "Jan de Vries");
  EXPECT_EQ(msg.toName, "Mary Smith");
  EXPECT_EQ(msg.subject, "Re: the meeting");
  EXPECT_EQ(msg.dateText, " 4 Apr 90  9:05:07");
  EXPECT_EQ(msg.timesRead, 2);
  EXPECT_EQ(msg.destNode, 12);
  EXPECT_EQ(msg.origNode, 0x0122);
  EXPECT_EQ(msg.cost, 1);
  EXPECT_EQ(msg.origNet, 0x0212);
  EXPECT_EQ(msg.destNet, 0x0100);
  // On disk the date word comes before the time word, each low byte first: 84 14 A3 48. In memory
  // the date is the upper half, which makes a later stamp the larger number.
  EXPECT_EQ(msg.dateWritten, 0x148448a3u);  // date high, time low
  EXPECT_EQ(msg.dateArrived, 0x14856000u);
  EXPECT_EQ(msg.replyTo, 7);
  EXPECT_EQ(msg.attribute, 0x0105);
  EXPECT_EQ(msg.nextReply, 9);
}

// Gives each test an empty folder that the code sees as drive C:, and one message record. The
// tests write with the folder's own names and read with DOS paths, so both views of a file can be
// compared.
class MessageFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Other tests count on offsets into this header, for example 186 for the attribute, so a wrong
    // total stops the test at once.
    ASSERT_EQ(kHeader.size(), kMessageHeaderSize);
    disk.setDriveRoot('C', folder.path());
  }
  TempDir folder;
  platform::DosDisk disk{platform::hostFileSystem()};
  MessageRecord msg;
};

TEST(MessageHeader, DecodesAndEncodesTheSpelledOutFixture) {
  ASSERT_EQ(kHeader.size(), kMessageHeaderSize);
  MessageRecord msg;
  decodeMessageHeader(reinterpret_cast<const uint8_t*>(kHeader.data()), msg, NoNul::kEmpty);
  expectFixtureFields(msg);
  // Filled with 0x55 so that a byte the encoder leaves untouched differs from the fixture.
  std::string encoded(kMessageHeaderSize, '\x55');
  encodeMessageHeader(msg, reinterpret_cast<uint8_t*>(encoded.data()));
  EXPECT_EQ(encoded, kHeader);
}

TEST(MessageHeader, EncodingFillsStringFieldsWithNulsAndKeepsOneNul) {
  MessageRecord msg;
  msg.fromName = "Al";
  // The field is 72 bytes wide and its last byte stays NUL, so 71 of the 80 characters are kept.
  msg.subject = std::string(80, 'S');  // longer than the field
  std::string encoded(kMessageHeaderSize, '\x55');
  encodeMessageHeader(msg, reinterpret_cast<uint8_t*>(encoded.data()));
  EXPECT_EQ(encoded.substr(0, 36), nulFilled("Al", 36));
  // The name that was not set must come out as 36 NULs and not as the 0x55 the buffer started
  // with.
  EXPECT_EQ(encoded.substr(36, 36), std::string(36, '\0'));
  EXPECT_EQ(encoded.substr(72, 72), std::string(71, 'S') + '\0');
  // The four text fields end at 36 + 36 + 72 + 20 = 164; the number fields take the remaining 26
  // bytes.
  EXPECT_EQ(encoded.substr(164), std::string(26, '\0'));
}

TEST(MessageHeader, PacksTheClockAsDosDateHighTimeLow) {
  // 4 April 1990, 9:05:07: the fixture's date and time words 0x1484, 0x48a3.
  EXPECT_EQ(packDosDateTime({1990, 4, 4, 9, 5, 7}), 0x148448a3u);
  // 31 December 2026, 23:59:59: every field at its widest, the seconds halved.
  EXPECT_EQ(packDosDateTime({2026, 12, 31, 23, 59, 59}), 0x5d9fbf7du);
}

// The cutting of message text into display lines.
struct CutCase {
  // Printed when a case fails, as the cut lines alone would not tell which one it was.
  const char* name;
  std::string text;
  std::vector<std::string> lines;
};

TEST(CutMessageLines, Cases) {
  const std::string a79(79, 'a');
  // CR ends a line, while LF and 0x8D are dropped. A dropped byte after the last CR still starts a
  // line, so CR LF at the end gives an empty one and a bare CR does not. The 80th character forces
  // a break: at the last blank, which is lost, or else after the 79th. In the case across dropped
  // bytes, 75 + 1 + 1 + 3 characters make 80, so the break falls at the blank and "bbbb" starts
  // the next line.
  const std::vector<CutCase> cases = {
      {"CR LF between two lines", "Hello\r\nWorld", {"Hello", "World"}},
      {"CR at the end gives no empty line", "Hello\r", {"Hello"}},
      {"CR LF at the end gives one empty line", "Hello\r\n", {"Hello", ""}},
      {"empty text gives no line", "", {}},
      {"LF alone is an empty line", "\n", {""}},
      {"two CRs are two empty lines", "\r\r", {"", ""}},
      {"LF carries no text and ends no line", "one\ntwo\n", {"onetwo"}},
      {"0x8D carries no text", "one\x8d two\x8d", {"one two"}},
      {"79 characters stay one line", a79 + "\r", {a79}},
      {"80 characters and CR break at the last blank",
       std::string(70, 'a') + " " + std::string(9, 'b') + "\r",
       {std::string(70, 'a'), std::string(9, 'b')}},
      {"blank as 80th character is dropped", a79 + " b", {a79, "b"}},
      {"80 characters without blank break after the 79th", a79 + "xy\r", {a79, "xy"}},
      {"160 characters without blank", std::string(160, 'x'),
       {std::string(79, 'x'), std::string(79, 'x'), "xx"}},
      {"blank first and no other gives an empty line", " " + std::string(79, 'x') + "y",
       {"", std::string(79, 'x'), "y"}},
      {"the break restarts after the blank across dropped bytes",
       std::string(75, 'a') + " b\nbbb\rc", {std::string(75, 'a'), "bbbb", "c"}},
      {"a 200-character paragraph breaks at blanks",
       repeat("abcd ", 40),
       {repeat("abcd ", 15) + "abcd", repeat("abcd ", 15) + "abcd", repeat("abcd ", 8)}},
      {"300 lines fit", repeat("x\r", 300), std::vector<std::string>(300, "x")},
  };
  for (const CutCase& c : cases) {
    MessageRecord msg;
    EXPECT_EQ(cutMessageLines(c.text, msg), 0) << c.name;
    EXPECT_EQ(linesOf(msg), c.lines) << c.name;
    // Here a character is one byte, so size() measures the line. The UTF-8 cases below leave this
    // check out: 79 box characters take 237 bytes.
    for (const std::string& line : linesOf(msg)) EXPECT_LE(line.size(), kMaxLineLength) << c.name;
  }
}

// A UTF-8 text counts characters, not bytes, and never cuts one: a line of
// box drawing (3 bytes a character, no blank) breaks after its 79th
// character, Cyrillic words at a blank as late as Latin ones, 0x8D within
// "э" stays, and stray continuation bytes are characters of their own.
TEST(CutMessageLines, Utf8CountsCharacters) {
  const std::string box = "\xe2\x95\x90";
  // Six characters in eleven bytes, the blank included. Fourteen words make 84 characters; the
  // 80th lies in the last word, so the line breaks at the blank in place 78 and keeps 77
  // characters.
  const std::string word = "\xd0\xa1\xd0\xbb\xd0\xbe\xd0\xb2\xd0\xbe ";  // "Слово " (6 characters)
  const std::vector<CutCase> cases = {
      {"box drawing", repeat(box, 100) + "\r", {repeat(box, 79), repeat(box, 21)}},
      {"words", repeat(word, 14) + "\r", {repeat(word, 12) + word.substr(0, 10), repeat(word, 1)}},
      {"e with 0x8D", "\xd1\x8d\r", {"\xd1\x8d"}},
      {"stray bytes", std::string(100, '\x80'), {std::string(79, '\x80'), std::string(21, '\x80')}},
      {"a lead byte cut off", "ab\xe2\x95\r", {"ab\xe2\x95"}},
  };
  for (const CutCase& c : cases) {
    MessageRecord msg;
    // The third argument switches to counting by UTF-8 characters. Without it the 0x8D in the
    // third case would be dropped as a soft break.
    EXPECT_EQ(cutMessageLines(c.text, msg, true), 0) << c.name;
    EXPECT_EQ(linesOf(msg), c.lines) << c.name;
  }
}

TEST(BuildMessageText, InUtf8A0x8DIsAByteOfALetterAndNoSoftBreak) {
  MessageRecord m;
  // The literal is split after \x01 because a hex escape takes in every hex digit that follows,
  // and C is one.
  m.lines = {"\x01" "CHRS: UTF-8 4", "\xd1\x8d\xd1\x82\xd0\xbe", "x"};
  m.lineCount = 3;
  std::string text;
  ASSERT_EQ(buildMessageText(m, text), 0);
  // Lines are joined by CR LF, the last one gets no line end, and a NUL closes the text.
  EXPECT_EQ(text, std::string("\x01" "CHRS: UTF-8 4\r\n\xd1\x8d\xd1\x82\xd0\xbe\r\nx") + '\0');
  // Changing the CHRS line alone changes the outcome, so the character set is taken from the
  // message itself and no argument is needed.
  m.lines[0] = "\x01" "CHRS: CP437 2";
  ASSERT_EQ(buildMessageText(m, text), 0);
  // In code page 437 it is the soft break: the line runs on.
  EXPECT_EQ(text, std::string("\x01" "CHRS: CP437 2\r\n\xd1\xd1\x82\xd0\xbex") + '\0');
}

TEST_F(MessageFileTest, ReadMessageCutsTheLinesOfAUtf8TextByCharacter) {
  const std::string box = "\xe2\x95\x90";
  const std::string text = "\x01" "CHRS: UTF-8 4\r" + repeat(box, 80) + "\r";
  // No flag is passed for the character set: readMessage has to find the CHRS line in the text
  // before it cuts. Of the 80 box characters, 79 fit on the first line and one goes over.
  folder.write("1.MSG", std::string(kMessageHeaderSize, '\0') + text + std::string(1, '\0'));
  ASSERT_EQ(readMessage(disk, "C:\\1.MSG", msg).code(), 0);
  EXPECT_EQ(linesOf(msg), (std::vector<std::string>{"\x01" "CHRS: UTF-8 4", repeat(box, 79), box}));
}

TEST(CutMessageLines, MoreThan20000LinesGiveCode211AndNoLines) {
  MessageRecord msg;
  EXPECT_EQ(cutMessageLines(repeat("x\r", 20000), msg), 0);
  EXPECT_EQ(msg.lineCount, 20000);
  EXPECT_EQ(msg.lines[19999], "x");
  // On overflow the count is set to 0 instead of keeping the first 20,000 lines, so a caller
  // cannot show part of a message as if it were whole.
  EXPECT_EQ(cutMessageLines(repeat("x\r", 20001), msg), kMessageTooManyLines);
  EXPECT_EQ(msg.lineCount, 0);
  // 20,000 lines ending in CR LF leave a 20,001st, empty line.
  EXPECT_EQ(cutMessageLines(repeat("x\r\n", 20000), msg), kMessageTooManyLines);
  EXPECT_EQ(msg.lineCount, 0);
}

TEST_F(MessageFileTest, ReadMessageGivesHeaderAndLinesUpToTheNul) {
  // The text ends at the first NUL, so "Junk" and "More" behind it must not turn up as lines.
  folder.write("1.MSG", kHeader + std::string("Hello\r\nWorld\0Junk\rMore", 23));
  EXPECT_EQ(readMessage(disk, "C:\\1.MSG", msg).code(), 0);
  expectFixtureFields(msg);
  EXPECT_EQ(linesOf(msg), (std::vector<std::string>{"Hello", "World"}));
}

TEST_F(MessageFileTest, ReadMessageWithoutNulReadsToTheEndOfTheFile) {
  // Stored in lower case and opened in upper case: the name is found without regard to case.
  folder.write("1.msg", kHeader + "Hello\rWorld");
  EXPECT_EQ(readMessage(disk, "C:\\1.MSG", msg).code(), 0);
  EXPECT_EQ(linesOf(msg), (std::vector<std::string>{"Hello", "World"}));
}

TEST_F(MessageFileTest, ReadMessageSizeLimit) {
  // Exactly 1 MiB: read. 14,766 lines of 70 characters and CR fill it.
  const std::string text = repeat(std::string(69, 't') + "e\r", 14766);
  // 14,766 * 71 = 1,048,386 bytes of text and 190 of header come to 1,048,576, the largest size
  // that is read.
  ASSERT_EQ(kMessageHeaderSize + text.size(), size_t(1048576));
  folder.write("1.MSG", kHeader + text);
  EXPECT_EQ(readMessage(disk, "C:\\1.MSG", msg).code(), 0);
  EXPECT_EQ(msg.lineCount, 14766);
  EXPECT_EQ(msg.lines[14765], std::string(69, 't') + "e");

  // The limit counts the whole file with its header, so a single byte more is refused and the
  // lines of the previous read are gone from the count.
  folder.write("2.MSG", kHeader + text + "e");
  EXPECT_EQ(readMessage(disk, "C:\\2.MSG", msg).code(), kMessageTooBig);
  EXPECT_EQ(msg.lineCount, 0);
}

TEST_F(MessageFileTest, ReadMessageOf20001LinesGivesCode211) {
  folder.write("1.MSG", kHeader + repeat("line\r", 20000) + '\0');
  EXPECT_EQ(readMessage(disk, "C:\\1.MSG", msg).code(), 0);
  EXPECT_EQ(msg.lineCount, 20000);
  // The same line limit as for the cutting alone, now passed on as the outcome of the whole read.
  folder.write("2.MSG", kHeader + repeat("line\r", 20001) + '\0');
  EXPECT_EQ(readMessage(disk, "C:\\2.MSG", msg).code(), kMessageTooManyLines);
  EXPECT_EQ(msg.lineCount, 0);
}

// A failed file call leaves nothing behind that a later read would take
// for its own failure.
TEST_F(MessageFileTest, AFailureBeforeAReadIsNotTheReadsOutcome) {
  folder.write("1.MSG", kHeader + "Hi" + '\0');
  platform::DosFile file;
  ASSERT_EQ(file.open(disk, "C:\\GONE.MSG", platform::DosFile::Access::kRead).code(),
            platform::kFileNotFound);
  // The failed open above was on another object and must not colour this result. The pair of reads
  // below checks the same for a failure inside readMessage.
  EXPECT_EQ(readHeader(disk, "C:\\1.MSG", msg).code(), 0);
  EXPECT_EQ(readMessage(disk, "C:\\GONE.MSG", msg).code(), platform::kFileNotFound);
  EXPECT_EQ(readMessage(disk, "C:\\1.MSG", msg).code(), 0);
  EXPECT_EQ(linesOf(msg), std::vector<std::string>{"Hi"});
}

TEST_F(MessageFileTest, ShortAndEmptyFiles) {
  folder.write("empty.msg", "");
  // 36 + 3 = 39 bytes, so the file ends inside the second name.
  folder.write("short.msg", nulFilled("Bob", 36) + "Ali");
  // readMessage takes a short file as it is: the fields it does not reach come out empty or 0, and
  // there are no lines.
  EXPECT_EQ(readMessage(disk, "C:\\EMPTY.MSG", msg).code(), 0);
  EXPECT_EQ(msg.fromName, "");
  EXPECT_EQ(msg.attribute, 0);
  EXPECT_EQ(msg.lineCount, 0);

  EXPECT_EQ(readMessage(disk, "C:\\SHORT.MSG", msg).code(), 0);
  EXPECT_EQ(msg.fromName, "Bob");
  EXPECT_EQ(msg.toName, "Ali");
  EXPECT_EQ(msg.lineCount, 0);

  // readHeader, by contrast, asks for the full 190 bytes. A short file is a read error, distinct
  // from a file that is not there.
  EXPECT_EQ(readHeader(disk, "C:\\SHORT.MSG", msg).code(), platform::kDiskReadError);
  EXPECT_EQ(readHeader(disk, "C:\\EMPTY.MSG", msg).code(), platform::kDiskReadError);
  EXPECT_EQ(readHeader(disk, "C:\\GONE.MSG", msg).code(), platform::kFileNotFound);
  EXPECT_EQ(readMessage(disk, "C:\\GONE.MSG", msg).code(), platform::kFileNotFound);
}

TEST_F(MessageFileTest, HeaderFieldsWithAndWithoutNul) {
  std::string header = kHeader;
  header.replace(0, 36, std::string("Bob\0junk", 8) + std::string(28, 'x'));  // NUL inside
  // Each of these fields is filled to its width, so it has no NUL to end at. The two reading
  // functions treat that case differently, as the two halves of this test show.
  header.replace(36, 36, std::string(36, 'T'));                                // no NUL at all
  header.replace(72, 72, std::string(72, 'S'));
  header.replace(144, 20, std::string(20, 'D'));
  folder.write("1.MSG", header + "Hi");

  EXPECT_EQ(readHeader(disk, "C:\\1.MSG", msg).code(), 0);
  EXPECT_EQ(msg.fromName, "Bob");
  // Without a NUL readHeader gives an empty text.
  EXPECT_EQ(msg.toName, "");
  EXPECT_EQ(msg.subject, "");
  EXPECT_EQ(msg.dateText, "");
  EXPECT_EQ(msg.lineCount, 0);

  EXPECT_EQ(readMessage(disk, "C:\\1.MSG", msg).code(), 0);
  EXPECT_EQ(msg.fromName, "Bob");
  // readMessage keeps the field but for its last character: 35 of 36, 71 of 72 and 19 of 20.
  EXPECT_EQ(msg.toName, std::string(35, 'T'));
  EXPECT_EQ(msg.subject, std::string(71, 'S'));
  EXPECT_EQ(msg.dateText, std::string(19, 'D'));
  EXPECT_EQ(linesOf(msg), std::vector<std::string>{"Hi"});
}

// Every text field full to its width without a NUL reads as empty (or cut)
// in memory; the received mark and the reply link must still leave its bytes
// on disk as they were, and change only their own words.
TEST_F(MessageFileTest, MarkAndLinkKeepFieldsWithoutNulByteForByte) {
  std::string header = kHeader;
  header.replace(0, 36, std::string(36, 'F'));
  header.replace(36, 36, std::string(36, 'T'));
  header.replace(72, 72, std::string(72, 'S'));
  header.replace(144, 20, std::string(20, 'D'));
  const std::string body("Hi\r\0", 4);
  folder.write("1.MSG", header + body);

  ASSERT_EQ(readMessage(disk, "C:\\1.MSG", msg).code(), 0);  // as the reader shows it
  // The change is passed as a function and applied to the header by updateHeader. The record read
  // above holds 35 of the 36 T's, so encoding it again would put a NUL in the last byte of that
  // field on disk.
  ASSERT_EQ(updateHeader(
                disk, "C:\\1.MSG", msg, [](MessageRecord& m) { m.attribute |= kMsgReceived; },
                platform::hostClock())
                .code(),
            0);
  ASSERT_EQ(updateHeader(
                disk, "C:\\1.MSG", msg, [](MessageRecord& m) { m.nextReply = 0x1234; }, platform::hostClock())
                .code(),
            0);

  std::string expected = header + body;
  expected[186] = '\x05' | '\x04';  // attribute 0x0105 plus received
  // The next reply is at byte 188, the last two bytes of the header, low byte first: 0x1234 is
  // stored as 34 12.
  expected.replace(188, 2, "\x34\x12");
  EXPECT_EQ(folder.read("1.MSG"), expected);
}

TEST_F(MessageFileTest, ReadHeaderKeepsTheLinesAndClearsTheCount) {
  folder.write("1.MSG", kHeader + "x");
  // The line stays in the vector while the count goes to 0. Code that looks at msg.lines without
  // the count would see the text of an earlier message.
  msg.lines = {"kept"};
  msg.lineCount = 1;
  EXPECT_EQ(readHeader(disk, "C:\\1.MSG", msg).code(), 0);
  expectFixtureFields(msg);
  EXPECT_EQ(msg.lineCount, 0);
  EXPECT_EQ(msg.lines[0], "kept");
}

TEST_F(MessageFileTest, WriteHeaderRewritesOnlyTheHeader) {
  // The bytes behind the NUL are not part of the message text, yet they have to survive, since a
  // rewrite of the header must not touch or shorten the rest.
  const std::string body("Hello\r\nWorld\0trailing bytes", 27);
  folder.write("3.MSG", kHeader + body);
  ASSERT_EQ(readHeader(disk, "C:\\3.MSG", msg).code(), 0);
  msg.attribute |= kMsgReceived;
  EXPECT_EQ(writeHeader(disk, "C:\\3.MSG", msg).code(), 0);
  std::string expected = kHeader + body;
  expected[186] = '\x05' | '\x04';
  EXPECT_EQ(folder.read("3.MSG"), expected);

  // A missing file is an error and is not created, because a header without its text would be left
  // behind.
  EXPECT_EQ(writeHeader(disk, "C:\\4.MSG", msg).code(), platform::kFileNotFound);
  EXPECT_FALSE(folder.exists("4.MSG"));
}

TEST_F(MessageFileTest, WriteMessageBytes) {
  decodeMessageHeader(reinterpret_cast<const uint8_t*>(kHeader.data()), msg, NoNul::kEmpty);
  msg.lines = {"Hello", "World"};
  msg.lineCount = 2;
  EXPECT_EQ(writeMessage(disk, "C:\\5.MSG", msg).code(), 0);
  // 5 + 2 + 5 + 1 = 13 bytes: the two lines, one line end between them and the closing NUL.
  EXPECT_EQ(folder.read("5.MSG"), kHeader + std::string("Hello\r\nWorld\0", 13));

  // A line holding 0x8D runs on into the next one.
  msg.lines[0] = "Hel\x8dlo ";
  EXPECT_EQ(writeMessage(disk, "C:\\6.MSG", msg).code(), 0);
  EXPECT_EQ(folder.read("6.MSG"), kHeader + std::string("Hello World\0", 12));

  // A last line holding 0x8D has no line end to drop.
  msg.lines[1] = "World\x8d\x8d";
  EXPECT_EQ(writeMessage(disk, "C:\\7.MSG", msg).code(), 0);
  // One 0x8D is taken out and the second stays in the text: 11 characters, the remaining 0x8D and
  // the NUL.
  EXPECT_EQ(folder.read("7.MSG"), kHeader + std::string("Hello World\x8d\0", 13));

  // Without lines the text is just its NUL, even though msg.lines still has two entries.
  msg.lineCount = 0;
  EXPECT_EQ(writeMessage(disk, "C:\\8.MSG", msg).code(), 0);
  EXPECT_EQ(folder.read("8.MSG"), kHeader + std::string(1, '\0'));
  EXPECT_EQ(folder.names(), (std::vector<std::string>{"5.MSG", "6.MSG", "7.MSG", "8.MSG"}));
}

TEST_F(MessageFileTest, WriteMessageNeverReplacesAFile) {
  msg.lines = {"new"};
  msg.lineCount = 1;
  // One existing file has the exact name and one differs in case. On a host that tells the cases
  // apart, a plain create would succeed beside 6.msg and leave two files for message 6.
  folder.write("5.MSG", "old");
  folder.write("6.msg", "old");
  EXPECT_EQ(writeMessage(disk, "C:\\5.MSG", msg).code(), platform::kFileExists);
  EXPECT_EQ(writeMessage(disk, "C:\\6.MSG", msg).code(),
            platform::kFileExists);  // the same name in another letter case
  EXPECT_EQ(folder.read("5.MSG"), "old");
  EXPECT_EQ(folder.read("6.msg"), "old");
  EXPECT_EQ(folder.names(), (std::vector<std::string>{"5.MSG", "6.msg"}));  // no temporary left
}

TEST_F(MessageFileTest, WriteNewMessageMovesATakenNumberToTheNextFree) {
  msg.lines = {"new"};
  msg.lineCount = 1;
  folder.makeFolder("AREA");
  folder.write("AREA/1.MSG", "one");
  folder.write("AREA/7.MSG", "seven");
  // Number 2 is free and is used as given, although 7 is the highest number in the folder.
  MessagePath written = writeNewMessage(disk, "C:\\AREA\\2.MSG", msg);
  EXPECT_EQ(written.path, "C:\\AREA\\2.MSG");
  EXPECT_EQ(written.error.code(), 0);
  // 7 is taken, so the next number is tried and the path that was used comes back to the caller,
  // who must go by that one and not by the path passed in.
  written = writeNewMessage(disk, "C:\\AREA\\7.MSG", msg);
  EXPECT_EQ(written.path, "C:\\AREA\\8.MSG");
  EXPECT_EQ(written.error.code(), 0);
  EXPECT_EQ(folder.read("AREA/7.MSG"), "seven");
  // The record's other fields were not set, so the header is 190 NULs.
  EXPECT_EQ(folder.read("AREA/8.MSG"), std::string(kMessageHeaderSize, '\0') + std::string("new\0", 4));
  // The drive's root still holds just AREA, so no file was left outside the area folder.
  EXPECT_EQ(folder.names().size(), 1u);
}

TEST_F(MessageFileTest, WriteMessageTextLimit) {
  const std::string line79(79, 'w');
  // There are 102 entries but the count is 100 at first. The size checked below shows that the
  // count decides what is written.
  msg.lines.assign(102, line79);
  msg.lineCount = 100;  // 8,100 bytes with line ends
  EXPECT_EQ(writeMessage(disk, "C:\\1.MSG", msg).code(), 0);
  // Each line takes 79 + 2 bytes. The last line end is dropped and a NUL added, hence the - 2 + 1.
  EXPECT_EQ(folder.read("1.MSG").size(), kMessageHeaderSize + 100 * 81 - 2 + 1);

  // 101 lines of 79 and one of 8 give 8,191 bytes with the last line end: fit.
  msg.lines[101] = std::string(8, 'e');
  msg.lineCount = 102;
  EXPECT_EQ(writeMessage(disk, "C:\\2.MSG", msg).code(), 0);
  EXPECT_EQ(folder.read("2.MSG").size(), kMessageHeaderSize + 8191 - 2 + 1);

  // One byte more is code 212 and no file.
  msg.lines[101] = std::string(9, 'e');
  // The length is checked before a file is created, so the folder shows no trace of the attempt.
  EXPECT_EQ(writeMessage(disk, "C:\\3.MSG", msg).code(), kMessageTextTooLong);
  EXPECT_FALSE(folder.exists("3.MSG"));

  // Nothing at all is written.
  EXPECT_EQ(folder.names(), (std::vector<std::string>{"1.MSG", "2.MSG"}));
}

TEST_F(MessageFileTest, NewFileTakesTheLetterCaseOfTheFolder) {
  folder.write("1.msg", kHeader);
  // The path asks for 2.MSG, but the folder's file is in lower case, so the new one follows it.
  EXPECT_EQ(writeMessage(disk, "C:\\2.MSG", msg).code(), 0);
  EXPECT_EQ(folder.names(), (std::vector<std::string>{"1.msg", "2.msg"}));
}

// Runs writeMessage of a 5,000-byte message under a 1,000-byte file-size
// limit in a child process; returns the code the write gave there.
int writeUnderFileSizeLimit(platform::DosDisk& disk, const std::string& path) {
  // The limit applies to a whole process and could not be raised again once the hard limit is
  // lowered, so it is set in a child and the test process keeps its own.
  pid_t pid = ::fork();
  if (pid == 0) {
    struct rlimit limit = {1000, 1000};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    MessageRecord big;
    // 60 lines with their ends and the header are about 5,000 bytes, so the write passes the limit
    // part way and not at its start.
    big.lines.assign(60, std::string(79, 'z'));
    big.lineCount = 60;
    ::_exit(writeMessage(disk, path, big).code());
  }
  int wstatus = 0;
  ::waitpid(pid, &wstatus, 0);
  // An exit status carries 8 bits, which is enough for the codes expected here. A child ended by a
  // signal gives -1, which matches no code: by default the system answers a write past the limit
  // with SIGXFSZ.
  return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
}

TEST_F(MessageFileTest, WriteFailingPartWayLeavesNoFile) {
  EXPECT_EQ(writeUnderFileSizeLimit(disk, "C:\\9.MSG"), platform::kDiskWriteError);
  // The bytes written before the failure must be removed again, under the final name as well as
  // under any temporary one.
  EXPECT_TRUE(folder.names().empty());

}

TEST_F(MessageFileTest, WriteMessageIntoAMissingFolderIsError3) {
  EXPECT_EQ(writeMessage(disk, "C:\\NOPE\\1.MSG", msg).code(), platform::kPathNotFound);
}

// files are created in the folder, folderPath is the path as the caller gives it, and expected is
// the full path of the next message.
struct NextCase {
  const char* name;
  std::vector<std::string> files;
  std::string folderPath;
  std::string expected;
};

TEST_F(MessageFileTest, NextMessageFileCases) {
  // The result is the highest number plus one, not the first gap: 1 and 7 give 8. A name that is
  // no number counts as 0, so it cannot raise the result, and an empty folder starts at 1.
  const std::vector<NextCase> cases = {
      {"highest plus one, README counts 0", {"1.MSG", "7.MSG", "README.MSG"}, "C:\\MAIL", "C:\\MAIL\\8.MSG"},
      {"empty folder", {}, "C:\\MAIL", "C:\\MAIL\\1.MSG"},
      {"lower-case names", {"1.msg", "2.msg", "10.msg"}, "C:\\MAIL", "C:\\MAIL\\11.MSG"},
      {"0.MSG alone", {"0.MSG"}, "C:\\MAIL", "C:\\MAIL\\1.MSG"},
      {"99999.MSG", {"3.MSG", "99999.MSG"}, "C:\\MAIL", "C:\\MAIL\\100000.MSG"},
      {"other extensions do not count", {"3.MSG", "12.TXT", "20"}, "C:\\MAIL", "C:\\MAIL\\4.MSG"},
      {"leading zeros", {"007.MSG"}, "C:\\MAIL", "C:\\MAIL\\8.MSG"},
      {"trailing backslash kept single", {"2.MSG"}, "C:\\MAIL\\", "C:\\MAIL\\3.MSG"},
  };
  for (const NextCase& c : cases) {
    // A fresh folder and disk for each case, so that files of one case do not raise the number in
    // the next.
    TempDir board;
    platform::DosDisk disk(platform::hostFileSystem());
    disk.setDriveRoot('C', board.path());
    board.makeFolder("mail");
    for (const std::string& f : c.files) board.write("mail/" + f, "");
    const MessagePath next = nextMessageFile(disk, c.folderPath);
    EXPECT_EQ(next.path, c.expected) << c.name;
    EXPECT_EQ(next.error.code(), 0) << c.name;
  }
}

TEST_F(MessageFileTest, NextMessageFileInAMissingFolderLeavesError3) {
  const MessagePath next = nextMessageFile(disk, "C:\\GONE");
  // The path is still filled in, as if the folder were empty, so a caller has to look at the error
  // to know that the folder is missing.
  EXPECT_EQ(next.path, "C:\\GONE\\1.MSG");
  EXPECT_EQ(next.error.code(), platform::kPathNotFound);
}

// A message as a real tosser (crashmail) tossed it: its header strings
// carry stray bytes after their NULs and its stamps are 0.
TEST_F(MessageFileTest, ReadsAMessageTossedByCrashmail) {
  // A host path without a drive letter, taken directly from the test data and not from the folder
  // behind C:.
  EXPECT_EQ(readMessage(disk, QUIL_TEST_DATA "/tossed_by_crashmail.msg", msg).code(), 0);
  EXPECT_EQ(msg.fromName, "Peter van Dijk");
  EXPECT_EQ(msg.toName, "John Smith");
  EXPECT_EQ(msg.subject, "Kernel question");
  EXPECT_EQ(msg.dateText, "23 Dec 26  04:56:12");
  // The stamps are 0 while the date text is filled, so a date for such a message can be had from
  // the text alone.
  EXPECT_EQ(msg.dateWritten, 0u);
  EXPECT_EQ(msg.attribute, 0x0008);  // sent: tossed mail is not exported again
  const std::vector<std::string> lines = {"\x01MSGID: 2:280/5.0 2b546c00", "John,", "Which kernel do you run?",
                                          "Peter", "--- CrashWrite II/Linux 1.7",
                                          " * Origin: Penguin Point (2:280/5.0)", "\x01PATH: 280/1"};
  EXPECT_EQ(linesOf(msg), lines);
  removeKludgeLines(msg);
  // The first and last lines start with 0x01 and go. The tear line and the origin line are
  // ordinary text and stay.
  EXPECT_EQ(linesOf(msg), std::vector<std::string>(lines.begin() + 1, lines.end() - 1));
}

struct KludgeCase {
  const char* name;
  std::vector<std::string> lines;
  std::vector<std::string> kept;
};

TEST(MessageNumberText, IsTheFileNameUpToItsFirstDot) {
  // The name begins after the last backslash, slash or drive colon and ends at the first dot, so
  // 1.2.MSG gives 1. Nothing checks that the result is a number, and it may be empty.
  const std::pair<const char*, const char*> cases[] = {
      {"C:\\MAIL\\12.MSG", "12"}, {"12.MSG", "12"},       {"C:12.MSG", "12"},     {"mail/7.msg", "7"},
      {"C:\\MAIL\\1.2.MSG", "1"}, {"C:\\MAIL\\12", "12"}, {"C:\\MAIL\\.MSG", ""}, {"C:\\MAIL\\", ""},
  };
  for (const auto& [path, number] : cases) EXPECT_EQ(messageNumberText(path), number) << path;
}

TEST(RemoveKludgeLines, Cases) {
  // A line goes if it holds 0x01 or SEEN-BY in capitals at any place, not just at its start. When
  // every line would go, the last one stays, so a message that had lines does not end up with
  // none.
  const std::vector<KludgeCase> cases = {
      {"kludge and SEEN-BY lines go",
       {"Hello", "\x01MSGID: 2:280/1 1234", "World", "SEEN-BY: 280/1", "SEEN-BY: 280/2"},
       {"Hello", "World"}},
      {"0x01 and SEEN-BY anywhere in the line", {"a\x01" "b", "text", "x SEEN-BY y"}, {"text"}},
      {"all lines match: the last stays", {"\x01PID: x", "SEEN-BY: 1/1"}, {"SEEN-BY: 1/1"}},
      {"lower-case seen-by is text", {"seen-by: 1/1"}, {"seen-by: 1/1"}},
      {"no lines", {}, {}},
  };
  for (const KludgeCase& c : cases) {
    MessageRecord msg;
    msg.lines = c.lines;
    // removeKludgeLines works from the count, so it has to agree with the lines before the call.
    msg.lineCount = uint16_t(c.lines.size());
    removeKludgeLines(msg);
    EXPECT_EQ(linesOf(msg), c.kept) << c.name;
  }
}

// Which file of a folder is message n: the one the door opens as n.MSG,
// then that name in another case, then one with leading zeros, each kind in
// byte order; names that are no digits and ".msg" stand for no number.
TEST(MessageFileOf, TheDoorsNameWinsThenOtherCasesThenLeadingZeros) {
  struct Case {
    std::vector<std::string> names;
    int32_t number;
    const char* file;  // nullptr: none
  };
  // In byte order capitals come before small letters, so 5.Msg is ahead of 5.msg, and 0007.MSG is
  // ahead of 007.msg because 0 is less than 7 in the third place. Signs, blanks, a further
  // extension or none at all rule a name out. The last number is what 99999999999 leaves in 32
  // bits, so a reader that let it overflow would find that file.
  const Case cases[] = {
      {{"5.msg", "5.MSG", "05.msg"}, 5, "5.MSG"},
      {{"05.msg", "5.msg", "5.Msg"}, 5, "5.Msg"},
      {{"007.msg", "0007.MSG"}, 7, "0007.MSG"},
      {{"007.msg", "70.msg", "README.MSG"}, 7, "007.msg"},
      {{"+7.msg", " 7.msg", "7.msg.bak", "7.txt", "7", ".msg"}, 7, nullptr},
      {{"0.msg", "README.MSG"}, 0, "0.msg"},
      {{"99999999999.msg"}, 1215752191, nullptr},  // beyond 32 bits: no number
  };
  for (const Case& c : cases) {
    std::vector<platform::DirEntry> entries;
    for (const std::string& name : c.names) entries.push_back({name, platform::kAttrArchive});
    const platform::DirEntry* file = messageFileOf(entries, c.number);
    // The pointer refers to an element of entries, so it is used before that vector goes out of
    // scope. The word none stands for a null pointer on both sides.
    EXPECT_EQ(file == nullptr ? std::string("none") : file->name, c.file == nullptr ? "none" : c.file)
        << c.names.front();
  }
  // The folder has the preferred spelling, so it would win by name. It has to be passed over for
  // the file in the other case.
  std::vector<platform::DirEntry> folder = {{"5.MSG", platform::kAttrDirectory},
                                            {"5.msg", platform::kAttrArchive}};
  EXPECT_EQ(messageFileOf(folder, 5)->name, "5.msg");  // a folder is no message
  EXPECT_EQ(numberedMessageName("0012.mSg"), 12);
  // Everything before the final extension must be digits, and -1 tells that the name has no
  // number. That keeps it apart from 0, which 0.msg may have.
  EXPECT_EQ(numberedMessageName("12.MSG.MSG"), -1);
}

}  // namespace
