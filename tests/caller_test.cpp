/*
 * Tests how the door learns who is calling: identifyCaller reads the last-caller file named by the
 * settings and fills in the shown name, the name key, the privilege and the console's ANSI switch.
 * The records are built byte by byte in lastCallerBytes, independently of encodeLastCaller, which
 * is checked against the same bytes. The fixture maps drive C to a temporary folder, so the DOS
 * paths in the settings lead to files the tests write. A missing or short file must end the run
 * with a report and its own code.
 */
#include "door/caller.h"

#include <gtest/gtest.h>

#include <string>

#include "common/lastcaller.h"
#include "common/namekey.h"
#include "door/doorcall.h"
#include "door/settings.h"
#include "platform/dosfile.h"
#include "support/runend.h"
#include "support/screencapture.h"
#include "support/tempdir.h"

namespace {

// A last-caller record spelled out: zeros, the name at 0, the privilege at
// 138 and the attribute word at 146.
std::string lastCallerBytes(std::string_view name, uint8_t privilege, uint16_t attributes) {
  std::string r(1083, '\0');
  r.replace(0, name.size(), name);
  r[138] = char(privilege);
  // The attribute word is stored low byte first: 0x0120 becomes 0x20 at 146 and 0x01 at 147.
  r[146] = char(attributes & 0xFF);
  r[147] = char(attributes >> 8);
  return r;
}

// The first letter and the one after the first blank are capitals and later words stay small,
// hence "van dyke". The result is cut to 25 characters: 10, a blank and 14 in the alphabet case.
TEST(ProperCaseName, Cases) {
  struct Case {
    std::string name, shown;
  } cases[] = {
      {"JOHN SMITH", "John Smith"},
      {"MARY ANN VAN DYKE", "Mary Ann van dyke"},
      {"jOHN", "John"},
      {"JOHN ", "John "},
      {"", ""},
      {"ABCDEFGHIJ KLMNOPQRSTUVWXYZ", "Abcdefghij Klmnopqrstuvwx"},
      {"\x8e" "RIK", "\x8e" "rik"},  // only a to z change case
  };
  for (const Case& c : cases) EXPECT_EQ(properCaseName(c.name), c.shown) << c.name;
}

TEST(LastCallerCodec, EncodesTheFieldsAtTheirOffsetsAndZerosElsewhere) {
  // The 0x55 filling would show through wherever the encoder failed to write a zero.
  std::string bytes(kLastCallerRecordSize, '\x55');
  encodeLastCaller({"John Smith", 80, 0x0021}, reinterpret_cast<uint8_t*>(bytes.data()));
  EXPECT_EQ(bytes, lastCallerBytes("John Smith", 80, 0x0021));
}

class IdentifyCallerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::setDriveRoot('C', board.path());
    board.makeFolder("opus");
    call.settings.systemDatPath = "C:\\OPUS";
    call.settings.lastUserFileName = "LASTUSER.BBS";
  }
  // Drive roots outlast a test, so the mapping to this test's folder is dropped here.
  void TearDown() override { platform::clearDriveRoots(); }
  TempDir board;
  Console console;
  // Built from console, which therefore has to be declared before it.
  DoorCall call{console};
};

TEST_F(IdentifyCallerTest, ReadsNamePrivilegeAndAnsi) {
  struct Case {
    const char* what;
    std::string name;
    uint8_t privilege;
    uint16_t attributes;
    std::string shown;
    std::string keyed;
    bool ansi;
  } cases[] = {
      {"upper-case name, ANSI", "JOHN SMITH", 80, 0x0020, "John Smith", "JOHN SMITH", true},
      {"ANSI bit clear, other bits set", "Mary Jones", 96, 0xFFDF, "Mary Jones", "MARY JONES", false},
      {"long name shown cut, keyed in full", "BARTHOLOMEUS VAN DER WESTHUIZEN", 16, 0x0120,
       "Bartholomeus Van der west", "BARTHOLOMEUS VAN DER WESTHUIZEN", true},
      {"no NUL in the field: empty name", std::string(36, 'X'), 48, 0, "", "", false},
      {"control characters shown as blanks, keyed as stored", "EVIL\x1b]0;T\aGUY\r\n", 80, 0x20, "Evil ]0;t guy  ",
       "EVIL\x1b]0;T\aGUY\r\n", true},
  };
  for (const Case& c : cases) {
    // The file is written in small letters while the settings name it in capitals, so it must be
    // found regardless of case.
    board.write("opus/lastuser.bbs", lastCallerBytes(c.name, c.privilege, c.attributes));
    identifyCaller(call);
    EXPECT_EQ(call.callerName, c.shown) << c.what;
    // The key comes from the name as stored, not from the shown form, which may be cut or have
    // control characters blanked.
    EXPECT_EQ(call.callerRecord.nameKey, nameKey(c.keyed)) << c.what;
    EXPECT_EQ(call.callerRecord.privilege, c.privilege) << c.what;
    // ANSI follows bit 0x20 alone: 0x0120 turns it on, while 0xFFDF, with every other bit set,
    // turns it off.
    EXPECT_EQ(console.ansiEnabled, c.ansi) << c.what;
  }
  EXPECT_EQ(nameKey(""), 0xFFFFFFFFu);
}

TEST_F(IdentifyCallerTest, FolderWithTrailingBackslashIsUsedAsBuilt) {
  call.settings.systemDatPath = "C:\\OPUS\\";
  board.write("opus/LASTUSER.BBS", lastCallerBytes("ANN LEE", 80, 0x20));
  identifyCaller(call);
  EXPECT_EQ(call.callerName, "Ann Lee");
}

TEST_F(IdentifyCallerTest, MissingFileEndsWithTheReportAndCode2) {
  ScreenCapture screen;
  EXPECT_EQ(stopCodeOf([&] { identifyCaller(call); }), 2);
  EXPECT_NE(screen.text().find("Error -=> File Not Found : C:\\OPUS\\LASTUSER.BBS"), std::string::npos)
      << screen.text();
}

TEST_F(IdentifyCallerTest, ShortFileEndsWithTheReportAndCode100) {
  // One byte less than the 1083 of a full record is already a read error.
  board.write("opus/LASTUSER.BBS", lastCallerBytes("JOHN SMITH", 80, 0x20).substr(0, 1082));
  ScreenCapture screen;
  EXPECT_EQ(stopCodeOf([&] { identifyCaller(call); }), 100);
  EXPECT_NE(screen.text().find("Error -=> Disk Read Error : C:\\OPUS\\LASTUSER.BBS"), std::string::npos)
      << screen.text();
}

}  // namespace
