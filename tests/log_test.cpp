#include "common/log.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "common/runcontext.h"
#include "platform/clock.h"
#include "platform/dosfile.h"
#include "support/tempdir.h"

namespace {
const DateTimeFields k1990{1990, 4, 4, 9, 5, 7};
}

TEST(LogDates, FormsOfTheClock) {
  EXPECT_EQ(messageDateTime(k1990), " 4 Apr 90  9:05:07");
  EXPECT_EQ(logDateTime(k1990), "04 Apr  9:05:07");
  EXPECT_EQ(messageDateTime({2005, 12, 31, 23, 59, 0}), "31 Dec  5 23:59:00");
  EXPECT_EQ(logDateTime({2005, 12, 31, 23, 59, 0}), "31 Dec 23:59:00");
  EXPECT_EQ(messageDateTime({2026, 1, 1, 0, 0, 0}), " 1 Jan 26  0:00:00");
}

TEST(LogLines, LayoutAndCut) {
  EXPECT_EQ(logLine("O", k1990, "ABC"), "O 04 Apr  9:05:07 ABC");
  EXPECT_EQ(logLine("", k1990, "ABC"), "  04 Apr  9:05:07 ABC");
  EXPECT_EQ(logLine("Rxyz", k1990, ""), "R 04 Apr  9:05:07 ");
  // The mark, the stamp and the blanks take 2 + 15 + 1 = 18 characters, so 60 x and two digits
  // fill the 80.
  std::string line = logLine("+", k1990, std::string(60, 'x') + "0123456789");
  EXPECT_EQ(line.size(), 80u);
  EXPECT_EQ(line.substr(70), "xxxxxxxx01");  // the 80th character of the line is the last kept
}

TEST(LogLines, ControlCharactersOfANameBecomeBlanks) {
  EXPECT_EQ(logLine("R", k1990, "Jan replied on a message from Evil\r\nO Forged\x1b[2J\x7f\t."),
            "R 04 Apr  9:05:07 Jan replied on a message from Evil  O Forged [2J  .");
}

TEST(LogFile, CreatedByTheFirstEntryAndAppended) {
  RunContext run{platform::hostClock()};
  TempDir dir;
  const std::string log = dir / "mail.log";
  // The lines carry the present time: write them again until the clock
  // shows the same second before and after, then compare exact bytes.
  std::string expected, written;
  for (int tries = 0; tries < 5 && expected.empty(); ++tries) {
    std::remove(log.c_str());
    const DateTimeFields before = platform::readHostClock();
    writeLogLine(run.report, log, "L", "first");
    writeLogLine(run.report, log, "N", "second");
    written = dir.read("mail.log");
    if (logDateTime(before) == logDateTime(platform::readHostClock())) {
      expected = logLine("L", before, "first") + "\r\n" + logLine("N", before, "second") + "\r\n";
    }
  }
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(written, expected);
  EXPECT_EQ(written.substr(0, 2), "L ");
}

// A line that cannot be written is lost and the run goes on; the sysop
// hears of the first such loss of the run, with the host path and why.
TEST(LogFile, FailureLosesTheLineAndIsNotedOnceARun) {
  RunContext run{platform::hostClock()};
  TempDir dir;
  dir.makeFolder("folder.log");
  testing::internal::CaptureStderr();
  writeLogLine(run.report, dir / "missing/mail.log", "O", "lost");
  writeLogLine(run.report, dir / "folder.log", "O", "lost");
  writeLogLine(run.report, dir / "missing/mail.log", "O", "lost");
  const std::string notes = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(dir.exists("missing"));
  const std::string path = dir / "missing/mail.log";
  EXPECT_EQ(notes, "quilmail: the activity log " + path + " cannot be written (" + path +
                       ": No such file or directory); its lines are lost\n");
}
