// The REP packet: replies read into what saving takes, and every hostile
// packet refused with its one line: another board, a conference beyond the
// areas or above the caller, a reference to a message of another area, a
// new message, a text too long, a damaged block count, and archives with
// path names, too many entries or a bomb, as Python's zipfile makes them.
#include "door/reppacket.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/jambase.h"
#include "common/messagebase.h"
#include "common/msgfile.h"
#include "door/qwkpacket.h"
#include "platform/dosfile.h"
#include "platform/filesystem.h"
#include "support/tempdir.h"

namespace {

// One reply's blocks: its header and its text, padded.
std::string replyBlocks(const std::string& conference, const std::string& reference, const std::string& to,
                        const std::string& subject, const std::string& text, uint8_t active = kQwkActive) {
  // The text is rounded up to whole 128-byte blocks with blanks: "t" and its line end are 2 bytes,
  // (2 + 127) / 128 = 1 block, while 470 bytes become 4 blocks. An empty text stays empty and
  // leaves a reply of its header alone.
  std::string padded = text;
  padded.resize((padded.size() + 127) / 128 * 128, ' ');
  QwkHeader h;
  h.number = conference;
  h.date = "01-03-27";
  h.time = "10:00";
  h.toName = to;
  h.fromName = "SOMEONE ELSE";
  h.subject = subject;
  h.reference = reference;
  // The count includes the header block itself, so a reply with one block of text says 2.
  h.blocks = std::to_string(1 + padded.size() / 128);
  h.active = active;
  uint8_t block[128];
  encodeQwkHeader(h, block);
  // The length is given because a string built from the pointer alone would end at the first NUL
  // byte.
  return std::string(reinterpret_cast<char*>(block), 128) + padded;
}

// Fills the packet's opening block, which carries the board's id, to 128 bytes. The id may not be
// longer than that, as the subtraction is unsigned and would wrap.
std::string firstBlock(const std::string& id) { return id + std::string(128 - id.size(), ' '); }

// Gives each test a board on a temporary drive C with two areas. Conference 12 asks for privilege
// 48 and is open to the caller's 80; conference 3 asks for 100 and is not. A test may add areas or
// change the board before it reads a packet.
class RepPacketTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // This comes before the messages are written, since their C: paths are resolved through the
    // drive's root.
    disk_.setDriveRoot('C', dir_.path());
    dir_.makeFolder("ECHO");
    dir_.makeFolder("SYSOP");
    MessageRecord m;
    m.fromName = "Mary Jones Of The Long Name Co";  // 30 characters: cut in a packet's field
    m.toName = "John Smith";
    m.subject = "Coffee";
    m.lines = {"Hello"};
    m.lineCount = 1;
    ASSERT_EQ(writeMessage(disk_, "C:\\ECHO\\5.MSG", m).code(), 0);
    ASSERT_EQ(writeMessage(disk_, "C:\\ECHO\\1.MSG", m).code(), 0);  // the tosser's mark
    // Number 9 exists in this folder only, so a reply in conference 12 that refers to 9 is refused
    // only if the reference is looked up in the folder of its own conference.
    ASSERT_EQ(writeMessage(disk_, "C:\\SYSOP\\9.MSG", m).code(), 0);
    board_.bbsId = "QUIETBBS";
    board_.callerPrivilege = 80;
    // The conference number stands nowhere but in the area's name, between the brackets, so the 12
    // a reply carries is matched against that text.
    board_.areas.push_back({"C:\\ECHO", " (12), Fido Chat", "FIDOCHAT", "C:\\ECHO\\6.MSG", 48, 1});
    board_.areas.push_back({"C:\\SYSOP", "  (3), Sysop Only", "", "C:\\SYSOP\\10.MSG", 100, 0});
  }

  // Declared before the disk, so the folder outlives the disk that points into it.
  TempDir dir_;
  platform::DosDisk disk_{platform::hostFileSystem()};
  RepBoard board_;
};

