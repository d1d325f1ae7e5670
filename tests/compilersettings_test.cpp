/*
 * Writes short QUIL.CFG texts into a temporary folder, has readCompilerConfig read them into fresh
 * CompilerSettings, and checks what the fields then hold. The tests go through one helper, so what
 * they see comes from the text alone and the defaults. They pin down how values are shortened,
 * upper-cased and trimmed, and how the mail file names are built from the mail folder.
 */
#include <gtest/gtest.h>

#include "common/runcontext.h"
#include "compiler/settings.h"
#include "platform/clock.h"
#include "support/tempdir.h"

namespace {

// The file has to be on disk and configPath set before readCompilerConfig runs, as the settings
// themselves say which file to read. A new CompilerSettings for each call keeps one text's values
// out of the next, even where a test uses the same folder again.
CompilerSettings readFrom(const TempDir& folder, const std::string& text) {
  folder.write("QUIL.CFG", text);
  CompilerSettings settings;
  settings.configPath = folder / "QUIL.CFG";
  RunContext run{platform::hostClock()};
  readCompilerConfig(run, settings);
  return settings;
}

TEST(CompilerSettings, ReadsTheCompilersOwnKeyTable) {
  TempDir folder;
  CompilerSettings s = readFrom(folder,
                                "logfile c:\\opus\\quil.log\r\n"
                                "USE_ECHOTOSS yesterday\r\n"
                                "DELETE_ECHOTOSS YE\r\n"
                                "BROADCASTNAME All   Users of this fine board\r\n"
                                "PATH_TO_OPUS c:\\opus\\\r\n"
                                "PATH_TO_QUILMAIL C:\\\r\n"
                                "PATH_TO_SYSTEMDAT C:\\OPUS\\SYS\\\r\n"
                                "PATH_NAME_ECHOTOSS c:\\fido\\echo.log\r\n"
                                "  SYSTEMDATNRSDEC_1 1 2  3\r\n"
                                "SYSTEMDATNRSDEC_2\r\n"
                                "YOUR_NAME Not For Us\r\n"
                                "PATH\r\n");
  EXPECT_EQ(s.logFilePath, "C:\\OPUS\\QUIL.LOG");
  EXPECT_TRUE(s.logEnabled);
  // The switches are decided by the first three letters: "yesterday" is cut to YES and turns this
  // one on, while "YE" stays short of it and leaves the next one off.
  EXPECT_TRUE(s.useEchoToss);
  EXPECT_FALSE(s.deleteEchoToss);
  EXPECT_EQ(s.broadcastName, "ALL   USERS OF THIS FINE BOARD");  // whole, as the door has it
  EXPECT_EQ(s.boardPath, "C:\\OPUS");
  // A root loses its backslash like any other folder. The file names put one back, so "C:" gives
  // C:\QUILMAIL.DAT and not a doubled backslash.
  EXPECT_EQ(s.mailPath, "C:");
  EXPECT_EQ(s.systemDatPath, "C:\\OPUS\\SYS");
  EXPECT_EQ(s.echoTossLogName, "C:\\FIDO\\ECHO.LOG");
  // An area list keeps its key as part of the value. The indent before it goes, but the two blanks
  // between 2 and 3 stay.
  EXPECT_EQ(s.areaList1, "SYSTEMDATNRSDEC_1 1 2  3");
  EXPECT_EQ(s.areaList2, "SYSTEMDATNRSDEC_2");
  EXPECT_EQ(s.mailDataFile, "C:\\QUILMAIL.DAT");
  EXPECT_EQ(s.mailIndexFile, "C:\\QUILMAIL.IDX");
  EXPECT_EQ(s.areaTableFile, "C:\\QUILAREA.DAT");
}

TEST(CompilerSettings, LogfileNoneInAnyCaseTurnsLoggingOff) {
  TempDir folder;
  EXPECT_FALSE(readFrom(folder, "LOGFILE none\r\n").logEnabled);
  EXPECT_FALSE(readFrom(folder, "LOGFILE NONE\r\n").logEnabled);
  // Only the whole word NONE turns logging off; a file name that begins with it is a log file.
  EXPECT_TRUE(readFrom(folder, "LOGFILE NONE.LOG\r\n").logEnabled);
  EXPECT_TRUE(readFrom(folder, "LOGFILE\r\n").logEnabled);  // an empty value logs too
}

TEST(CompilerSettings, TrailingBlanksAndTabsCountForNothingInWordValues) {
  TempDir folder;
  CompilerSettings s = readFrom(folder,
                                "LOGFILE none \t\r\n"
                                "USE_ECHOTOSS\tNO \r\n"
                                "DELETE_ECHOTOSS YES\t\r\n"
                                "PATH_TO_QUILMAIL\tC:\\QUIL\\ \r\n"
                                "PATH_TO_SYSTEMDAT C:\\OPUS\\\t\r\n"
                                "SYSTEMDATNRSDEC_1\t1\t2 3 \t\r\n"
                                "BROADCASTNAME\tAll  Users \r\n");
  EXPECT_FALSE(s.logEnabled);
  EXPECT_FALSE(s.useEchoToss);
  EXPECT_TRUE(s.deleteEchoToss);
  EXPECT_EQ(s.mailPath, "C:\\QUIL");  // the backslash before the blank is the trailing one
  EXPECT_EQ(s.systemDatPath, "C:\\OPUS");
  // Each tab has become one blank, and those at the end are gone.
  EXPECT_EQ(s.areaList1, "SYSTEMDATNRSDEC_1 1 2 3");
  EXPECT_EQ(s.broadcastName, "ALL  USERS ");  // the rest of the line is kept as written
}

TEST(CompilerSettings, DerivedNamesHoldTheWholeFolderAndFileName) {
  TempDir folder;
  std::string path = "C:\\" + std::string(69, 'M');  // 72, the longest folder
  CompilerSettings s = readFrom(folder, "PATH_TO_QUILMAIL " + path + "\\\r\n");
  EXPECT_EQ(s.mailPath, path);
  // The folder's 72 characters and the 13 of "\QUILMAIL.DAT" make 85, so a derived name must have
  // room beyond the folder's own limit.
  EXPECT_EQ(s.mailDataFile, path + "\\QUILMAIL.DAT");
  EXPECT_EQ(s.mailIndexFile, path + "\\QUILMAIL.IDX");
  EXPECT_EQ(s.areaTableFile, path + "\\QUILAREA.DAT");
}

TEST(CompilerSettings, BroadcastNameKeepsFiftyCharacters) {
  TempDir folder;
  const std::string name(60, 'b');
  EXPECT_EQ(readFrom(folder, "BROADCASTNAME " + name + "\r\n").broadcastName, std::string(50, 'B'));
}

}  // namespace
