/*
 * Checks how a RunContext's report words file errors, ends the run and routes notes to the sysop.
 * The first tests compare the returned text for a table of codes, in the door's and the compiler's
 * wording. Next come the calls that write to the screen and stop the run. The note tests switch
 * between holding, standard error and a log, because a switch is what releases held notes. The
 * last one shows that a note raised by the disk layer takes the same route.
 */
#include "common/report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/runcontext.h"
#include "common/screen.h"
#include "platform/clock.h"
#include "platform/dosfile.h"
#include "support/runend.h"
#include "support/screencapture.h"
#include "support/tempdir.h"

namespace {

struct Row {
  int code;
  std::string_view text;  // with the path where the report names it
};

// Code 4 is the one row without a path, though the tests pass a path for it too.
const Row kRows[] = {
    {2, "File Not Found : C:\\Q.CFG"},
    {3, "Path Not Found : C:\\Q.CFG"},
    {4, "To Many Open Files"},
    {5, "File Access Denied : C:\\Q.CFG"},
    {15, "Invalid Drive Number : C:\\Q.CFG"},
    {100, "Disk Read Error : C:\\Q.CFG"},
    {101, "Disk Write Error : C:\\Q.CFG"},
    {102, "File Not Assigned : C:\\Q.CFG"},
    {103, "File Not Open : C:\\Q.CFG"},
    {104, "File Not Open For Input : C:\\Q.CFG"},
    {105, "File Not Open For Output : C:\\Q.CFG"},
    {106, "Invalid Numeric Format : C:\\Q.CFG"},
};

class ReportTest : public testing::Test {
 protected:
  // googletest builds a fresh fixture for each test, so a line end, colour or wording set in one
  // does not reach the next.
  RunContext run{platform::hostClock()};
};

}  // namespace

TEST_F(ReportTest, DoorWordingForEveryCode) {
  run.screen.setLineEnd("\r\n");
  run.report.setColour(
      [](uint8_t fg, uint8_t bg) { return "<" + std::to_string(fg) + "," + std::to_string(bg) + ">"; });
  for (const Row& r : kRows) {
    EXPECT_EQ(run.report.fileErrorReport(r.code, "C:\\Q.CFG"),
              "\r\n\r\n<7,0>QuilMail v3.15 Error -=> " + std::string(r.text) +
                  "\r\n\r\nQuilMail v3.15 Halt, errorlevel : " + std::to_string(r.code) + "\r\n\r\n");
  }
  // 18 stands for a code with no wording: the text stays empty, and one line break, not two, comes
  // before the halt line.
  EXPECT_EQ(run.report.fileErrorReport(18, "C:\\Q.CFG"),
            "\r\n\r\n<7,0>QuilMail v3.15 Error -=> \r\nQuilMail v3.15 Halt, errorlevel : 18\r\n\r\n");
  EXPECT_EQ(run.report.fileErrorReport(0, "C:\\Q.CFG"), "");
}

TEST_F(ReportTest, CompilerWordingForEveryCode) {
  run.report.setWording(ReportWording::kCompiler);
  run.report.setColour([](uint8_t, uint8_t) { return std::string("<colour>"); });  // the compiler writes none
  for (const Row& r : kRows) {
    EXPECT_EQ(run.report.fileErrorReport(r.code, "C:\\Q.CFG"),
              "QuilComp v3.15  Error -=> " + std::string(r.text) +
                  "\n\nQuilComp v3.15  Halt, errorlevel : " + std::to_string(r.code) + "\n\n");
  }
  EXPECT_EQ(run.report.fileErrorReport(18, "x"),
            "QuilComp v3.15  Error -=> \nQuilComp v3.15  Halt, errorlevel : 18\n\n");
}

TEST_F(ReportTest, PathIsCutTo72) {
  std::string path(100, 'p');
  // The line end in the searched text proves the cut: a 73rd p would stand in its place and the
  // search would fail.
  EXPECT_NE(run.report.fileErrorReport(2, path).find("File Not Found : " + std::string(72, 'p') + "\n"),
            std::string::npos);
}

TEST_F(ReportTest, ZeroWritesNothingAndReturns) {
  ScreenCapture capture(run.screen);
  run.report.reportFileError(0, "x");
  EXPECT_EQ(capture.text(), "");
}

TEST(ReportStop, EndsTheRunWithTheCodeAsExitCode) {
  RunContext run{platform::hostClock()};
  struct Case {
    int code;
    std::string screen;
    std::string note;  // on standard error
  };
  const Case cases[] = {
      {2, "\n\nQuilMail v3.15 Error -=> File Not Found : Q.CFG\n\nQuilMail v3.15 Halt, errorlevel : 2\n\n",
       "quilmail: Q.CFG: No such file or directory\n"},
      {18, "\n\nQuilMail v3.15 Error -=> \nQuilMail v3.15 Halt, errorlevel : 18\n\n",
       "quilmail: Q.CFG: No such file or directory\n"},
      {0, "", ""},
  };
  for (const Case& c : cases) {
    ScreenCapture screen(run.screen);
    testing::internal::CaptureStderr();
    // stopCodeOf gives -1 when the call returns without ending the run, which is what code 0 must
    // do. Otherwise it hands back the exit code, so the loop can go on with the same run.
    EXPECT_EQ(stopCodeOf([&] { run.report.reportFileError(c.code, "Q.CFG"); }), c.code == 0 ? -1 : c.code);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.note);
    EXPECT_EQ(screen.text(), c.screen);
  }
}

