/*
 * Turns small configuration texts into DoorSettings and compares the fields that result. The value
 * tests go through readText, which writes the text to a folder of its own, reads it for a new run
 * and returns the settings; nearly all of them loop over a table of cases. Their texts start with
 * a COMPORT row, as a reading without a usable one ends the run instead of returning. Two tests
 * also set environment variables, which belong to the whole process, so they remove them when
 * done. The stop tests run readConfigOnce inside stopCodeOf and compare the exit code and the text
 * on the captured screen.
 */
#include "door/settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <tuple>

#include "common/runcontext.h"
#include "platform/clock.h"
#include "support/runend.h"
#include "support/screencapture.h"
#include "support/tempdir.h"

using namespace std::string_view_literals;

namespace {

// Writes text as a configuration file, reads it into fresh settings and
// returns them.
DoorSettings readText(const std::string& text) {
  TempDir dir;
  dir.write("quil.cfg", text);
  DoorSettings settings;
  // Each reading gets a run of its own, so nothing a run holds can pass from one case to the next.
  RunContext run{platform::hostClock()};
  readConfig(run, settings, dir / "quil.cfg");
  return settings;
}

// Reads the configuration at path for run into settings of its own (for the death
// tests, whose children end inside).
void readConfigOnce(RunContext& run, const std::string& path) {
  DoorSettings settings;
  readConfig(run, settings, path);
}

}  // namespace

// Each reading fills the settings it is given, the effects of the rows too:
// a second configuration neither changes the first's settings nor inherits
// from them.
TEST(DoorConfig, TwoReadingsFillTheirOwnSettings) {
  // Both readings are done before the first check, so a leak in either direction shows. The
  // expected values hold only while CALLER_CHARSET and QUILMAIL_TIMEOUT are not set in the
  // environment, because a usable value there wins over the file's.
  const DoorSettings first = readText(
      "COMPORT 2\r\nLOGFILE C:\\FIRST.LOG\r\nLOCK_GROUP YES\r\nLOCK_GROUP_PRIV TWIT\r\n"
      "QUOTE_STYLE INITIALS\r\nCALLER_CHARSET UTF8\r\nQUILMAIL_TIMEOUT 30\r\nREPLY_CHARSET utf8\r\n");
  // Only COMPORT and LOGFILE are given here; the other fields checked on second must show the
  // defaults, such as 180 seconds, and not the 30 of the first file.
  const DoorSettings second = readText("COMPORT 0\r\nLOGFILE NONE\r\n");
  EXPECT_EQ(first.comPort, 2);
  EXPECT_TRUE(first.logEnabled);
  EXPECT_TRUE(first.lockGroup);
  EXPECT_EQ(first.lockGroupPriv, 16);
  EXPECT_EQ(first.quoteStyle, QuoteStyle::kInitials);
  EXPECT_TRUE(first.callerUtf8);
  EXPECT_TRUE(first.replyUtf8);
  EXPECT_EQ(first.inactivitySeconds, 30);
  EXPECT_EQ(second.comPort, 0);
  EXPECT_FALSE(second.logEnabled);
  EXPECT_FALSE(second.lockGroup);
  EXPECT_EQ(second.lockGroupPriv, 0);
  EXPECT_EQ(second.quoteStyle, QuoteStyle::kPlain);
  EXPECT_FALSE(second.callerUtf8);
  EXPECT_FALSE(second.replyUtf8);
  EXPECT_EQ(second.inactivitySeconds, 180);
}

