/*
 * Checks the decisions made at the door's start: the run mode from the command words, the local
 * caller's name, the SysOp area's number and the next message file in it, and whether the
 * configuration file is there. Most tests pass literal values to one function. The two message
 * target tests build an area record and a mail folder in a temporary folder and make that drive C
 * of the run's disk, which must be done before sysOpMessageTarget is called. The last test
 * captures the screen and checks how a run stops.
 */
#include "door/startup.h"

#include <gtest/gtest.h>

#include "common/areafile.h"
#include "common/namekey.h"
#include "common/runcontext.h"
#include "door/doorcall.h"
#include "door/settings.h"
#include "platform/clock.h"
#include "platform/dosfile.h"
#include "support/runend.h"
#include "support/screencapture.h"
#include "support/tempdir.h"

TEST(Startup, RunModeForTheArguments) {
  struct Case {
    std::vector<std::string> words;
    bool ok;
    RunMode mode;
  };
  // The words start after the program's name, with the configuration first. A second word must be
  // the single letter E or Q in either case; with three words, the last two are the caller's name.
  const Case cases[] = {
      {{}, false, RunMode::kOnline},
      {{"q.cfg"}, true, RunMode::kOnline},
      {{"q.cfg", "E"}, true, RunMode::kEditor},
      {{"q.cfg", "e"}, true, RunMode::kEditor},
      {{"q.cfg", "Q"}, true, RunMode::kOffline},
      {{"q.cfg", "q"}, true, RunMode::kOffline},
      {{"q.cfg", "QQ"}, false, RunMode::kOnline},
      {{"q.cfg", "X"}, false, RunMode::kOnline},
      {{"q.cfg", "EE"}, false, RunMode::kOnline},
      {{"q.cfg", "John", "Smith"}, true, RunMode::kLocal},
      {{"q.cfg", "a", "b", "c"}, false, RunMode::kOnline},
  };
  for (const Case& c : cases) {
    RunMode mode = RunMode::kOnline;
    EXPECT_EQ(runModeFor(c.words, mode), c.ok) << c.words.size();
    // For refused words the mode in the table is only a filler; nothing is checked about what
    // runModeFor leaves in mode.
    if (c.ok) {
      EXPECT_EQ(mode, c.mode) << c.words.size();
    }
  }
}

TEST(Startup, CommandWordsAreBlankSeparated) {
  // One argument may hold several words: b gives two, the empty c gives none, and the program's
  // name is left out, so four arguments make three words.
  char prog[] = "quilmail", a[] = "q.cfg", b[] = " John  Smith ", c[] = "";
  char* argv[] = {prog, a, b, c};
  EXPECT_EQ(commandWords(4, argv), (std::vector<std::string>{"q.cfg", "John", "Smith"}));
}

TEST(Startup, LocalCallerNameIsCapitalisedAndCut) {
  // A capital follows the start of a word, an apostrophe or a hyphen; every other ASCII letter
  // becomes small, so mcdonald gets only one capital.
  EXPECT_EQ(localCallerName("jOHN", "o'bRIEN"), "John O'Brien");
  EXPECT_EQ(localCallerName("mary-ANN", "mcdonald"), "Mary-Ann Mcdonald");
  // Typed on a UTF-8 terminal: the board's code page 437, recased by letter.
  EXPECT_EQ(localCallerName("J\xc3\xbcRGEN", "m\xc3\xbcller", true), "J\x81rgen M\x81ller");
  // Without the third argument the bytes are taken as they are: 0x9A, the capital U umlaut of code
  // page 437, stays a capital inside the word while the ASCII letters around it change.
  EXPECT_EQ(localCallerName("J\x81RGEN", "M\x9aLLER"), "J\x81rgen M\x9aller");
  std::string name = localCallerName(std::string(20, 'a'), std::string(20, 'b'));
  // 20 letters, a blank and 14 letters make the 35 that are kept out of 41.
  EXPECT_EQ(name, "A" + std::string(19, 'a') + " B" + std::string(13, 'b'));
  EXPECT_EQ(name.size(), 35u);
  // The key of the cut name differs from that of the full name, so a lookup must use the same cut
  // form.
  EXPECT_NE(nameKey(name), nameKey("A" + std::string(19, 'a') + " B" + std::string(19, 'b')));
}

TEST(Startup, RuleCharFollowsTheAnsiSetting) {
  EXPECT_EQ(ruleCharFor(true), char(0xC4));  // code page 437's single horizontal line
  EXPECT_EQ(ruleCharFor(false), '_');
}

