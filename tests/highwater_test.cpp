// The tosser's high-water mark: the ECHO_HIGHWATER key as both programs
// read it, and the rule's two halves that live with the message files (which
// message is the mark, and the next file of a folder whose 1 is the mark).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/msgfile.h"
#include "common/runcontext.h"
#include "compiler/settings.h"
#include "door/settings.h"
#include "platform/clock.h"
#include "platform/dosfile.h"
#include "support/tempdir.h"

namespace {

struct KeyCase {
  const char* lines;  // configuration lines beside COMPORT 0
  bool expected;
};

// Both programs read the key alike: YES unless the last line's word is NO,
// in any case.
const KeyCase kKeyCases[] = {
    {"", true},
    {"ECHO_HIGHWATER NO\r\n", false},
    {"echo_highwater no\r\n", false},
    {"ECHO_HIGHWATER NO \t\r\n", false},
    {"ECHO_HIGHWATER YES\r\n", true},
    {"ECHO_HIGHWATER NONE\r\n", true},
    {"ECHO_HIGHWATER N\r\n", true},
    {"ECHO_HIGHWATER\r\n", true},
    {"ECHO_HIGHWATER NO please\r\n", false},  // one word
    {"ECHO_HIGHWATER NO\r\nECHO_HIGHWATER YES\r\n", true},
    {"ECHO_HIGHWATER YES\r\nECHO_HIGHWATER NO\r\n", false},
};

TEST(EchoHighWaterKey, TheDoorReadsYesUnlessNo) {
  RunContext run{platform::hostClock()};
  for (const KeyCase& c : kKeyCases) {
    TempDir dir;
    dir.write("quil.cfg", std::string("COMPORT 0\r\n") + c.lines);
    DoorSettings settings;
    readConfig(run, settings, dir / "quil.cfg");
    EXPECT_EQ(settings.echoHighWater, c.expected) << c.lines;
  }
}

TEST(EchoHighWaterKey, TheCompilerReadsItAsTheDoorDoes) {
  RunContext run{platform::hostClock()};
  for (const KeyCase& c : kKeyCases) {
    TempDir dir;
    dir.write("QUIL.CFG", std::string("COMPORT 0\r\n") + c.lines);
    CompilerSettings settings;
    settings.configPath = dir / "QUIL.CFG";
    readCompilerConfig(run, settings);
    EXPECT_EQ(settings.echoHighWater, c.expected) << c.lines;
  }
}

TEST(HighWaterMark, OnlyMessageOneOfAnEchoAreaWithTheRuleOn) {
  EXPECT_TRUE(isHighWaterMark(true, true, 1));
  EXPECT_FALSE(isHighWaterMark(false, true, 1));  // ECHO_HIGHWATER NO
  EXPECT_FALSE(isHighWaterMark(true, false, 1));  // netmail and local areas
  for (int32_t n : {0, 2, -1, 65537}) EXPECT_FALSE(isHighWaterMark(true, true, n)) << n;
}

struct NextCase {
  std::vector<std::string> files;
  std::string expected;
};

TEST(NextMessageFileAfterHighWater, NeverOneOtherwiseAsTheNextFile) {
  const NextCase cases[] = {
      {{}, "C:\\ECHO\\2.MSG"},                            // an empty echo folder
      {{"1.msg"}, "C:\\ECHO\\2.MSG"},                     // the mark alone
      {{"README.MSG", "0.MSG"}, "C:\\ECHO\\2.MSG"},       // names that count as 0
      {{"1.msg", "2.msg", "9.msg"}, "C:\\ECHO\\10.MSG"},  // one above the highest
      {{"2.MSG"}, "C:\\ECHO\\3.MSG"},                     // no mark yet
      {{"1.MSG", "7.TXT"}, "C:\\ECHO\\2.MSG"},            // other extensions
  };
  for (const NextCase& c : cases) {
    TempDir board;
    platform::DosDisk disk(platform::hostFileSystem());
    disk.setDriveRoot('C', board.path());
    board.makeFolder("echo");
    std::string listed;
    for (const std::string& f : c.files) {
      board.write("echo/" + f, "");
      listed += f + " ";
    }
    for (const char* folder : {"C:\\ECHO", "C:\\ECHO\\"}) {
      const MessagePath next = nextMessageFileAfterHighWater(disk, folder);
      EXPECT_EQ(next.path, c.expected) << listed;
      EXPECT_EQ(next.error.code(), 0) << listed;
    }
  }
}

TEST(NextMessageFileAfterHighWater, AMissingFolderLeavesError3AsTheNextFileDoes) {
  TempDir board;
  platform::DosDisk disk(platform::hostFileSystem());
  disk.setDriveRoot('C', board.path());
  const MessagePath next = nextMessageFileAfterHighWater(disk, "C:\\GONE");
  EXPECT_EQ(next.path, "C:\\GONE\\2.MSG");
  EXPECT_EQ(next.error.code(), platform::kPathNotFound);
}

}  // namespace
