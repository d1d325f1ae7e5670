/*
 * Checks how a door learns who is calling and which node it runs on. The caller tests write a
 * last-caller record into a temporary folder mapped as drive C, run identifyCaller on it, and look
 * at the name, key, privilege and ANSI flag it leaves in the call and console. The node tests let
 * several calls compete for node folders, where a lock on a folder's found list marks the node as
 * taken. Failures unwind as run stops, which stopCodeOf turns into codes, so the process goes on.
 */
#include "door/caller.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "common/lastcaller.h"
#include "common/namekey.h"
#include "door/doorcall.h"
#include "door/dropfile.h"
#include "door/settings.h"
#include "platform/clock.h"
#include "platform/dosfile.h"
#include "platform/filelock.h"
#include "support/runend.h"
#include "support/screencapture.h"
#include "support/tempdir.h"

namespace {

// A last-caller record spelled out: zeros, the name at 0, the privilege at
// 138 and the attribute word at 146.
std::string lastCallerBytes(std::string_view name, uint8_t privilege, uint16_t attributes) {
  // The size stays 1083 after the replace, since it swaps as many bytes as it puts in. A
  // 36-character name therefore leaves no NUL before the bytes that follow it.
  std::string r(1083, '\0');
  r.replace(0, name.size(), name);
  r[138] = char(privilege);
  // The attribute word is stored low byte first: 0x0120 gives 0x20 at 146 and 0x01 at 147.
  r[146] = char(attributes & 0xFF);
  r[147] = char(attributes >> 8);
  return r;
}

// Capitals go to the first letter and the one after the first blank; later words stay lower case,
// and the result is cut at 25 characters. "ABCDEFGHIJ KLMNOPQRSTUVWXYZ" keeps 10 letters, the
// blank and 14 more, so Y and Z drop off.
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
  // The fill is not zero, so a byte the encoder fails to write shows up in the comparison of the
  // whole record.
  std::string bytes(kLastCallerRecordSize, '\x55');
  encodeLastCaller({"John Smith", 80, 0x0021}, reinterpret_cast<uint8_t*>(bytes.data()));
  EXPECT_EQ(bytes, lastCallerBytes("John Smith", 80, 0x0021));
}

// The call refers to the run and the console, so both are declared before it and outlive it.
class IdentifyCallerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    run.disk.setDriveRoot('C', board.path());
    board.makeFolder("opus");
    call.settings.systemDatPath = "C:\\OPUS";
    call.settings.lastUserFileName = "LASTUSER.BBS";
  }
  TempDir board;
  RunContext run{platform::hostClock()};
  Console console{run};
  DoorCall call{run, console};
};

TEST_F(IdentifyCallerTest, ReadsNamePrivilegeAndAnsi) {
  struct Case {
    const char* what;
    std::string name;
    uint8_t privilege;
    // Bit 0x0020 alone decides ANSI: 0xFFDF has every other bit set and must still give false.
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
    // The file name is in lower case while the settings spell it in capitals, so finding it also
    // needs a lookup that ignores case. The same call serves every case, so each run must
    // overwrite what the one before left, the ANSI flag included.
    board.write("opus/lastuser.bbs", lastCallerBytes(c.name, c.privilege, c.attributes));
    identifyCaller(call);
    EXPECT_EQ(call.callerName, c.shown) << c.what;
    EXPECT_EQ(call.callerRecord.nameKey, nameKey(c.keyed)) << c.what;
    EXPECT_EQ(call.callerRecord.privilege, c.privilege) << c.what;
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

// SetUp makes the folder but no record file, so the open fails with DOS error 2, which becomes the
// stop code.
TEST_F(IdentifyCallerTest, MissingFileEndsWithTheReportAndCode2) {
  ScreenCapture screen(run.screen);
  EXPECT_EQ(stopCodeOf([&] { identifyCaller(call); }), 2);
  EXPECT_NE(screen.text().find("Error -=> File Not Found : C:\\OPUS\\LASTUSER.BBS"), std::string::npos)
      << screen.text();
}

TEST_F(IdentifyCallerTest, ShortFileEndsWithTheReportAndCode100) {
  // One byte short of the 1083-byte record: a partial read must end the run, not yield a name from
  // the bytes that are there.
  board.write("opus/LASTUSER.BBS", lastCallerBytes("JOHN SMITH", 80, 0x20).substr(0, 1082));
  ScreenCapture screen(run.screen);
  EXPECT_EQ(stopCodeOf([&] { identifyCaller(call); }), 100);
  EXPECT_NE(screen.text().find("Error -=> Disk Read Error : C:\\OPUS\\LASTUSER.BBS"), std::string::npos)
      << screen.text();
}

// Two lock objects in this one process must shut each other out, as those of separate doors would;
// the tests rest on that.
class AutoNodeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    disk.setDriveRoot('C', board.path());
    board.makeFolder("quilmail");
    setenv("QUILMAIL_NODE", "auto", 1);
  }
  void TearDown() override { unsetenv("QUILMAIL_NODE"); }

  // A door's call that holds the node auto gives it; its node number.
  int takeNode(DoorCall& call) {
    call.run.disk.setDriveRoot('C', board.path());
    call.settings.mailPath = "C:\\QUILMAIL";
    deriveMailFiles(call.settings);
    selectNodeFiles(call, "quil.cfg");
    EXPECT_TRUE(call.autoNode);
    // stopCodeOf gives -1 when nothing stopped, and only then is the node number meaningful. The
    // node stays taken through the call's own nodeLock, so the caller must keep the call alive for
    // as long as the node should be held.
    return stopCodeOf([&] { holdNodeFiles(call); }) == -1 ? call.nodeNumber : -1;
  }

  // Another door holding node's found list.
  void holdElsewhere(int node) {
    const std::string path = "C:\\QUILMAIL\\NODE" + std::to_string(node);
    ASSERT_EQ(disk.makeOwnFolder(path).code(), 0);
    // Each lock sits behind a pointer, so it stays at its address when the vector grows.
    ASSERT_EQ(others.emplace_back(std::make_unique<platform::FileLock>())
                  ->acquire(disk, path + "\\QUILFND.DAT", platform::FileLock::Mode::kExclusive,
                            platform::FileLock::Missing::kOwnFile, 0, platform::hostClock())
                  .code(),
              0);
  }

  TempDir board;
  platform::DosDisk disk{platform::hostFileSystem()};  // the other doors
  // Declared last, so the locks are destroyed before the disk and the folder they were taken on.
  std::vector<std::unique_ptr<platform::FileLock>> others;
};