// One row for each rule of how a line is split into key and value and how the value is kept: which
// blanks count, which values change to upper case, where they are cut and what a bad value does.
TEST(DoorConfig, KeysFollowTheLineRules) {
  struct Case {
    const char* name;
    // A std::string and not a const char*, so that a case can hold a zero byte. The garbage case
    // starts with one and is built from an sv literal, which knows its length; a plain literal
    // would end at that byte.
    std::string text;  // COMPORT 0 is added
    // A std::function, because one check captures longPath by reference, which a plain function
    // pointer cannot do. longPath is declared before the table and so outlives it.
    std::function<void(const DoorSettings&)> check;
  };
  const std::string longPath = "C:\\" + std::string(69, 'M');  // a mailPath of 72 characters, the longest
  // Rows within a text are applied in order, and a later one can replace an earlier one. Only the
  // first digit of COMPORT counts, so 10 gives port 1. The short lines YES and LOCK are skipped
  // and leave the LOCK_GROUP before them on.
  const Case cases[] = {
      {"indented lower-case key", "   logfile C:\\BBS\\MAIL.LOG\r\n",
       [](const DoorSettings& s) {
         EXPECT_EQ(s.logFileName, "C:\\BBS\\MAIL.LOG");
         EXPECT_TRUE(s.logEnabled);
       }},
      {"NONE turns logging off", "LOGFILE NONE\r\n",
       [](const DoorSettings& s) {
         // The word stays in logFileName, so the name alone does not tell whether a log is kept;
         // logEnabled does.
         EXPECT_EQ(s.logFileName, "NONE");
         EXPECT_FALSE(s.logEnabled);
       }},
      {"none names a file", "LOGFILE none\r\n",
       [](const DoorSettings& s) {
         // The comparison with NONE is exact in case, unlike YES, and the file name keeps the case
         // it was written in.
         EXPECT_EQ(s.logFileName, "none");
         EXPECT_TRUE(s.logEnabled);
       }},
      {"inner and trailing blanks of a rest-of-line value", "YOUR_NAME John  Smith \r\n",
       [](const DoorSettings& s) { EXPECT_EQ(s.sysOpName, "JOHN  SMITH "); }},
      {"line of 4 characters skipped", "LOCK_GROUP YES\r\nYES\r\nLOCK\r\n",
       [](const DoorSettings& s) { EXPECT_TRUE(s.lockGroup); }},
      {"COMPORT 1", "COMPORT 1\r\n", [](const DoorSettings& s) { EXPECT_EQ(s.comPort, 1); }},
      {"COMPORT 10 is port 1", "COMPORT 10\r\n", [](const DoorSettings& s) { EXPECT_EQ(s.comPort, 1); }},
      {"trailing backslash removed", "PATH_TO_QUILMAIL C:\\MAIL\\\r\nPATH_TO_OPUS c:\\opus\\\r\n",
       [](const DoorSettings& s) {
         // Both folders are put in upper case and lose their last backslash, so that joining a
         // file name adds exactly one. PATH_TO_SYSTEMDAT, further down, is the exception and keeps
         // its own.
         EXPECT_EQ(s.mailPath, "C:\\MAIL");
         EXPECT_EQ(s.mailDataFile, "C:\\MAIL\\QUILMAIL.DAT");
         EXPECT_EQ(s.opusPath, "C:\\OPUS");
       }},
      {"without backslash", "PATH_TO_QUILMAIL C:\\MAIL\r\n",
       [](const DoorSettings& s) {
         EXPECT_EQ(s.mailDataFile, "C:\\MAIL\\QUILMAIL.DAT");
         EXPECT_EQ(s.mailIndexFile, "C:\\MAIL\\QUILMAIL.IDX");
         EXPECT_EQ(s.foundListFile, "C:\\MAIL\\QUILFND.DAT");
         EXPECT_EQ(s.areaTableFile, "C:\\MAIL\\QUILAREA.DAT");
         EXPECT_EQ(s.quoteFile, "C:\\MAIL\\QUILQUOT.CSA");
         // The two screen names end in a dot: they are bases without an extension, not names of
         // whole files.
         EXPECT_EQ(s.foundScreenBase, "C:\\MAIL\\QUIL_YES.");
         EXPECT_EQ(s.noMailScreenBase, "C:\\MAIL\\QUIL_NO.");
       }},
      {"system folder keeps its backslash", "PATH_TO_SYSTEMDAT c:\\opus\\\r\n",
       [](const DoorSettings& s) { EXPECT_EQ(s.systemDatPath, "C:\\OPUS\\"); }},
      {"derived names hold the whole folder and file name", "PATH_TO_QUILMAIL " + longPath + "\r\n",
       [&](const DoorSettings& s) {
         EXPECT_EQ(s.mailPath, longPath);
         // The longest derived names are 72 + 1 + 12 = 85 characters, so a field sized for the
         // folder alone would cut them. The folder is made of capital M because the path is put in
         // upper case, and the expected text can then be built from the same string.
         EXPECT_EQ(s.mailDataFile, longPath + "\\QUILMAIL.DAT");
         EXPECT_EQ(s.mailIndexFile, longPath + "\\QUILMAIL.IDX");
         EXPECT_EQ(s.foundListFile, longPath + "\\QUILFND.DAT");
         EXPECT_EQ(s.areaTableFile, longPath + "\\QUILAREA.DAT");
         EXPECT_EQ(s.quoteFile, longPath + "\\QUILQUOT.CSA");
         EXPECT_EQ(s.foundScreenBase, longPath + "\\QUIL_YES.");
         EXPECT_EQ(s.noMailScreenBase, longPath + "\\QUIL_NO.");
       }},
      {"privilege name in any case", "LOCK_GROUP_PRIV normal\r\n",
       [](const DoorSettings& s) { EXPECT_EQ(s.lockGroupPriv, 80); }},
      {"unknown privilege leaves the value", "LOCK_GROUP_PRIV worthy\r\nLOCK_GROUP_PRIV SYSOP\r\n",
       [](const DoorSettings& s) { EXPECT_EQ(s.lockGroupPriv, 96); }},
      {"YES rules", "DELETE_MESSAGES yes\r\nBROADCAST Y\r\nCHECK_PRIV_ALWAYS YESS\r\nUSE_ECHOTOSS YES \r\n",
       [](const DoorSettings& s) {
         // The whole word must be YES, in any case of letters: yes counts, while Y and YESS leave
         // their keys off.
         EXPECT_TRUE(s.deleteMessages);
         EXPECT_FALSE(s.askBroadcast);
         EXPECT_FALSE(s.checkPrivAlways);
         EXPECT_TRUE(s.useEchoToss);  // a trailing blank counts for nothing
       }},
      {"trailing blanks and tabs of one-word values", "LOGFILE NONE \t\r\nPATH_TO_QUILMAIL\tC:\\MAIL\t\r\n",
       [](const DoorSettings& s) {
         // A tab separates key and value as well as a blank does. Blanks and tabs at the end must
         // go before the value is used: otherwise NONE would be taken for a file name, and the
         // folder would carry a tab into the derived names.
         EXPECT_EQ(s.logFileName, "NONE");
         EXPECT_FALSE(s.logEnabled);
         EXPECT_EQ(s.mailDataFile, "C:\\MAIL\\QUILMAIL.DAT");
       }},
      {"a tab-separated rest-of-line value keeps its blanks", "ORIGINLINE\tMy\t Board \r\n",
       [](const DoorSettings& s) { EXPECT_EQ(s.originLine, "My\t Board "); }},
      {"empty YES value", "LOCK_GROUP    \r\n", [](const DoorSettings& s) { EXPECT_FALSE(s.lockGroup); }},
      {"last value wins", "ZONENETNODENR 2:280/1\r\nZONENETNODENR 2:280/2\r\n",
       [](const DoorSettings& s) { EXPECT_EQ(s.nodeAddress, "2:280/2"); }},
      {"values cut to their fields", "SYSOP_MSG_AREA 1234\r\nYOUR_NAME " + std::string(40, 'a') + "\r\n",
       [](const DoorSettings& s) {
         // Values that are too long are cut without an error and keep their beginning: 1234
         // becomes 123, another number, and 40 letters become 35.
         EXPECT_EQ(s.sysOpAreaText, "123");
         EXPECT_EQ(s.sysOpName, std::string(35, 'A'));
       }},
      {"case as written", "ORIGINLINE My  Board\r\nLOCK_GROUP_STR Go away\r\nSEARCHING... Looking\r\n",
       [](const DoorSettings& s) {
         // These texts keep their case and inner blanks, unlike YOUR_NAME, which is put in upper
         // case.
         EXPECT_EQ(s.originLine, "My  Board");
         EXPECT_EQ(s.lockGroupText, "Go away");
         EXPECT_EQ(s.searchingText, "Looking");
         EXPECT_TRUE(s.searchingTextSet);
       }},
      {"defaults where the file is silent", "\r\n",
       [](const DoorSettings& s) {
         EXPECT_EQ(s.logFileName, "");
         EXPECT_FALSE(s.logEnabled);
         EXPECT_FALSE(s.searchingTextSet);
         EXPECT_EQ(s.lockGroupPriv, 0);
         EXPECT_EQ(s.inactivitySeconds, 180);
         // The file names are derived even when no PATH_TO_QUILMAIL row was read: an empty folder,
         // the backslash and the name.
         EXPECT_EQ(s.mailDataFile, "\\QUILMAIL.DAT");
       }},
      {"mixed line ends, Ctrl-Z ends the file",
       "BROADCASTNAME all\rSYSTEMNAME sys\nLASTUSENAME lastus~1.bbs\r\n\x1aLOGFILE x.log\r\n",
       [](const DoorSettings& s) {
         // A lone CR, a lone LF and the pair each end a line. In the text, \x1a is followed by L,
         // which is no hexadecimal digit; a key starting with A to F there would become part of
         // the escape.
         EXPECT_EQ(s.broadcastName, "ALL");
         EXPECT_EQ(s.systemName, "SYS");
         EXPECT_EQ(s.lastUserFileName, "LASTUS~1.BBS");
         EXPECT_EQ(s.logFileName, "");
       }},
      {"binary garbage is ignored",
       std::string("\x00\xff\xfe junk\x01\x02\x03\r\n\x80\x81\x82\x83\x84\x85\n"sv),
       [](const DoorSettings& s) { EXPECT_EQ(s.comPort, 0); }},
      {"host keys", "QUILMAIL_LINE fd:3\t  \r\nQUILMAIL_TIMEOUT 60\t\r\n",
       [](const DoorSettings& s) {
         // The line name keeps its lower case; only the tab and blanks behind it are dropped.
         EXPECT_EQ(s.lineName, "fd:3");
         EXPECT_EQ(s.inactivitySeconds, 60);
       }},
      {"a time-out that is no positive number keeps 180",
       "QUILMAIL_TIMEOUT 0\r\nQUILMAIL_TIMEOUT abc\r\nQUILMAIL_TIMEOUT 65536\r\nQUILMAIL_TIMEOUT -5\r\n",
       [](const DoorSettings& s) { EXPECT_EQ(s.inactivitySeconds, 180); }},
  };
  for (const Case& c : cases) {
    // The checks are lambdas, so a failure inside one reports only its own line; the trace adds
    // the name of the case.
    SCOPED_TRACE(c.name);
    // COMPORT first, so a case may set it again.
    c.check(readText("COMPORT 0\r\n" + c.text));
  }
}

