/*
 * Checks how configuration lines become values: first single lines through applyConfigLine and
 * configLineKey, then whole files through readConfigFile, and last the stops for a missing file or
 * missing keys. The table of keys below writes into strings that the tests share, so a test that
 * looks at values calls clearFields before it reads. The file tests make their own RunContext,
 * whose disk also takes the drive roots a file sets. The keys readConfigFile returns are of the
 * kind requireConfigKeys judges.
 */
#include "common/configfile.h"

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/runcontext.h"
#include "platform/clock.h"
#include "platform/dosfile.h"
#include "support/runend.h"
#include "support/screencapture.h"
#include "support/tempdir.h"

namespace {

// Targets of the rows in kKeys. They outlive each test, so a value from an earlier read stays
// until clearFields or another line replaces it.
std::string oneWord, restOfLine, wholeLine, effectSeen;

// One row for each way of taking a value: one word, the rest of the line, and the whole line with
// its key. The number is the most characters kept. EFFECT has no target string and hands its value
// to a function instead, which is how a key can do more than store text.
const ConfigKey kKeys[] = {
    {"ONE", ConfigValue::kOneWord, ConfigCase::kUpper, 5, &oneWord},
    {"REST", ConfigValue::kRestOfLine, ConfigCase::kAsWritten, 50, &restOfLine},
    {"WHOLE_1", ConfigValue::kWholeLine, ConfigCase::kAsWritten, 255, &wholeLine},
    {"EFFECT", ConfigValue::kOneWord, ConfigCase::kUpper, 3, nullptr,
     [](const std::string& v) { effectSeen = v; }},
};

// The "-" marks a field no line has touched. An empty string could not, since a line with a key
// and only blanks after it stores exactly that.
void clearFields() { oneWord = restOfLine = wholeLine = effectSeen = "-"; }

}  // namespace

TEST(ConfigLine, TakesKeysAndValuesByTheRowsWay) {
  platform::DosDisk disk(platform::hostFileSystem());
  struct Case {
    std::string_view line;
    bool matched;
    std::string_view one, rest, whole, effect;
  };
  // A false in the second column means the line was not applied, and then all four fields must
  // still be "-". Length decides between two lines that look alike: "ONE " has 4 characters and is
  // skipped, while "ONE" with four blanks has 7 and stores an empty value.
  const Case cases[] = {
      {"ONE abc", true, "ABC", "-", "-", "-"},
      {"  one abc def", true, "ABC", "-", "-", "-"},   // indented, lower-case key
      {"ONE abcdefgh", true, "ABCDE", "-", "-", "-"},  // cut to the limit after upper-casing
      {"ONE ", false, "-", "-", "-", "-"},             // 4 characters or fewer: skipped
      {"ONE", false, "-", "-", "-", "-"},
      {"ONE    ", true, "", "-", "-", "-"},  // only the key: empty value
      {"ONE\t\t ", true, "", "-", "-", "-"},
      {"REST John  Smith", true, "-", "John  Smith", "-", "-"},
      {"REST x", true, "-", "x", "-", "-"},
      {"REST    ", true, "-", "", "-", "-"},
      {"EFFECT YESTERDAY", true, "-", "-", "-", "YES"},
      {"ONEX abc", false, "-", "-", "-", "-"},
      {"; ONE abc", false, "-", "-", "-", "-"},
      // Blanks and tabs at the end count for nothing in word values.
      {"ONE a  ", true, "A", "-", "-", "-"},
      {"ONE a\t", true, "A", "-", "-", "-"},
      {"ONE a \t \t", true, "A", "-", "-", "-"},
      {"WHOLE_1  1 2  3 ", true, "-", "-", "WHOLE_1  1 2  3", "-"},
      {"WHOLE_1 1\t2\t3\t", true, "-", "-", "WHOLE_1 1 2 3", "-"},
      // A tab separates words as a blank does.
      {"ONE\tabc def", true, "ABC", "-", "-", "-"},
      {"\tONE\t\tabc", true, "ABC", "-", "-", "-"},
      {"EFFECT\tYES\t", true, "-", "-", "-", "YES"},
      // The rest of the line keeps its blanks and tabs, at the end too.
      {"REST John  Smith ", true, "-", "John  Smith ", "-", "-"},
      {"REST\tJohn\tSmith\t", true, "-", "John\tSmith\t", "-", "-"},
      {"REST \t My  Board", true, "-", "My  Board", "-", "-"},
  };
  // All four fields are compared for each line, so a value that lands in another row's target
  // fails too. The line is printed because the loop gives no other hint which case failed.
  for (const Case& c : cases) {
    clearFields();
    EXPECT_EQ(applyConfigLine(disk, c.line, kKeys), c.matched) << c.line;
    EXPECT_EQ(oneWord, c.one) << c.line;
    EXPECT_EQ(restOfLine, c.rest) << c.line;
    EXPECT_EQ(wholeLine, c.whole) << c.line;
    EXPECT_EQ(effectSeen, c.effect) << c.line;
  }
}