// The byte that ends a line in a packet's text. It is joined on as a string of its own because a
// hex escape takes in every hex digit after it: written inside a literal before "Bob?", it would
// swallow the B.
const std::string e3 = "\xE3";

// In a conference kept as a JAM base the reference is the base's number,
// message 1 is mail, and a number that is no message of the base is refused.
TEST_F(RepPacketTest, AReplyToAJamConferenceTargetsTheBasesMessageOfThatNumber) {
  ASSERT_EQ(createJamBase(disk_, "C:\\JAMECHO", 1798761600).code(), 0);
  JamBase base;
  ASSERT_EQ(base.open(disk_, "C:\\JAMECHO", platform::DosFile::Access::kReadWrite).code(), 0);
  JamMessage m;
  m.subfields = {
      {kJamSenderName, 0, "Mary Jones"}, {kJamReceiverName, 0, "John Smith"}, {kJamSubject, 0, "Tea"}};
  m.text = "Hello\r";
  m.header.attribute = kJamTypeEcho;
  ASSERT_EQ(base.appendMessage(m, 0, 0, platform::hostClock()).code(), 0);
  // With this rule on, number 1 of an echo folder is the tosser's mark and not mail. The JAM base
  // must accept message 1 all the same.
  board_.echoHighWater = true;
  board_.areas.push_back({"C:\\JAMECHO", " (14), Jam Chat", "JAMCHAT", encodeJamMark({2, 1}), 0, 1});
  // Only one message was appended to the base, so the reference to 1 is found and the one to 2 is
  // not.
  const std::string data = firstBlock("QUIETBBS") +
                           replyBlocks("14", "1", "MARY JONES", "Re: Tea", "Yes." + e3) +
                           replyBlocks("14", "2", "MARY JONES", "Re: Tea", "No." + e3);
  const RepOutcome out = readRepMessages(disk_, data, board_);
  ASSERT_EQ(out.replies.size(), 1u);
  // A message in a JAM base has no file of its own; its target is the path of the base, a colon
  // and the number.
  EXPECT_EQ(out.replies[0].target.msgPath, "C:\\JAMECHO:1");
  EXPECT_EQ(out.replies[0].target.echoTag, "JAMCHAT");
  ASSERT_EQ(out.refused.size(), 1u);
  EXPECT_NE(out.refused[0].find("message 2 is no message of conference 14"), std::string::npos)
      << out.refused[0];
}

TEST_F(RepPacketTest, AReplyBecomesTheTargetAddresseeSubjectAndEditorLines) {
  // Four ways to name the addressee and subject: a field holding the author's name cut to 25
  // characters, a "Subject:" line that replaces the header's subject, a "To:" line with the full
  // name, and an empty field. The last text ends in NUL bytes ahead of the blank padding, and
  // neither may become a line.
  const std::string data =
      firstBlock("quietbbs") +
      replyBlocks("12", "5", "MARY JONES OF THE LONG NA", "Re: Coffee", "Thanks, Mary." + e3 + e3 + "John" + e3 + e3) +
      replyBlocks("12", "5", "BOB", "Cut subject here", "Subject: The whole subject of it" + e3 + e3 + "Bob?" + e3) +
      replyBlocks("12", "5", "", "x", "To: mary jones of the long name co" + e3 + "One\x01 line" + e3) +
      replyBlocks("12", "5", "", "x", "   Indented" + e3 + "  " + e3 + "Next" + e3 + std::string(2, '\0'));
  const RepOutcome out = readRepMessages(disk_, data, board_);
  EXPECT_EQ(out.packetError, "");
  EXPECT_TRUE(out.refused.empty());
  ASSERT_EQ(out.replies.size(), 4u);
  const RepReply& r = out.replies[0];
  EXPECT_EQ(r.target.msgPath, "C:\\ECHO\\5.MSG");
  EXPECT_EQ(r.target.areaName, " (12), Fido Chat");
  EXPECT_EQ(r.target.echoTag, "FIDOCHAT");
  EXPECT_EQ(r.conference, 12);
  EXPECT_EQ(r.reference, 5);
  // An empty name means that the reply goes to the author of the message answered.
  EXPECT_EQ(r.toName, "");  // the author, cut and upper-cased in the field
  EXPECT_EQ(r.subject, "Re: Coffee");
  EXPECT_EQ(r.openLine, 4);  // "Thanks, Mary.", "", "John"; the empty line at the end goes
  EXPECT_EQ(r.text.line(1), "Thanks, Mary.");
  EXPECT_EQ(r.text.line(2), "");
  EXPECT_EQ(r.text.line(3), "John");
  EXPECT_EQ(out.replies[1].toName, "BOB");
  EXPECT_EQ(out.replies[1].subject, "The whole subject of it");
  EXPECT_EQ(out.replies[1].openLine, 2);
  EXPECT_EQ(out.replies[1].text.line(1), "Bob?");
  EXPECT_EQ(out.replies[2].toName, "");  // named in full, in another case
  EXPECT_EQ(out.replies[2].text.line(1), "One line");  // no control character gets through
  EXPECT_EQ(out.replies[3].openLine, 4);
  EXPECT_EQ(out.replies[3].text.line(1), "   Indented");  // a line's own blanks stay
  EXPECT_EQ(out.replies[3].text.line(3), "Next");
}