// CALLER_CHARSET from the file and from the environment, which wins when
// it names a character set; REPLY_KLUDGES is YES or not.
TEST(DoorConfig, CallerCharsetAndReplyKludges) {
  struct Case {
    const char* text;
    const char* environment;  // nullptr: not set
    bool utf8;
    bool kludges;
  };
  const Case cases[] = {
      {"", nullptr, false, false},
      {"CALLER_CHARSET UTF8\r\n", nullptr, true, false},
      {"CALLER_CHARSET utf-8\r\n", nullptr, true, false},
      {"CALLER_CHARSET UTF8\r\nCALLER_CHARSET CP437\r\n", nullptr, false, false},
      {"CALLER_CHARSET LATIN1\r\n", nullptr, false, false},  // unknown: the default stays
      {"CALLER_CHARSET UTF8\r\n", "cp437", false, false},    // the node's environment wins
      {"CALLER_CHARSET CP437\r\n", "UTF8", true, false},
      {"CALLER_CHARSET UTF8\r\n", "", true, false},        // empty: not set
      {"CALLER_CHARSET UTF8\r\n", "KOI8-R", true, false},  // unknown: the file's value stays
      {"REPLY_KLUDGES YES\r\n", nullptr, false, true},
      {"REPLY_KLUDGES yes\r\n", nullptr, false, true},
      {"REPLY_KLUDGES NO\r\n", nullptr, false, false},
      {"REPLY_KLUDGES Y\r\n", nullptr, false, false},
  };
  for (const Case& c : cases) {
    // A null environment needs the dash, as a null pointer must not be appended to a std::string.
    SCOPED_TRACE(std::string(c.text) + " env " + (c.environment ? c.environment : "-"));
    // Every round either sets or removes the variable, so no row sees the value of the row before
    // it. This must happen before readText, where the value is looked up.
    if (c.environment != nullptr) {
      setenv("CALLER_CHARSET", c.environment, 1);
    } else {
      unsetenv("CALLER_CHARSET");
    }
    const DoorSettings s = readText("COMPORT 0\r\n" + std::string(c.text));
    EXPECT_EQ(s.callerUtf8, c.utf8);
    EXPECT_EQ(s.replyKludges, c.kludges);
  }
  // Leaves the variable unset whatever row comes last, as other tests in this process expect the
  // file's value or the default.
  unsetenv("CALLER_CHARSET");
}