TEST(ConfigLine, KeyIsFirstWordCutToTwenty) {
  EXPECT_EQ(configLineKey("  path_to_quilmail   C:\\X"), "PATH_TO_QUILMAIL");
  EXPECT_EQ(configLineKey("path_to_quilmail\tC:\\X"), "PATH_TO_QUILMAIL");
  // The alphabet has 26 letters; T is the twentieth and the last one kept.
  EXPECT_EQ(configLineKey("abcdefghijklmnopqrstuvwxyz v"), "ABCDEFGHIJKLMNOPQRST");
  EXPECT_EQ(configLineKey("     "), "");
}

TEST(ConfigFile, ReadsEveryLineEndCtrlZAndLongLines) {
  RunContext run{platform::hostClock()};
  TempDir dir;
  // With its key this line has 305 characters. It is cut as a line first, and the 50 characters of
  // REST's own limit are then taken from what is left. The file around it ends lines with CR LF,
  // CR alone and LF alone.
  std::string longLine = "REST " + std::string(300, 'x');
  dir.write("q.cfg", "ONE first\r\nREST a b\rWHOLE_1 w\n" + longLine + "\nONE last\r\n\x1aONE after");
  clearFields();
  readConfigFile(run, dir / "q.cfg", kKeys);
  EXPECT_EQ(oneWord, "LAST");  // the last value wins; nothing after Ctrl-Z is read
  EXPECT_EQ(restOfLine, std::string(50, 'x'));
  EXPECT_EQ(wholeLine, "WHOLE_1 w");
}

TEST(ConfigFile, CtrlZInsideALineEndsTheFileAfterThatLine) {
  RunContext run{platform::hostClock()};
  TempDir dir;
  dir.write("q.cfg", "REST kept\x1a junk\r\nONE after\r\n");
  clearFields();
  readConfigFile(run, dir / "q.cfg", kKeys);
  // What stands before the Ctrl-Z is still a full line and is applied; " junk" and the line after
  // it are not read.
  EXPECT_EQ(restOfLine, "kept");
  EXPECT_EQ(oneWord, "-");
}

// REST, its blank and 250 letters make 255 characters, so the cut falls just before the O of "ONE
// cut". The line after it must still be read from its own beginning.
TEST(ConfigFile, LongLineIsCutAndItsRestSkipped) {
  RunContext run{platform::hostClock()};
  TempDir dir;
  // Characters 256 on of the first line would read as the line "ONE cut".
  dir.write("q.cfg", "REST " + std::string(250, 'y') + "ONE cut\nONE kept\n");
  clearFields();
  readConfigFile(run, dir / "q.cfg", kKeys);
  EXPECT_EQ(oneWord, "KEPT");
}

TEST(ConfigFile, DriveKeysSetHostRootsInEitherCase) {
  RunContext run{platform::hostClock()};
  TempDir dir;
  dir.makeFolder("Board/Mail");
  // Trailing blanks of the host folder are dropped.
  dir.write("q.cfg", "drive_c " + dir.path() + "/Board   \nDRIVE_1 /nowhere\n");
  // Roots must come from the file alone, so those the disk may already have are dropped first.
  run.disk.clearDriveRoots();
  readConfigFile(run, dir / "q.cfg", kKeys);
  std::string host;
  EXPECT_EQ(run.disk.resolvePath("c:\\mail\\", host).code(), 0);
  EXPECT_EQ(host, dir.path() + "/Board/Mail");
  // DRIVE_1 names no drive letter, so it gives no root and D: stays unknown.
  EXPECT_EQ(run.disk.resolvePath("D:\\MAIL", host).code(), platform::kInvalidDrive);
  run.disk.clearDriveRoots();
}

