#include "common/log.h"

#include <gtest/gtest.h>

#include <regex>

#include "common/status.h"
#include "platform/dosfile.h"
#include "support/tempdir.h"

namespace {
const DateTimeFields k1990{1990, 4, 4, 9, 5, 7};
}

TEST(LogDates, FormsOfTheClock) {
  EXPECT_EQ(formatDateTime(k1990), " 4 Apr 90  9:05:07");
  EXPECT_EQ(logDateTime(k1990), "04 Apr  9:05:07");
  EXPECT_EQ(formatDateTime({2005, 12, 31, 23, 59, 0}), "31 Dec  5 23:59:00");
  EXPECT_EQ(logDateTime({2005, 12, 31, 23, 59, 0}), "31 Dec 23:59:00");
  EXPECT_EQ(formatDateTime({2026, 1, 1, 0, 0, 0}), " 1 Jan 26  0:00:00");
}

TEST(LogLines, LayoutAndCut) {
  EXPECT_EQ(logLine("O", k1990, "ABC"), "O 04 Apr  9:05:07 ABC");
  EXPECT_EQ(logLine("", k1990, "ABC"), "  04 Apr  9:05:07 ABC");
  EXPECT_EQ(logLine("Rxyz", k1990, ""), "R 04 Apr  9:05:07 ");
  std::string line = logLine("+", k1990, std::string(60, 'x') + "0123456789");
  EXPECT_EQ(line.size(), 80u);
  EXPECT_EQ(line.substr(70), "xxxxxxxx01");  // the 80th character of the line is the last kept
}

TEST(LogFile, CreatedByTheFirstEntryAndAppended) {
  TempDir dir;
  const std::string log = dir / "mail.log";
  consoleStatus = 0;
  writeLogLine(log, "L", "first");
  writeLogLine(log, "N", "second");
  std::regex layout(
      "L \\d\\d \\w{3} [ \\d]\\d:\\d\\d:\\d\\d first\r\nN \\d\\d \\w{3} [ \\d]\\d:\\d\\d:\\d\\d second\r\n");
  EXPECT_TRUE(std::regex_match(dir.read("mail.log"), layout)) << dir.read("mail.log");
}

TEST(LogFile, FailureIsSilent) {
  TempDir dir;
  dir.makeFolder("folder.log");
  consoleStatus = 7;  // the writer starts by clearing the word
  writeLogLine(dir / "missing/mail.log", "O", "lost");
  writeLogLine(dir / "folder.log", "O", "lost");
  EXPECT_EQ(consoleStatus, 0);
  EXPECT_EQ(platform::takeIoResult(), 0);
  EXPECT_FALSE(dir.exists("missing"));
}