TEST(Startup, SysOpAreaNumberKeepsLowEightBits) {
  // 260 is 256 + 4, so 4 remains; in the same way -1 becomes 255. Text that is not wholly a number
  // gives 0 and not its leading digits, though a trailing blank is allowed.
  EXPECT_EQ(sysOpAreaNumber("260"), 4);
  EXPECT_EQ(sysOpAreaNumber("abc"), 0);
  EXPECT_EQ(sysOpAreaNumber("12a"), 0);
  EXPECT_EQ(sysOpAreaNumber(""), 0);
  EXPECT_EQ(sysOpAreaNumber("26 "), 26);
  EXPECT_EQ(sysOpAreaNumber("255"), 255);
  EXPECT_EQ(sysOpAreaNumber("$1A"), 26);  // the same conversion as the compiler's area list
  EXPECT_EQ(sysOpAreaNumber("-1"), 255);
  EXPECT_EQ(sysOpAreaNumber("1-"), 0);
}

// The editor's target: the next message file of the SysOp area's folder
// (its trailing backslash not doubled) and the area's name.
TEST(Startup, SysOpMessageTargetIsTheNextFileOfTheSysOpArea) {
  RunContext run{platform::hostClock()};
  TempDir board;
  DoorSettings settings;
  AreaRecord area{0, "Messages to the SysOp", "C:\\MAIL\\SYSOP\\", 16, "IGNORED"};
  // encodeAreaFile gets only a pointer, so the buffer must have the full record size beforehand.
  std::string bytes(kAreaFileRecordSize, '\0');
  encodeAreaFile(area, reinterpret_cast<uint8_t*>(bytes.data()));
  board.write("opus/SYSTEM04.DAT", bytes);
  board.write("mail/sysop/1.msg", "");
  board.write("mail/sysop/2.msg", "");
  run.disk.setDriveRoot('C', board.path());
  settings.systemDatPath = "C:\\OPUS";
  settings.sysOpAreaText = "260";  // area 4
  // Starts at -1 so that the 0 checked below must have been set by the call.
  platform::FileResult listingError = platform::FileResult::fromCode(-1);
  FoundRecord target = sysOpMessageTarget(run, settings, listingError);
  run.disk.clearDriveRoots();
  EXPECT_EQ(target.msgPath, "C:\\MAIL\\SYSOP\\3.MSG");
  EXPECT_EQ(target.areaName, "Messages to the SysOp");
  EXPECT_EQ(listingError.code(), 0);
  EXPECT_EQ(target.echoTag, "");
}

// A SysOp area that is an echo area: its message 1 is the tosser's
// high-water mark, so an empty folder's first message is 2 with the rule on.
TEST(Startup, SysOpMessageTargetInAnEmptyEchoAreaIsTwoWithTheRuleOn) {
  RunContext run{platform::hostClock()};
  TempDir board;
  DoorSettings settings;
  AreaRecord area{kAreaEcho, "SysOp echo", "C:\\MAIL\\SYSOP", 16, "SYSOP_ECHO"};
  std::string bytes(kAreaFileRecordSize, '\0');
  encodeAreaFile(area, reinterpret_cast<uint8_t*>(bytes.data()));
  board.write("opus/SYSTEM04.DAT", bytes);
  board.makeFolder("mail/sysop");
  run.disk.setDriveRoot('C', board.path());
  settings.systemDatPath = "C:\\OPUS";
  settings.sysOpAreaText = "4";
  settings.echoHighWater = true;
  platform::FileResult listingError;
  EXPECT_EQ(sysOpMessageTarget(run, settings, listingError).msgPath, "C:\\MAIL\\SYSOP\\2.MSG");
  settings.echoHighWater = false;
  EXPECT_EQ(sysOpMessageTarget(run, settings, listingError).msgPath, "C:\\MAIL\\SYSOP\\1.MSG");
  // Not an echo area: 1 whatever the rule.
  area.attributes = 0;
  // Changing area alone has no effect on the result: the record must be encoded and written again,
  // as the function reads it from the board's file.
  encodeAreaFile(area, reinterpret_cast<uint8_t*>(bytes.data()));
  board.write("opus/SYSTEM04.DAT", bytes);
  settings.echoHighWater = true;
  EXPECT_EQ(sysOpMessageTarget(run, settings, listingError).msgPath, "C:\\MAIL\\SYSOP\\1.MSG");
  run.disk.clearDriveRoots();
}

TEST(StartupStopTest, MissingConfigurationIsFileNotFound) {
  RunContext run{platform::hostClock()};
  TempDir dir;
  dir.write("Quil.Cfg", "");
  dir.makeFolder("folder.cfg");
  testConfigFile(run, dir / "QUIL.CFG");    // found in any case of letters
  testConfigFile(run, dir / "folder.cfg");  // a folder is found; reading it fails later
  ScreenCapture screen(run.screen);
  const std::string missing = dir / "nope.cfg";
  EXPECT_EQ(stopCodeOf([&] { testConfigFile(run, missing); }), 2);
  EXPECT_NE(screen.text().find("File Not Found : " + missing), std::string::npos) << screen.text();
  // A missing folder also gives 2, not the separate DOS code 3 for a path not found.
  EXPECT_EQ(stopCodeOf([&] { testConfigFile(run, "/no/such/folder/q.cfg"); }), 2);
  EXPECT_NE(screen.text().find("File Not Found : /no/such/folder/q.cfg"), std::string::npos) << screen.text();
}