TEST(ConfigFileStop, MissingFileIsReportedWithItsCode) {
  RunContext run{platform::hostClock()};
  ScreenCapture screen(run.screen);
  testing::internal::CaptureStderr();
  // The folder is missing, not just the file, hence DOS code 3, path not found. The host's own
  // message goes to stderr and the DOS wording to the screen, so both are captured before the read
  // starts.
  EXPECT_EQ(stopCodeOf([&] { readConfigFile(run, "/nonexistent-folder/q.cfg", kKeys); }), 3);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "quilmail: /nonexistent-folder/q.cfg: No such file or directory\n");
  EXPECT_EQ(screen.text(),
            "\n\nQuilMail v3.15 Error -=> Path Not Found : /nonexistent-folder/q.cfg\n\n"
            "QuilMail v3.15 Halt, errorlevel : 3\n\n");
}

TEST(ConfigFile, LastLineWithoutLineEndAndLineEndsAcrossReadBlocks) {
  RunContext run{platform::hostClock()};
  TempDir dir;
  clearFields();
  dir.write("empty.cfg", "");
  readConfigFile(run, dir / "empty.cfg", kKeys);
  EXPECT_EQ(oneWord, "-");

  // Filler lines put a CR LF across the reader's 4096-byte blocks; a split
  // pair must not read as an extra empty line, nor lose the next line.
  for (size_t filler = 4080; filler < 4100; ++filler) {
    std::string text =
        "; " + std::string(filler - 4, '.') + "\r\nONE " + std::to_string(filler) + "\r\nREST last";
    dir.write("q.cfg", text);
    clearFields();
    readConfigFile(run, dir / "q.cfg", kKeys);
    EXPECT_EQ(oneWord, std::to_string(filler).substr(0, 5)) << filler;
    EXPECT_EQ(restOfLine, "last") << filler;
  }
}

TEST(ConfigFile, ReturnsTheKeysOfTheLinesApplied) {
  RunContext run{platform::hostClock()};
  TempDir dir;
  dir.write("q.cfg", "; a comment\nONE a\nunknown key\nDRIVE_C /tmp\n  rest  x\nONE b\nONE\n");
  clearFields();
  // The keys come back in upper case and in file order, with a repeated key listed again. The
  // drive key counts although kKeys has no row for it; the comment, the unknown key and the bare
  // "ONE", too short to apply, do not.
  EXPECT_EQ(readConfigFile(run, dir / "q.cfg", kKeys),
            (std::vector<std::string>{"ONE", "DRIVE_C", "REST", "ONE"}));
  run.disk.clearDriveRoots();
  // Stands for a program file named by mistake: it reads without a stop and gives no keys. The
  // literal is split because the E after \x7f would otherwise be taken as a hex digit.
  dir.write("none.cfg",
            "\x7f"
            "ELF\x02\x01\x01\nnothing known here\n");
  EXPECT_TRUE(readConfigFile(run, dir / "none.cfg", kKeys).empty());
}

TEST(ConfigFileStop, RequiredKeysStopTheRunWithOneLine) {
  RunContext run{platform::hostClock()};
  constexpr std::string_view kNeeded[] = {"ONE", "REST", "WHOLE_1"};
  struct Case {
    std::vector<std::string> keysRead;
    std::span<const std::string_view> needed;
    int code;  // -1: the run goes on
    std::string screen;
  };
  // The order of the keys read does not matter, and missing ones are named in the order of
  // kNeeded. An empty list gets its own wording, since a file with no known key is probably not
  // the configuration at all.
  const Case cases[] = {
      {{"REST", "ONE", "WHOLE_1"}, kNeeded, -1, ""},
      {{},
       kNeeded,
       kExitConfigIncomplete,
       "Configuration Error in : q.cfg, no known key; is it the configuration file?\n"},
      {{"DRIVE_C", "REST"},
       kNeeded,
       kExitConfigIncomplete,
       "Configuration Error in : q.cfg, missing ONE, WHOLE_1\n"},
      {{"EFFECT"},
       kNeeded,
       kExitConfigIncomplete,
       "Configuration Error in : q.cfg, missing ONE, REST, WHOLE_1\n"},
      // Without needed keys only an empty list stops.
      {{"EFFECT"}, {}, -1, ""},
  };
  for (const Case& c : cases) {
    // A new capture for each case, so the text of one stop is not found in the next.
    ScreenCapture screen(run.screen);
    EXPECT_EQ(stopCodeOf([&] { requireConfigKeys(run, "q.cfg", c.keysRead, c.needed); }), c.code);
    EXPECT_EQ(screen.text(), c.screen);
  }
}