// QUOTE_STYLE is PLAIN or INITIALS in any case; another word, or none,
// keeps the style before it.
TEST(DoorConfig, QuoteStyle) {
  // The rows of a text are applied in order, so NAMES after INITIALS leaves kInitials and does not
  // fall back to the default. A shortened word such as INITIAL is not accepted either.
  const std::pair<const char*, QuoteStyle> cases[] = {
      {"", QuoteStyle::kPlain},
      {"QUOTE_STYLE INITIALS\r\n", QuoteStyle::kInitials},
      {"QUOTE_STYLE initials \t\r\n", QuoteStyle::kInitials},
      {"QUOTE_STYLE INITIALS\r\nQUOTE_STYLE plain\r\n", QuoteStyle::kPlain},
      {"QUOTE_STYLE INITIALS\r\nQUOTE_STYLE NAMES\r\n", QuoteStyle::kInitials},
      {"QUOTE_STYLE INITIAL\r\n", QuoteStyle::kPlain},
      {"QUOTE_STYLE\r\n", QuoteStyle::kPlain},
  };
  for (const auto& [text, style] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(readText("COMPORT 0\r\n" + std::string(text)).quoteStyle, style);
  }
}

// QWK_BBSID: its letters and digits, upper case, at most 8; without one
// (or with none in it), those of SYSTEMNAME; without either, QUILMAIL.
TEST(DoorConfig, QwkBbsId) {
  // Other characters are dropped before the cut to 8: q-net.2000x becomes QNET2000X and then
  // QNET2000, whereas cutting first would leave QNET20. In the last row nothing of *** remains, so
  // the identifier comes from Q Net.
  const std::pair<const char*, const char*> cases[] = {
      {"", "QUILMAIL"},
      {"SYSTEMNAME The Quiet Board\r\n", "THEQUIET"},
      {"SYSTEMNAME The Quiet Board\r\nQWK_BBSID quiet\r\n", "QUIET"},
      {"QWK_BBSID q-net.2000x\r\n", "QNET2000"},
      {"SYSTEMNAME Q Net\r\nQWK_BBSID ***\r\n", "QNET"},
  };
  for (const auto& [text, id] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(readText("COMPORT 0\r\n" + std::string(text)).qwkBbsId, id);
  }
}

