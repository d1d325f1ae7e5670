// The found list packed for offline mail: which messages go in, under which
// conference and number, which are personal and which are marked once the
// packet arrived, and the exact bytes the marking changes.
#include "door/offlinemail.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/jambase.h"
#include "common/msgfile.h"
#include "door/foundlist.h"
#include "platform/clock.h"
#include "platform/dosfile.h"
#include "platform/filesystem.h"
#include "support/tempdir.h"

namespace {

class OfflineMailTest : public ::testing::Test {
 protected:
  void SetUp() override {
    disk.setDriveRoot('C', dir_.path());
    dir_.makeFolder("ECHO");
    dir_.makeFolder("NET");
    settings_.foundListFile = "C:\\QUILFND.DAT";
    settings_.broadcastName = "ALL";
  }

  void message(const std::string& path, const std::string& to) {
    MessageRecord m;
    m.fromName = "Mary Jones";
    m.toName = to;
    m.subject = "Coffee";
    m.lines = {"Hello"};
    m.lineCount = 1;
    ASSERT_EQ(writeMessage(disk, path, m).code(), 0);
  }

  void foundList(const std::vector<FoundRecord>& records) {
    std::string bytes;
    for (const FoundRecord& r : records) {
      uint8_t b[kFoundRecordSize];
      encodeFoundRecord(r, b);
      bytes.append(reinterpret_cast<char*>(b), sizeof b);
    }
    dir_.write("QUILFND.DAT", bytes + "cut");  // a last record cut short is no record
    ASSERT_EQ(list_.file.open(disk, "C:\\QUILFND.DAT", platform::DosFile::Access::kRead).code(), 0);
    list_.areaFolders = {"C:\\ECHO", "C:\\NET", "C:\\JAMECHO"};
  }

  TempDir dir_;
  platform::DosDisk disk{platform::hostFileSystem()};
  DoorSettings settings_;
  FoundList list_;
};

TEST_F(OfflineMailTest, EveryFoundMessageThatReadsGoesInAndOnlyPersonalOnesAreMarked) {
  message("C:\\ECHO\\5.MSG", "John Smith");
  message("C:\\NET\\9.MSG", "John Smith");
  message("C:\\ECHO\\7.MSG", "All");
  dir_.write("ECHO/8.MSG", std::string(kMaxMessageFileSize + 1, 'x'));  // too big: left out
  dir_.makeFolder("OTHER");
  message("C:\\OTHER\\1.MSG", "John Smith");  // in no area's folder: left out
  foundList({{"C:\\ECHO\\5.MSG", " (12), Fido Chat", "FIDOCHAT"},
             {"C:\\OTHER\\1.MSG", " (12), Fido Chat", "FIDOCHAT"},
             {"C:\\NET\\9.MSG", "  (3), Netmail", ""},
             {"C:\\ECHO\\8.MSG", " (12), Fido Chat", "FIDOCHAT"},
             {"C:\\ECHO\\6.MSG", " (12), Fido Chat", "FIDOCHAT"},  // gone
             {"C:\\ECHO\\7.MSG", " (12), Fido Chat", "FIDOCHAT"}});
  QwkPacket packet({"QUIETBBS", "THE QUIET BOARD", "", "", "SAM SYSOP"}, "John Smith", {2027, 1, 3, 10, 0, 0});
  FoundPacket found;
  ASSERT_EQ(packFoundMail(disk, settings_, list_, packet, found).code(), 0);
  EXPECT_EQ(packet.messageCount(), 3u);
  EXPECT_EQ(found.leftOut, 3u);
  EXPECT_EQ(found.toMark, (std::vector<std::string>{"C:\\ECHO\\5.MSG", "C:\\NET\\9.MSG"}));
  const std::string& dat = packet.messagesDat();
  EXPECT_EQ(dat.substr(128 + 1, 7), "5      ");
  EXPECT_EQ(uint8_t(dat[128 + 123]), 12);
  EXPECT_EQ(dat.substr(384 + 1, 7), "9      ");
  EXPECT_EQ(uint8_t(dat[384 + 123]), 3);
  const std::string control = packet.controlDat();
  EXPECT_NE(control.find("\r\n12\r\nFido Chat\r\n3\r\nNetmail\r\n"), std::string::npos);
  const auto files = packet.files();
  ASSERT_EQ(files.size(), 5u);
  // Two personal records of the three: message 7 is to the broadcast name.
  EXPECT_EQ(files[2].first, "PERSONAL.NDX");
  EXPECT_EQ(files[2].second.size(), 10u);
  EXPECT_EQ(files[3].first, "012.NDX");
  EXPECT_EQ(files[3].second.size(), 10u);

  // Marked: the received bit, bytes 186 and 187 of the header, and nothing else.
  const std::string before5 = dir_.read("ECHO/5.MSG"), before7 = dir_.read("ECHO/7.MSG");
  ASSERT_EQ(markPacketReceived(disk, found.toMark, platform::hostClock()).code(), 0);
  std::string expected = before5;
  expected[186] = char(uint8_t(expected[186]) | kMsgReceived);
  EXPECT_EQ(dir_.read("ECHO/5.MSG"), expected);
  EXPECT_EQ(uint8_t(dir_.read("NET/9.MSG")[186]) & kMsgReceived, kMsgReceived);
  EXPECT_EQ(dir_.read("ECHO/7.MSG"), before7);
}

TEST_F(OfflineMailTest, AFoundListNotOpenOrAMessageGoneBeforeMarkingIsTheError) {
  QwkPacket packet({"QUIETBBS", "", "", "", ""}, "John Smith", {2027, 1, 3, 10, 0, 0});
  FoundPacket found;
  EXPECT_NE(packFoundMail(disk, settings_, list_, packet, found).code(), 0);
  EXPECT_EQ(packet.messageCount(), 0u);
  message("C:\\ECHO\\5.MSG", "John Smith");
  EXPECT_EQ(markPacketReceived(disk, {"C:\\ECHO\\4.MSG", "C:\\ECHO\\5.MSG"}, platform::hostClock()).code(),
            2);
  EXPECT_EQ(uint8_t(dir_.read("ECHO/5.MSG")[186]) & kMsgReceived, kMsgReceived);
}

}  // namespace