TEST_F(AutoNodeTest, EachDoorTakesTheLowestNodeNoOtherDoorHolds) {
  // With 1 and 3 held, the first door gets 2 and the second skips 1, 2 and 3 to get 4. Once the
  // first lets go, 2 is the lowest free node again.
  holdElsewhere(1);
  holdElsewhere(3);
  RunContext r1{platform::hostClock()}, r2{platform::hostClock()}, r3{platform::hostClock()};
  Console c1{r1}, c2{r2}, c3{r3};
  DoorCall first{r1, c1}, second{r2, c2};
  EXPECT_EQ(takeNode(first), 2);
  EXPECT_EQ(first.settings.foundListFile, "C:\\QUILMAIL\\NODE2\\QUILFND.DAT");
  EXPECT_EQ(first.settings.quoteFile, "C:\\QUILMAIL\\NODE2\\QUILQUOT.CSA");
  EXPECT_EQ(takeNode(second), 4);
  // A door that ends lets its node go to the next.
  first.nodeLock.release();
  DoorCall third{r3, c3};
  EXPECT_EQ(takeNode(third), 2);
  // Under auto the found list belongs in a node's folder; none may appear in the mail folder
  // itself.
  EXPECT_FALSE(board.exists("quilmail/QUILFND.DAT"));
}

TEST_F(AutoNodeTest, WithEveryNodeHeldTheDoorIsBusy) {
  // The steps of takeNode are repeated below because it folds every stop into -1, while here the
  // exit code and the screen text matter.
  for (int node = 1; node <= kMaxNodeNumber; ++node) holdElsewhere(node);
  RunContext run{platform::hostClock()};
  Console console{run};
  DoorCall call{run, console};
  run.disk.setDriveRoot('C', board.path());
  call.settings.mailPath = "C:\\QUILMAIL";
  deriveMailFiles(call.settings);
  selectNodeFiles(call, "quil.cfg");
  ScreenCapture screen(run.screen);
  EXPECT_EQ(stopCodeOf([&] { holdNodeFiles(call); }), kNodeBusyExit);
  EXPECT_EQ(screen.text(), "<clear>QuilMail is busy: another QuilMail runs on every node from 1 to 255.\n");
}

TEST_F(AutoNodeTest, AutoIsTakenInAnyCaseAndANumberStaysANumber) {
  // Each pass ends its call before the next begins, which frees node 1, so every pass expects 1.
  for (const char* text : {"AUTO", " Auto "}) {
    setenv("QUILMAIL_NODE", text, 1);
    RunContext run{platform::hostClock()};
    Console console{run};
    DoorCall call{run, console};
    EXPECT_EQ(takeNode(call), 1) << text;
  }
  // The configuration's key, without the environment variable.
  unsetenv("QUILMAIL_NODE");
  {
    RunContext run{platform::hostClock()};
    Console console{run};
    DoorCall call{run, console};
    call.settings.nodeText = "auto";
    EXPECT_EQ(takeNode(call), 1);
  }
  setenv("QUILMAIL_NODE", "9", 1);
  RunContext run{platform::hostClock()};
  Console console{run};
  DoorCall call{run, console};
  run.disk.setDriveRoot('C', board.path());
  call.settings.mailPath = "C:\\QUILMAIL";
  deriveMailFiles(call.settings);
  // A fixed number is already set by this step, without holdNodeFiles; takeNode would not do here,
  // as it expects autoNode to be true.
  selectNodeFiles(call, "quil.cfg");
  EXPECT_FALSE(call.autoNode);
  EXPECT_EQ(call.nodeNumber, 9);
}

}  // namespace