// QUILMAIL_TIMEOUT in the environment wins over the file's when it is a
// number of seconds the key takes.
TEST(DoorConfig, InactivityTimeOutFromTheEnvironment) {
  // The third row shows that the environment works without a key in the file, and its 300 needs
  // more than one byte. A refused value, such as 0, leaves the file's 60 and not the default of
  // 180.
  const std::tuple<const char*, const char*, uint16_t> cases[] = {
      {"QUILMAIL_TIMEOUT 60\r\n", nullptr, 60},
      {"QUILMAIL_TIMEOUT 60\r\n", "30", 30},
      {"", "300", 300},
      {"QUILMAIL_TIMEOUT 60\r\n", "", 60},     // empty: not set
      {"QUILMAIL_TIMEOUT 60\r\n", "abc", 60},  // no number: the file's value stays
      {"QUILMAIL_TIMEOUT 60\r\n", "0", 60},
  };
  for (const auto& [text, environment, seconds] : cases) {
    SCOPED_TRACE(std::string(text) + " env " + (environment ? environment : "-"));
    if (environment != nullptr) {
      setenv("QUILMAIL_TIMEOUT", environment, 1);
    } else {
      unsetenv("QUILMAIL_TIMEOUT");
    }
    EXPECT_EQ(readText("COMPORT 0\r\n" + std::string(text)).inactivitySeconds, seconds);
  }
  // The last row leaves the variable set, and a usable value left here would replace the 180 other
  // tests expect.
  unsetenv("QUILMAIL_TIMEOUT");
}