TEST_F(RepPacketTest, EachBadReplyIsRefusedWithOneLineAndTheOthersGoOn) {
  std::string longText;
  for (int i = 0; i < 94; ++i) longText += "line" + e3;
  // The numbers in the refusals count places in the packet, from 1. The deleted reply is the ninth
  // and the good one the tenth; the deleted one must appear neither among the refusals nor among
  // the replies.
  const std::string data = firstBlock("QUIETBBS") +
                           replyBlocks("7", "5", "X", "s", "t" + e3) +     // no such area
                           replyBlocks("3", "9", "X", "s", "t" + e3) +     // above the caller
                           replyBlocks("12", "9", "X", "s", "t" + e3) +    // 9 is of another area
                           replyBlocks("12", "0", "X", "s", "t" + e3) +    // a new message
                           replyBlocks("12", "1", "X", "s", "t" + e3) +    // the tosser's mark
                           replyBlocks("x1", "5", "X", "s", "t" + e3) +    // no number
                           replyBlocks("12", "5", "X", "s", longText) +     // 94 lines
                           replyBlocks("12", "5", "X", "s", "  " + e3) +    // no text
                           replyBlocks("12", "5", "X", "s", "gone" + e3, 0xE2) +  // deleted: skipped
                           replyBlocks("12", "5", "X", "s", "fine" + e3);
  const RepOutcome out = readRepMessages(disk_, data, board_);
  // A refused reply is no error of the packet, so this stays empty and reading goes on to the next
  // reply.
  EXPECT_EQ(out.packetError, "");
  const std::vector<std::string> expected = {
      "Reply 1 refused: conference 7 is no area of this board.",
      "Reply 2 refused: conference 3 is an area you may not write in.",
      "Reply 3 refused: message 9 is no message of conference 12.",
      "Reply 4 refused: it answers no message (a new message, not a reply).",
      "Reply 5 refused: message 1 is no message of conference 12.",
      "Reply 6 refused: its conference \"x1\" is no number.",
      "Reply 7 refused: its text is longer than a reply may be.",
      "Reply 8 refused: its text is empty.",
  };
  // Comparing the whole list checks the order of the refusals too, and that there is no ninth.
  EXPECT_EQ(out.refused, expected);
  ASSERT_EQ(out.replies.size(), 1u);
  EXPECT_EQ(out.replies[0].text.line(1), "fine");
}

