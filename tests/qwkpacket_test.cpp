// The QWK packet: Microsoft binary singles of the index files, the exact
// bytes of a header block, a message's text blocks and CONTROL.DAT, the
// index records, the board id, and the archive as Debian's unzip lists and
// unpacks it.
#include "door/qwkpacket.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/tempdir.h"

namespace {

// Copies by length, so the zero bytes in an encoded number survive and the result compares with
// the literals below.
std::string bytesOf(const std::array<uint8_t, 4>& a) { return std::string(a.begin(), a.end()); }

// A Microsoft single keeps the exponent plus 128 in the last byte and a mantissa from 0.5 up to 1
// in the other three, its leading 1 bit implied. For example 10 = 0.625 x 2^4: the exponent byte
// is 0x84, and 0.625 is binary .101, which without its first bit leaves 0x20. 16777215 fills all
// 24 mantissa bits.
TEST(MbfSingle, IntegersAsTheBasicInterpretersStoredThem) {
  // The lengths are given because a plain literal would end at its first zero byte.
  const std::vector<std::pair<uint32_t, std::string>> cases = {
      {0, std::string("\x00\x00\x00\x00", 4)},
      {1, std::string("\x00\x00\x00\x81", 4)},
      {2, std::string("\x00\x00\x00\x82", 4)},
      {3, std::string("\x00\x00\x40\x82", 4)},
      {10, std::string("\x00\x00\x20\x84", 4)},
      {100, std::string("\x00\x00\x48\x87", 4)},
      {128, std::string("\x00\x00\x00\x88", 4)},
      {255, std::string("\x00\x00\x7F\x88", 4)},
      {1000, std::string("\x00\x00\x7A\x8A", 4)},
      {65536, std::string("\x00\x00\x00\x91", 4)},
      {16777215, std::string("\x00\xFF\xFF\x7F\x98", 5).substr(1)},
  };
  for (const auto& [value, mbf] : cases) EXPECT_EQ(bytesOf(encodeMbfSingle(value)), mbf) << value;
}

// Other characters are dropped before the cut to eight, so "Q-Net 2000" keeps all of QNET2000. A
// name with no letter or digit left gives QUILMAIL.
TEST(BbsId, LettersAndDigitsOfTheKeyElseOfTheSystemNameUpperCaseAtMostEight) {
  // The literal "\x8e" "BBS" is split because B is a hex digit and would be read as part of the
  // escape.
  const std::vector<std::pair<std::string, std::string>> names = {
      {"THE QUIET BOARD", "THEQUIET"}, {"Q-Net 2000", "QNET2000"}, {"ab", "AB"},
      {"", "QUILMAIL"},                {"*** ***", "QUILMAIL"},    {"\x8e" "BBS", "BBS"},
  };
  for (const auto& [name, id] : names) EXPECT_EQ(qwkBbsId("", name), id) << name;
  EXPECT_EQ(qwkBbsId("quiet", "THE QUIET BOARD"), "QUIET");
  // A key without a letter or digit counts as no key, and the system name is used.
  EXPECT_EQ(qwkBbsId("-.-", "THE QUIET BOARD"), "THEQUIET");
}

// The number needs digits alone between the brackets; leading blanks are allowed. A name without
// that prefix has no number and is its own title.
TEST(AreaNumber, TheNumberAndTitleOfTheAreaTablesDisplayName) {
  EXPECT_EQ(areaNumberOf("  (1), Netmail"), std::optional<uint16_t>(1));
  EXPECT_EQ(areaNumberOf("(123), Fido Chat"), std::optional<uint16_t>(123));
  EXPECT_EQ(areaNumberOf("Netmail"), std::nullopt);
  EXPECT_EQ(areaNumberOf("(1a), x"), std::nullopt);
  EXPECT_EQ(areaNumberOf("(), x"), std::nullopt);
  EXPECT_EQ(areaTitleOf("  (1), Netmail"), "Netmail");
  EXPECT_EQ(areaTitleOf("Netmail"), "Netmail");
}

// A message of 4 Apr 1990 9:05:06, private, answering number 7.
MessageRecord sampleMessage() {
  // One message with everything the text conversion must treat: two kludge lines starting with
  // byte 1, a SEEN-BY line, an empty line and a control byte inside a word group.
  MessageRecord m;
  m.fromName = "Mary Jones";
  m.toName = "John Smith";
  m.subject = "A subject longer than twenty-five characters";
  m.dateText = " 4 Apr 90  09:05:06";
  m.dateWritten = packDosDateTime({1990, 4, 4, 9, 5, 6});
  m.attribute = kMsgPrivate | kMsgLocal;
  m.replyTo = 7;
  m.lines = {"\x01MSGID: 1:2/3 1234abcd", "Hello John,", "", "SEEN-BY: 1/2 3/4", "Bye\x07 now",
             "\x01PATH: 1/2"};
  // The count must be set with the lines, since the packet goes by lineCount and not by the size
  // of the vector.
  m.lineCount = uint16_t(m.lines.size());
  return m;
}

QwkBoard sampleBoard() { return {"QUIETBBS", "THE QUIET BOARD", "Springfield", "555-0100", "SAM SYSOP"}; }

// Lines end in byte 0xE3 instead of CR LF. A subject over the 25 bytes of its header field is
// repeated whole at the top of the text, followed by an empty line; the bell byte is dropped.
TEST(QwkText, KludgesAndSeenByOutTheWholeSubjectInAnExtendedLine) {
  const std::string e3 = "\xE3";
  EXPECT_EQ(qwkMessageText(sampleMessage()),
            "Subject: A subject longer than twenty-five characters" + e3 + e3 + "Hello John," + e3 + e3 +
                "Bye now" + e3);
  // The sender's name has 30 characters and gets the extended line this time, while the short
  // subject needs none.
  MessageRecord m = sampleMessage();
  m.subject = "Short";
  m.fromName = "A Name Of Thirty Characters Xy";
  EXPECT_EQ(qwkMessageText(m), "From: A Name Of Thirty Characters Xy" + e3 + e3 + "Hello John," + e3 + e3 +
                                   "Bye now" + e3);
}

// Text and header fields are converted alike: the UTF-8 pair C3 BC becomes the single byte 0x81,
// C3 9F becomes 0xE1 and C3 B6 becomes 0x94.
TEST(QwkText, MailOfAnotherCharsetComesInCodePage437) {
  MessageRecord m;
  m.fromName = "J\xc3\xbcrgen Gro\xc3\x9f";  // UTF-8, as the kludge says
  m.toName = "John Smith";
  m.subject = "Gr\xc3\xbc\xc3\x9f" "e";
  m.lines = {"\x01" "CHRS: UTF-8 4", "Gr\xc3\xbc\xc3\x9f" "e aus K\xc3\xb6ln"};
  m.lineCount = 2;
  EXPECT_EQ(qwkMessageText(m), "Gr\x81\xe1" "e aus K\x94ln\xe3");
  EXPECT_EQ(qwkField(m.fromName, messageCharset(m)), "J\x81rgen Gro\xe1");
  QwkPacket packet(sampleBoard(), "John Smith", {2027, 1, 3, 7, 8, 9});
  packet.addMessage(1, 1, m, true);
  // The first block is the producer line, so this header starts at 128, with the sender at 46 and
  // the subject at 71. Padding counts converted bytes: 11 for the name plus 14 blanks make 25.
  EXPECT_EQ(packet.messagesDat().substr(128 + 46, 25), "J\x81rgen Gro\xe1" + std::string(14, ' '));
  EXPECT_EQ(packet.messagesDat().substr(128 + 71, 25), "Gr\x81\xe1" "e" + std::string(20, ' '));
}

TEST(QwkPacketFiles, HeaderBlockTextBlocksAndIndexRecordsByteForByte) {
  QwkPacket packet(sampleBoard(), "John Smith", {1990, 4, 5, 18, 30, 0});
  packet.addConference(3, "Fido Chat");
  packet.addMessage(3, 12, sampleMessage(), true);
  MessageRecord second = sampleMessage();
  second.attribute = 0;
  second.replyTo = 0;
  second.subject = "Hi";
  second.dateWritten = 0;  // the date text decides
  second.dateText = "31 Dec 99  23:59:00";
  // Conference 5 was not added by name, yet its message still gets an index file. The last
  // argument, false, keeps it out of PERSONAL.NDX.
  packet.addMessage(5, 40, second, false);

  const std::string& dat = packet.messagesDat();
  ASSERT_EQ(dat.size() % kQwkBlockSize, 0u);
  EXPECT_EQ(dat.substr(0, kQwkBlockSize),
            std::string("Produced by QuilMail v3.15 for THE QUIET BOARD") + std::string(128 - 46, ' '));

  // The text: 53 + 1 + 12 + 1 + 8 bytes = 75, one block.
  std::string header = "+12     04-04-9009:05";
  // The fields so far are status, number, date and time, 21 bytes. With three fields of 25 bytes,
  // 12 blanks, the answered number in 8 and the block count in 6, the last six bytes start at 122.
  header += "John Smith" + std::string(15, ' ');
  header += "Mary Jones" + std::string(15, ' ');
  header += "A subject longer than twe";
  header += std::string(12, ' ');
  header += "7       ";
  header += "2     ";
  // After the 0xE1 flag come the conference and the message's place in the packet, both low byte
  // first, then a blank. The zero bytes need the explicit length.
  header += std::string("\xE1\x03\x00\x01\x00 ", 6);
  ASSERT_EQ(header.size(), kQwkBlockSize);
  EXPECT_EQ(dat.substr(128, 128), header);
  const std::string text = qwkMessageText(sampleMessage());
  EXPECT_EQ(dat.substr(256, 128), text + std::string(128 - text.size(), ' '));

  std::string header2 = " 40     12-31-9923:59";
  // With replyTo 0 the field of the answered number stays blank instead of showing a zero.
  header2 += "John Smith" + std::string(15, ' ') + "Mary Jones" + std::string(15, ' ') + "Hi" +
             std::string(23, ' ') + std::string(12, ' ') + std::string(8, ' ') + "2     ";
  header2 += std::string("\xE1\x05\x00\x02\x00 ", 6);
  // Blocks from 0: producer line, first header, first text, second header. The second header
  // therefore starts at 3 x 128 = 384.
  EXPECT_EQ(dat.substr(384, 128), header2);
  EXPECT_EQ(dat.size(), 5 * kQwkBlockSize);

  // Index records: the header block's number from 1 (2 and 4) as MBF, and
  // the conference byte; only the first is personal.
  const auto files = packet.files();
  ASSERT_EQ(files.size(), 5u);
  EXPECT_EQ(files[0].first, "CONTROL.DAT");
  EXPECT_EQ(files[1].first, "MESSAGES.DAT");
  // Header block 2 is 0.5 x 2^2, so its exponent byte is 0x82; block 4 gives 0x83. The conference
  // number follows as the fifth byte.
  EXPECT_EQ(files[2], (std::pair<std::string, std::string>("PERSONAL.NDX", std::string("\x00\x00\x00\x82\x03", 5))));
  EXPECT_EQ(files[3], (std::pair<std::string, std::string>("003.NDX", std::string("\x00\x00\x00\x82\x03", 5))));
  EXPECT_EQ(files[4], (std::pair<std::string, std::string>("005.NDX", std::string("\x00\x00\x00\x83\x05", 5))));
}

TEST(QwkPacketFiles, ControlDatInTheStandardLineOrder) {
  QwkPacket packet(sampleBoard(), "John Smith", {2027, 1, 3, 7, 8, 9});
  packet.addConference(1, "Netmail");
  // The escape byte in the name becomes a blank, unlike the bell in a message text, which
  // disappears.
  packet.addConference(12, "Fido\x1b" "Chat");
  // A number added twice keeps its first name and one entry, so the line before the conferences is
  // 1: two conferences, less one.
  packet.addConference(1, "Again");
  packet.addMessage(12, 5, sampleMessage(), true);
  EXPECT_EQ(packet.controlDat(),
            "THE QUIET BOARD\r\n"
            "Springfield\r\n"
            "555-0100\r\n"
            "SAM SYSOP\r\n"
            "0,QUIETBBS\r\n"
            "01-03-2027,07:08:09\r\n"
            "JOHN SMITH\r\n"
            "\r\n"
            "0\r\n"
            "1\r\n"
            "1\r\n"
            "1\r\nNetmail\r\n"
            "12\r\nFido Chat\r\n"
            "HELLO\r\nNEWS\r\nGOODBYE\r\n");
}

TEST(QwkPacketFiles, ALongTextFillsWholeBlocksAndCountsThemWithItsHeader) {
  QwkPacket packet(sampleBoard(), "John Smith", {2027, 1, 3, 7, 8, 9});
  MessageRecord m;
  m.fromName = "A";
  m.toName = "B";
  m.subject = "C";
  // 320 bytes need three blocks of 128, and the last 64 bytes are blanks. The header's count is 4
  // because it includes itself.
  m.lines.assign(4, std::string(79, 'x'));  // 4 x 80 = 320 bytes: three blocks
  m.lineCount = 4;
  packet.addMessage(1, 1, m, true);
  const std::string& dat = packet.messagesDat();
  EXPECT_EQ(dat.size(), 5 * kQwkBlockSize);
  EXPECT_EQ(dat.substr(128 + 116, 6), "4     ");
  EXPECT_EQ(dat.substr(dat.size() - 64), std::string(64, ' '));
  // The four lines are still in the vector; lineCount 0 alone makes the text empty.
  MessageRecord empty = m;
  empty.lineCount = 0;
  packet.addMessage(1, 2, empty, true);  // still one text block
  EXPECT_EQ(packet.messagesDat().size(), 7 * kQwkBlockSize);
}

// Returns what the command prints, zero bytes included. A command that cannot be started gives an
// empty string, which then fails the comparison. The shell splits the line, so paths must hold no
// blanks.
std::string run(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  ::pclose(p);
  return out;
}

TEST(QwkPacketArchive, DebiansUnzipListsAndUnpacksEveryFile) {
  TempDir dir;
  QwkPacket packet(sampleBoard(), "John Smith", {2027, 1, 3, 7, 8, 9});
  packet.addConference(3, "Fido Chat");
  packet.addMessage(3, 12, sampleMessage(), true);
  const std::string path = dir / "QUIETBBS.QWK";
  ASSERT_EQ(packet.writeArchive(path).code(), 0);
  // -Z1 prints bare names in archive order, and -p below writes a member's bytes unchanged, so
  // both compare directly with the packet.
  EXPECT_EQ(run("unzip -Z1 " + path), "CONTROL.DAT\nMESSAGES.DAT\nPERSONAL.NDX\n003.NDX\n");
  EXPECT_EQ(run("unzip -p " + path + " MESSAGES.DAT"), packet.messagesDat());
  EXPECT_EQ(run("unzip -p " + path + " CONTROL.DAT"), packet.controlDat());
  EXPECT_EQ(run("unzip -tq " + path).substr(0, 9), "No errors");

  // An existing file is never replaced.
  EXPECT_EQ(packet.writeArchive(path).code(), 80);
  // The refused second write has left the first archive as it was.
  EXPECT_EQ(run("unzip -Z1 " + path), "CONTROL.DAT\nMESSAGES.DAT\nPERSONAL.NDX\n003.NDX\n");
  // A missing folder is an error and is not created on the way.
  EXPECT_NE(packet.writeArchive(dir / "missing/QUIETBBS.QWK").code(), 0);
  EXPECT_FALSE(dir.exists("missing"));
}

}  // namespace