// A letter, no value, blanks only and a missing COMPORT row all end with code 1 and the same
// message. The last text needs its LOGFILE row: without any known key the reading would end with
// 110 before the port is looked at.
TEST(DoorConfigStop, BadComportEndsWithTheComportError) {
  RunContext run{platform::hostClock()};
  const char* texts[] = {"COMPORT A\r\n", "COMPORT\r\n", "COMPORT    \r\n", "LOGFILE x\r\n"};
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    TempDir dir;
    dir.write("quil.cfg", text);
    // A new capture for each text, made after run because it is attached to that run's screen. The
    // whole text can therefore be compared, including the clearing of the screen before the
    // message.
    ScreenCapture screen(run.screen);
    const std::string path = dir / "quil.cfg";
    EXPECT_EQ(stopCodeOf([&] { readConfigOnce(run, path); }), 1);
    EXPECT_EQ(screen.text(), "<clear>Comport Error in : " + path + ", 0=COM1, 1=COM2 etc, etc.\n");
  }
}

// The exit code is the DOS error code of the failed access: 5 for access denied, 2 for file not
// found.
TEST(DoorConfigStop, UnreadableFileIsReportedWithItsCode) {
  RunContext run{platform::hostClock()};
  TempDir dir;
  dir.makeFolder("folder.cfg");
  ScreenCapture screen(run.screen);
  // A folder instead of a file: access denied.
  EXPECT_EQ(stopCodeOf([&] { readConfigOnce(run, dir / "folder.cfg"); }), 5);
  // The message is searched for and not compared whole, as one capture spans both stops.
  EXPECT_NE(screen.text().find("File Access Denied : "), std::string::npos) << screen.text();
  EXPECT_EQ(stopCodeOf([&] { readConfigOnce(run, dir / "missing.cfg"); }), 2);
  EXPECT_NE(screen.text().find("File Not Found : "), std::string::npos) << screen.text();
}

// Code 110 sets a wrong file apart from a configuration with a bad port. The semicolon keeps the
// COMPORT row from counting as a known key.
TEST(DoorConfigStop, FileWithoutAnyKnownKeyIsNoConfiguration) {
  RunContext run{platform::hostClock()};
  // Before the comport error, which such a file would get otherwise.
  TempDir dir;
  // The literal is split after \x7f because E is a hexadecimal digit and would be read as part of
  // the escape. The sv suffix keeps the zero bytes in the text.
  dir.write("ls", std::string("\x7f" "ELF\x02\x01\x01\0\0\0 junk\n;COMPORT 0\n"sv));
  ScreenCapture screen(run.screen);
  const std::string path = dir / "ls";
  EXPECT_EQ(stopCodeOf([&] { readConfigOnce(run, path); }), 110);
  EXPECT_EQ(screen.text(),
            "Configuration Error in : " + path + ", no known key; is it the configuration file?\n");
}