namespace {

// The log's lines with the date and time (characters 3 to 17) left out.
std::vector<std::string> undatedLogLines(const std::string& log) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < log.size();) {
    size_t end = log.find("\r\n", at);
    if (end == std::string::npos) end = log.size();
    std::string line = log.substr(at, end - at);
    // Keeps the mark and blank at indexes 0 and 1 and drops indexes 2 to 17. A shorter line has no
    // full stamp and stays whole.
    if (line.size() >= 18) line.erase(2, 16);
    lines.push_back(line);
    // Steps over the line end. After a last line without one, this passes the size and ends the
    // loop.
    at = end + 2;
  }
  return lines;
}

class SysopNoteTest : public testing::Test {
 protected:
  // Runs before the members are destroyed, so the report has left the log under dir while both
  // still exist.
  void TearDown() override { run.report.routeSysopNotes(NoteRoute::kStandardError); }
  TempDir dir;
  RunContext run{platform::hostClock()};
};

}  // namespace

TEST_F(SysopNoteTest, HeldNotesGoToTheLogInOrderAndLongOnesGoOnOverSeveralLines) {
  const std::string log = dir / "mail.log";
  testing::internal::CaptureStderr();
  run.report.routeSysopNotes(NoteRoute::kHeld);
  EXPECT_TRUE(run.report.sysopNotesHeld());
  // A log line has 80 columns: 2 for the mark, 16 for the stamp and 62 for text. The text up to
  // "key;" takes 51, and a blank plus the next word would make 65, so the note breaks there.
  run.report.sysopNote("quilmail: quil.cfg, line 3: QUILMAIL_NOD is no key; QUILMAIL_NODE is the nearest");
  run.report.sysopNote("quilmail: second");
  // Cut hard at 62, which leaves 8 for a second line with the deeper indent.
  run.report.sysopNote(std::string(70, 'x'));  // no blank to cut at
  EXPECT_FALSE(dir.exists("mail.log"));
  run.report.routeSysopNotes(NoteRoute::kActivityLog, log);
  EXPECT_FALSE(run.report.sysopNotesHeld());
  run.report.sysopNote("No DRIVE_Q key in the configuration for the path Q:\\X.DAT");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(undatedLogLines(dir.read("mail.log")),
            (std::vector<std::string>{
                "! quilmail: quil.cfg, line 3: QUILMAIL_NOD is no key;",
                "!   QUILMAIL_NODE is the nearest",
                "! quilmail: second",
                "! " + std::string(62, 'x'),
                "!   " + std::string(8, 'x'),
                "! No DRIVE_Q key in the configuration for the path Q:\\X.DAT",
            }));
  // Adds back the 16 characters that undatedLogLines took out.
  for (const std::string& line : undatedLogLines(dir.read("mail.log"))) EXPECT_LE(line.size() + 16, 80u);
}

TEST_F(SysopNoteTest, HeldNotesGoToStandardErrorWhenThatIsNotTheLine) {
  run.report.routeSysopNotes(NoteRoute::kHeld);
  run.report.sysopNote("quilmail: first");
  // Capture starts only after the first note was made, so finding that note in it shows that the
  // switch wrote it.
  testing::internal::CaptureStderr();
  run.report.routeSysopNotes(NoteRoute::kStandardError);
  run.report.sysopNote("quilmail: second");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "quilmail: first\nquilmail: second\n");
}

TEST_F(SysopNoteTest, WithoutALogNotesOfTheLineAreDroppedAndAFloodIsCounted) {
  testing::internal::CaptureStderr();
  run.report.routeSysopNotes(NoteRoute::kHeld);
  run.report.sysopNote("quilmail: lost");
  run.report.routeSysopNotes(NoteRoute::kActivityLog, "");
  run.report.sysopNote("quilmail: lost too");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

  run.report.routeSysopNotes(NoteRoute::kHeld);
  // The first kHeldNoteLimit notes are kept and the last 5 only counted. Note 999 is the last one
  // kept, so 1000 notes and one closing line make 1001 line ends.
  for (size_t i = 0; i < kHeldNoteLimit + 5; ++i) run.report.sysopNote("quilmail: note " + std::to_string(i));
  testing::internal::CaptureStderr();
  run.report.routeSysopNotes(NoteRoute::kStandardError);
  const std::string out = testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), long(kHeldNoteLimit + 1));
  EXPECT_NE(out.find("quilmail: note 999\nquilmail: 5 more notes left out\n"), std::string::npos);
}

TEST_F(SysopNoteTest, TheDrivesNoteOfThePlatformFollowsTheRoute) {
  const std::string log = dir / "mail.log";
  run.report.routeSysopNotes(NoteRoute::kActivityLog, log);
  std::string host;
  // The failed lookup returns 15, the code worded as an invalid drive number above, and also
  // raises the note that must land in the log.
  EXPECT_EQ(run.disk.resolvePath("Y:\\X.DAT", host).code(), 15);
  EXPECT_EQ(undatedLogLines(dir.read("mail.log")),
            (std::vector<std::string>{"! No DRIVE_Y key in the configuration for the path Y:\\X.DAT"}));
}