TEST_F(RepPacketTest, AnotherBoardOrADamagedPacketIsRefusedKeepingTheRepliesBefore) {
  const std::string good = replyBlocks("12", "5", "X", "s", "fine" + e3);
  EXPECT_EQ(readRepMessages(disk_, firstBlock("OTHERBBS") + good, board_).packetError,
            "The reply packet is not one of this board: it is for OTHERBBS.");
  EXPECT_EQ(readRepMessages(disk_, "", board_).packetError,
            "The reply packet is damaged: it holds no header.");

  std::string badCount = good;
  // The block count is the 6 characters at offset 116 of the header, and the new value keeps that
  // width so nothing behind it moves. Nine blocks are 1,152 bytes, but only the reply's own 256
  // are left.
  badCount.replace(116, 6, "9     ");  // more blocks than the file holds
  RepOutcome out = readRepMessages(disk_, firstBlock("QUIETBBS") + good + badCount, board_);
  EXPECT_EQ(out.packetError, "The reply packet is damaged: reply 2 has no sound block count.");
  EXPECT_EQ(out.replies.size(), 1u);
  // A count of zero does not even cover the header block, and stepping on by it would never leave
  // this reply.
  badCount.replace(116, 6, "0     ");
  EXPECT_EQ(readRepMessages(disk_, firstBlock("QUIETBBS") + badCount, board_).packetError,
            "The reply packet is damaged: reply 1 has no sound block count.");
  // The remaining 100 bytes are less than one header block, so no count can be read from them and
  // the packet gets the message for a cut reply instead.
  out = readRepMessages(disk_, firstBlock("QUIETBBS") + good + good.substr(0, 100), board_);
  EXPECT_EQ(out.packetError, "The reply packet is damaged: reply 2 is cut short.");
  EXPECT_EQ(out.replies.size(), 1u);
}

// Runs a Python snippet that writes archives into the folder.
void python(const std::string& folder, const std::string& code) {
  const std::string script = folder + "/make.py";
  FILE* f = std::fopen(script.c_str(), "w");
  // A failed ASSERT leaves only this helper: the test is marked as failed, but its caller goes on.
  ASSERT_NE(f, nullptr);
  // The snippet runs inside the folder, so it can use bare file names. The folder's path is put
  // between single quotes and must not contain one.
  std::fputs(("import zipfile, os\nos.chdir(" + std::string("'") + folder + "')\n" + code).c_str(), f);
  // Closing writes out the buffered script, which has to be complete on disk before python3
  // starts.
  std::fclose(f);
  ASSERT_EQ(std::system(("python3 " + script).c_str()), 0);
}