TEST_F(OfflineMailTest, AJamMessageGoesInUnderItsNumberAndIsMarkedReadInTheBase) {
  ASSERT_EQ(createJamBase(disk, "C:\\JAMECHO", 1798761600).code(), 0);
  JamBase base;
  ASSERT_EQ(base.open(disk, "C:\\JAMECHO", platform::DosFile::Access::kReadWrite).code(), 0);
  for (const char* to : {"Ann Other", "John Smith"}) {
    JamMessage m;
    m.subfields = {{kJamSenderName, 0, "Mary Jones"}, {kJamReceiverName, 0, to}, {kJamSubject, 0, "Coffee"}};
    m.text = "Hello\r";
    m.header.attribute = kJamTypeEcho;
    ASSERT_EQ(base.appendMessage(m, 0, 0, platform::hostClock()).code(), 0);
  }
  foundList(
      {{"C:\\JAMECHO:2", " (12), Fido Chat", "FIDOCHAT"}, {"C:\\JAMECHO:7", " (12), Fido Chat", "FIDOCHAT"}});
  QwkPacket packet({"QUIETBBS", "THE QUIET BOARD", "", "", "SAM SYSOP"}, "John Smith",
                   {2027, 1, 3, 10, 0, 0});
  FoundPacket found;
  ASSERT_EQ(packFoundMail(disk, settings_, list_, packet, found).code(), 0);
  EXPECT_EQ(packet.messageCount(), 1u);
  EXPECT_EQ(found.leftOut, 1u);  // 7 is no message of the base
  EXPECT_EQ(packet.messagesDat().substr(128 + 1, 7), "2      ");
  EXPECT_EQ(found.toMark, (std::vector<std::string>{"C:\\JAMECHO:2"}));

  ASSERT_EQ(markPacketReceived(disk, found.toMark, platform::hostClock()).code(), 0);
  JamMessage read;
  ASSERT_EQ(base.readMessage(2, read, JamBase::Text::kSkip).code(), 0);
  EXPECT_EQ(read.header.attribute, kJamTypeEcho | kJamRead);
  EXPECT_EQ(read.header.timesRead, 1u);
  ASSERT_EQ(base.readMessage(1, read, JamBase::Text::kSkip).code(), 0);
  EXPECT_EQ(read.header.attribute, kJamTypeEcho);
}
