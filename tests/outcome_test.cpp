// The search outcome: the screen files for callers with and without ANSI,
// the built-in texts, the read question, the log lines and the closing
// screen, as exact bytes on the caller's line and in the log.
#include "door/outcome.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "common/text.h"
#include "door/doorcall.h"
#include "door/settings.h"
#include "support/found_mail.h"

using ::testing::HasSubstr;
using namespace ansi;

namespace {

const std::string kGoodbye = kClear + kGrey + "\r\nThank you for using QuilMail v3.15\r\n";

class Outcome : public FoundMailTest {
 protected:
  // The log path is a DOS path: C:\OPUS\QUILMAIL.LOG is the file opus/QUILMAIL.LOG that logLines
  // reads, so its folder has to be there first.
  Outcome() {
    dir.makeFolder("opus");
    call.settings.logEnabled = true;
    call.settings.logFileName = "C:\\OPUS\\QUILMAIL.LOG";
  }
  // The texts of the log's lines (from character 19), each checked for its
  // code and the blanks around the date.
  std::vector<std::string> logLines(std::string_view codes) const {
    std::string log = dir.read("opus/QUILMAIL.LOG");
    std::vector<std::string> texts;
    size_t start = 0;
    // Each round takes one line up to its CR LF and goes on two characters later. Text without a
    // CR LF is left over for the check after the loop.
    for (size_t end; (end = log.find("\r\n", start)) != std::string::npos; start = end + 2) {
      std::string line = log.substr(start, end - start);
      EXPECT_GE(line.size(), 18u);
      // EXPECT_GE does not leave the function, so a short line is skipped here, before the fixed
      // columns are read and substr(18) could throw.
      if (line.size() < 18) continue;
      // The texts gathered so far give the index, so codes needs one character for each line of
      // the log: + for mail read, - for mail not read, N for no mail.
      EXPECT_EQ(line[0], codes[texts.size()]) << line;
      EXPECT_EQ(line[1], ' ');
      EXPECT_EQ(line[17], ' ');
      texts.push_back(line.substr(18));
    }
    // Start now stands behind the last CR LF. It equals the size only when the log ends with a
    // whole line; an empty log passes too and gives no texts.
    EXPECT_EQ(start, log.size());
    return texts;
  }
};

TEST_F(Outcome, AnAnsiCallerGetsTheGbsScreenAndNDoesNotRead) {
  dir.write("quilmail/QUIL_YES.GBS", "\x1b[1;33mYou have mail!\x1b[0m\r\nRead it now (Y/n)? \r\n");
  dir.write("quilmail/QUIL_YES.BBS", "The plain screen\r\n");
  // x and q do not answer the read question and leave no trace in the bytes sent; N ends the wait
  // and is not echoed either.
  rig.line.type("xqN");
  offerMail(call);
  EXPECT_EQ(rig.line.sent,
            kGrey + "\r\n\x1b[1;33mYou have mail!\x1b[0m\r\nRead it now (Y/n)? \r\n" + kGoodbye);
  EXPECT_EQ(logLines("-"), std::vector<std::string>{"John Smith didn't read mail"});
  EXPECT_EQ(rig.clock.slept, 1000u);  // the thank-you line's pause
}

// The BBS screen does not stand in for a missing GBS screen: the caller sees the error line and
// the built-in question, and the door still goes on.
TEST_F(Outcome, AnAnsiCallerOnABoardWithOnlyTheBbsScreenGetsTheMissingLineAndTheQuestion) {
  dir.write("quilmail/QUIL_YES.BBS", "The plain screen\r\n");
  rig.line.type("n");
  offerMail(call);
  EXPECT_EQ(rig.line.sent,
            kGrey + "\r\nError: Missing C:\\QUILMAIL\\QUIL_YES.GBS file, please inform your SysOp\r\n" +
                "\r\nFound some mail.. do you want to read it..(Y/n) ?\r\n" + kGoodbye);
}

TEST_F(Outcome, ACallerWithoutAnsiGetsTheBbsScreenAndEnterReads) {
  rig.console.ansiEnabled = false;
  // The rule character is a field of its own and has to be set along with ansiEnabled; the row of
  // 79 underscores expected below depends on it.
  rig.console.ruleChar = ruleCharFor(false);
  dir.write("quilmail/QUIL_YES.BBS", "You have mail.\r\nRead it now (Y/n)?\r\n");
  writeMessage(1);
  writeFoundList({found(1)});
  rig.line.type("\r\rRQ");  // yes, the list, read, quit
  offerMail(call);

  const std::string& sent = rig.line.sent;
  // This covers the whole call, so the message list and the reader must also do without escape
  // sequences.
  EXPECT_EQ(sent.find('\x1b'), std::string::npos);
  EXPECT_THAT(sent, ::testing::StartsWith("\r\nYou have mail.\r\nRead it now (Y/n)?\r\n"));
  std::string clear;
  // Without ANSI the screen is cleared by 24 line ends instead of the clear sequence.
  for (int i = 0; i < 24; ++i) clear += "\r\n";
  EXPECT_THAT(sent, HasSubstr("Read it now (Y/n)?\r\n" + clear +
                              padRight(" QuilMail v3.15 Message List (rbml)", 79) + "\r"));
  EXPECT_THAT(sent, HasSubstr("\r" + std::string(79, '_') + "\r\r\nHello John\r\n"));
  EXPECT_THAT(sent, ::testing::EndsWith(clear + "\r\nThank you for using QuilMail v3.15\r\n"));
  EXPECT_EQ(logLines("+"), std::vector<std::string>{"John Smith read mail"});
}

TEST_F(Outcome, YReadsTooAndTheReaderRunsBeforeTheClosingScreen) {
  dir.write("quilmail/QUIL_YES.GBS", "Mail!\r\n");
  writeMessage(1);
  writeFoundList({found(1)});
  rig.line.type("y\rQ");
  offerMail(call);
  std::vector<std::string> s = screens();
  // ASSERT, because the pieces are indexed next. The first piece is the screen file, sent before
  // anything was cleared, so three cleared screens make four pieces.
  ASSERT_EQ(s.size(), 4u);  // the list, the message, the closing screen
  EXPECT_EQ(s[0], kGrey + "\r\nMail!\r\n");
  EXPECT_THAT(s[1], HasSubstr(" QuilMail v3.15 Message List (rbml)"));
  EXPECT_THAT(s[2], HasSubstr(" Message : 1 of 1 "));
  // The pieces come without their clear sequence, so it is put back before the comparison.
  EXPECT_EQ(kClear + s[3], kGoodbye);
}

TEST_F(Outcome, NoMailWithoutAScreenFileGivesTheBuiltInTextAndQGoesOn) {
  // x is ignored at the pause, while Q passes it just as ENTER does in the tests below.
  rig.line.type("xQ");
  reportNoMail(call);
  EXPECT_EQ(rig.line.sent,
            kGrey + "\r\nError: Missing C:\\QUILMAIL\\QUIL_NO.GBS file, please inform your SysOp\r\n" +
                "\r\nSorry, no mail for you this time...\r\n\r\n\r\nPress <ENTER> to continue. . ." +
                kGoodbye);
  EXPECT_EQ(logLines("N"), std::vector<std::string>{"John Smith has no mail"});
}

TEST_F(Outcome, ScreenFileLinesGoOutUnchangedCutAt255AndEndAtCtrlZ) {
  // ANSI art with LF line ends, a line of 300 characters and a SAUCE record
  // after the Ctrl-Z.
  std::string art = "\x1b[2J\x1b[1;34m\xDB\xDB\xB2\xB1\xB0 No mail \xB0\xB1\xB2\xDB\xDB\x1b[0m\n";
  std::string longLine(300, '=');
  // The two LFs after the long line end it and add an empty line. The last line has no line end
  // before the Ctrl-Z, yet it goes out with a CR LF.
  dir.write("quilmail/QUIL_NO.GBS", art + longLine + "\n\nlast\x1aSAUCE00 not shown\r\n");
  rig.line.type("\r");
  reportNoMail(call);
  // The LF of the art is taken off because a CR LF goes out in its place. Of the 300 characters
  // the last 45 are dropped, not wrapped onto a further line.
  EXPECT_EQ(rig.line.sent, kGrey + "\r\n" + art.substr(0, art.size() - 1) + "\r\n" + std::string(255, '=') +
                               "\r\n\r\nlast\r\nPress <ENTER> to continue. . ." + kGoodbye);
}

TEST_F(Outcome, NoMailForACallerWithoutAnsiReadsTheBbsScreen) {
  rig.console.ansiEnabled = false;
  // Both files exist, so the caller's missing ANSI alone decides which is sent.
  dir.write("quilmail/QUIL_NO.BBS", "Nothing today.\r\n");
  dir.write("quilmail/QUIL_NO.GBS", "\x1b[1mNothing\r\n");
  rig.line.type("\r");
  reportNoMail(call);
  std::string clear;
  for (int i = 0; i < 24; ++i) clear += "\r\n";
  EXPECT_EQ(rig.line.sent, "\r\nNothing today.\r\nPress <ENTER> to continue. . ." + clear +
                               "\r\nThank you for using QuilMail v3.15\r\n");
}

TEST_F(Outcome, LogfileNoneWritesNoLogAndTheScreensStayTheSame) {
  call.settings.logEnabled = false;
  // The keys serve both calls: the CR passes the pause of reportNoMail, and N answers the question
  // of offerMail.
  rig.line.type("\rN");
  reportNoMail(call);
  rig.open();  // the closing screen handed the console back
  offerMail(call);
  // The fixture has made the folder, so the log is absent because of the setting and not for want
  // of a place to write it.
  EXPECT_FALSE(dir.exists("opus/QUILMAIL.LOG"));
  EXPECT_EQ(rig.line.sent,
            kGrey + "\r\nError: Missing C:\\QUILMAIL\\QUIL_NO.GBS file, please inform your SysOp\r\n" +
                "\r\nSorry, no mail for you this time...\r\n\r\n\r\nPress <ENTER> to continue. . ." +
                kGoodbye + kGrey +
                "\r\nError: Missing C:\\QUILMAIL\\QUIL_YES.GBS file, please inform your SysOp\r\n" +
                "\r\nFound some mail.. do you want to read it..(Y/n) ?\r\n" + kGoodbye);
}

}  // namespace