TEST_F(RepPacketTest, ArchivesWithPathsTooManyEntriesABombOrNoMessagesAreRefused) {
  // The message file is sound, so where an archive carries it unchanged, a refusal can only come
  // from the archive around it.
  const std::string msg = firstBlock("QUIETBBS") + replyBlocks("12", "5", "X", "s", "fine" + e3);
  dir_.write("msg.bin", msg);
  // In path.rep the good entry comes first, yet the whole archive is refused. many.rep has 1 + 70
  // = 71 entries against a limit of 64. The 5 MiB of blanks in bomb.rep deflate to very little, so
  // the archive itself is small. link.rep points to a good archive and is refused for being a
  // link.
  python(dir_.path(),
         "m = open('msg.bin','rb').read()\n"
         "def z(name, entries):\n"
         "    with zipfile.ZipFile(name, 'w', zipfile.ZIP_DEFLATED) as a:\n"
         "        for n, d in entries: a.writestr(n, d)\n"
         "z('good.rep', [('QUIETBBS.MSG', m)])\n"
         "z('lower.rep', [('quietbbs.msg', m), ('README.TXT', b'hi')])\n"
         "z('path.rep', [('QUIETBBS.MSG', m), ('../../etc/cron.d/x', b'*')])\n"
         "z('abs.rep', [('/tmp/QUIETBBS.MSG', m)])\n"
         "z('many.rep', [('QUIETBBS.MSG', m)] + [('F%d' % i, b'') for i in range(70)])\n"
         "z('bomb.rep', [('QUIETBBS.MSG', m + b' ' * (5 << 20))])\n"
         "z('none.rep', [('OTHER.MSG', m)])\n"
         "open('junk.rep','wb').write(b'PK\\x03\\x04' + b'x' * 300)\n"
         "os.symlink('good.rep', 'link.rep')\n");
  EXPECT_EQ(readRepArchive(disk_, dir_ / "good.rep", board_).replies.size(), 1u);
  // The entry's name is matched in either case, and another plain file beside it does no harm.
  EXPECT_EQ(readRepArchive(disk_, dir_ / "lower.rep", board_).replies.size(), 1u);
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"path.rep", "The reply packet is refused: it holds a path name (../../etc/cron.d/x)."},
      {"abs.rep", "The reply packet is refused: it holds a path name (/tmp/QUIETBBS.MSG)."},
      {"many.rep", "The reply packet is refused: it holds more than 64 files."},
      {"bomb.rep", "The reply packet is refused: QUIETBBS.MSG unpacks to more than a reply packet may hold."},
      {"none.rep", "The reply packet is damaged: it holds no QUIETBBS.MSG."},
      {"junk.rep", "The reply packet is damaged: it is no sound ZIP archive."},
      {"link.rep", "The reply packet cannot be read, or is larger than a reply packet may be."},
      {"missing.rep", "The reply packet cannot be read, or is larger than a reply packet may be."},
  };
  for (const auto& [name, why] : cases) {
    const RepOutcome out = readRepArchive(disk_, dir_ / name, board_);
    EXPECT_EQ(out.packetError, why) << name;
    EXPECT_TRUE(out.replies.empty()) << name;
  }
  // Nothing was ever unpacked beside the archives.
  EXPECT_FALSE(dir_.exists("QUIETBBS.MSG"));
  EXPECT_FALSE(dir_.exists("etc"));
}

TEST_F(RepPacketTest, ABombWhoseHeaderUnderstatesItsSizeIsStoppedByTheReadLimit) {
  // The central directory says 200 bytes; the data unpacks to 5 MiB.
  const std::string msg = firstBlock("QUIETBBS");
  dir_.write("msg.bin", msg);
  // The archive is packed by hand because zipfile would record the true size. Both headers give
  // 200 as the unpacked size, while the checksum and the packed size are right, so the size is the
  // only false value. The window of -15 yields raw deflate data, as ZIP stores it.
  python(dir_.path(),
         "import struct, zlib\n"
         "data = open('msg.bin','rb').read() + b' ' * (5 << 20)\n"
         "c = zlib.compressobj(9, zlib.DEFLATED, -15)\n"
         "comp = c.compress(data) + c.flush()\n"
         "crc = zlib.crc32(data)\n"
         "name = b'QUIETBBS.MSG'\n"
         "lie = 200\n"
         "local = struct.pack('<IHHHHHIIIHH', 0x04034b50, 20, 0, 8, 0, 0, crc, len(comp), lie, len(name), 0) + name\n"
         "central = struct.pack('<IHHHHHHIIIHHHHHII', 0x02014b50, 20, 20, 0, 8, 0, 0, crc, len(comp), lie,"
         " len(name), 0, 0, 0, 0, 0, 0) + name\n"
         "end = struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, 1, 1, len(central), len(local) + len(comp), 0)\n"
         "open('liar.rep','wb').write(local + comp + central + end)\n");
  const RepOutcome out = readRepArchive(disk_, dir_ / "liar.rep", board_);
  // The refusal is the same as for a bomb with an honest header, so the limit has to hold for the
  // bytes actually unpacked and not just for the size declared.
  EXPECT_EQ(out.packetError, "The reply packet is refused: QUIETBBS.MSG unpacks to more than a reply packet may hold.");
  EXPECT_TRUE(out.replies.empty());
}

}  // namespace
