// The found-mail reader on a temporary board: the message list, the message
// screens, every key, the files on disk and the exact bytes the caller gets.
#include "door/reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "common/msgfile.h"
#include "common/text.h"
#include "door/settings.h"
#include "platform/process.h"
#include "support/filerights.h"
#include "support/found_mail.h"
#include "support/runend.h"

using ::testing::ExitedWithCode;
using ::testing::HasSubstr;
using namespace ansi;

namespace {

// The option bar ends in CR without a line feed, so the rule's leading CR and its 79 line
// characters overwrite the bar on its own row.
const std::string kRule = "\r" + kYellow + std::string(79, '\xC4') + "\r\r\n";
// The bar is 79 columns wide. Keys that do not apply are replaced by blanks of the same width, so
// the others stay in place: 18 for <N>ext and <P>revious together, 16 for <D>elete and <M>ark. The
// five blanks at the end are where the link keys go.
const std::string kFullBar =
    " <R>ead <N>ext <P>revious <+>Reply <D>elete <M>ark <H>elp <C>redits <Q>uit     ";

// The option bar as the caller sees it, after the header lines.
std::string optionBar(std::string_view pieces) { return kInverse + std::string(pieces) + kGrey + "\r"; }

// The header lines of a message screen, up to the option bar.
std::string headerLines(std::string_view title, std::string_view by, std::string_view to, std::string_view re,
                        std::string_view dt) {
  // The title alone is padded here. Callers pass by and to already padded to 25 columns, with
  // yellow marks such as (Received) after the padding.
  return kInverse + padRight(title, 79) + "\r\n" + kLightCyan + " By : " + std::string(by) + "\r\n" +
         kLightCyan + " To : " + std::string(to) + "\r\n" + kLightCyan + " Re : " + std::string(re) + "\r\n" +
         kLightCyan + " Dt : " + std::string(dt) + kGrey + "\r\n\r\n";
}

// A text of count lines "Line 1" to "Line <count>", each ended by CR.
std::string numberedLines(int count) {
  std::string text;
  for (int i = 1; i <= count; ++i) text += "Line " + std::to_string(i) + "\r";
  return text;
}

// How the reader shows lines from to to of numberedLines (no quotes).
std::string shownLines(int from, int to) {
  // The colour is sent anew for each line, and the CR that ends a line in the file becomes CR LF
  // on the way to the caller.
  std::string out;
  for (int i = from; i <= to; ++i) out += kCyan + "Line " + std::to_string(i) + "\r\n";
  return out;
}

uint16_t attributeOf(const std::string& fileBytes) {
  // The attribute word lies at bytes 186 and 187 of the header, low byte first: 05 01 reads as
  // 0x0105. The casts keep a byte of 0x80 or more from being taken as negative. Tests that expect
  // a received mark patch byte 186 alone.
  return uint16_t(uint8_t(fileBytes[186]) | uint8_t(fileBytes[187]) << 8);
}

// Fixture for the plain reader tests. Keys are typed before the reader starts, and the result is
// checked afterwards from the screens and the message files.
class Reader : public FoundMailTest {
 protected:
  // The reader in a child that drops its file rights (for good) and ends
  // the program; the transcript is kept.
  void readUntilExit() {
    // Must be asked for before the run: the child process does not return, and what it keeps in
    // memory is lost to the parent.
    rig.keepTranscriptOnExit();
    // The reader's stop code becomes the child's exit code, which EXPECT_EXIT compares.
    platform::exitProgram(stopCodeOf([this] { readFoundMail(call); }));
  }
};

// ---- The message list ----

TEST_F(Reader, FourteenNumbersInOneAreaBreakAfterThirteenWithoutACommaAndASecondAreaGetsItsBlock) {
  std::vector<FoundRecord> list;
  for (int n = 1; n <= 14; ++n) list.push_back(found(n));
  list.push_back(found(7, "LINUX TALK"));
  writeFoundList(list);
  writeMessage(1);
  // The CR answers the pause at the end of the list and Q quits from the first message screen. The
  // other tests start their keys with a CR for the same reason.
  rig.line.type("\rQ");
  readFoundMail(call);

  std::string expected = expectedBar(" QuilMail v3.15 Message List (rbml)") + "\r\n\r\n" + kCyan +
                         "Area: " + kWhite + "Local Chat\r\n" + kCyan + "Msg. Nr.(s): " + kYellow + "1";
  // A row holds 13 numbers. The comma goes before a number, not after it, so the break after 13
  // leaves none behind.
  for (int n = 2; n <= 13; ++n) expected += kGrey + ", " + kYellow + std::to_string(n);
  // The 13 blanks are the width of "Msg. Nr.(s): ", which puts 14 under the first number.
  expected += "\r\n" + kCyan + std::string(13, ' ') + kYellow + "14";
  expected +=
      "\r\n\r\n" + kCyan + "Area: " + kWhite + "Linux Talk\r\n" + kCyan + "Msg. Nr.(s): " + kYellow + "7";
  expected += "\r\n\r\n" + expectedBar(" Press <ENTER> to continue. . .");
  std::vector<std::string> s = screens();
  // The first entry is what was sent before the first screen was cleared, here nothing. So the
  // list is entry 1 and the message screens start at entry 2.
  ASSERT_EQ(s.size(), 3u);  // the list, one message screen
  EXPECT_EQ(s[0], "");
  EXPECT_EQ(s[1], expected);
}

TEST_F(Reader, AnAreaBlockThatFillsTheScreenPausesAndIndentsTheNextNumber) {
  // Every area block takes 4 rows: the sixth passes row 21 after its number.
  std::vector<FoundRecord> list;
  for (int n = 1; n <= 7; ++n) list.push_back(found(n, "AREA " + std::to_string(n)));
  writeFoundList(list);
  // The first CR answers the pause in the middle of the list, the second the one at its end.
  rig.line.type("X\r\rQ");  // X is ignored at the pause
  readFoundMail(call);

  std::string sixth =
      "\r\n\r\n" + kCyan + "Area: " + kWhite + "Area 6\r\n" + kCyan + "Msg. Nr.(s): " + kYellow + "6";
  // The bar is wiped with 79 blanks and a CR, then the cursor is indented by 13 for a further
  // number of the same area. Here a new area follows, so the indent is sent and its block starts
  // on a new row.
  std::string pause = "\r\n" + expectedBar(" Press <ENTER> to continue. . .") + kCyan + std::string(79, ' ') +
                      kCyan + "\r" + kCyan + std::string(13, ' ');
  std::string seventh = "\r\n\r\n" + kCyan + "Area: " + kWhite + "Area 7\r\n";
  EXPECT_THAT(screens()[1], HasSubstr(sixth + pause + seventh));
}

// The pause also has to come inside one area: 17 rows of 13 numbers end at 221, and 222 opens the
// next page.
TEST_F(Reader, AFullScreenOfNumbersPausesAfterTheRowBreak) {
  std::vector<FoundRecord> list;
  for (int n = 1; n <= 300; ++n) list.push_back(found(n));
  writeFoundList(list);
  rig.line.type("\r\rQ");
  readFoundMail(call);

  // Row 5 holds the first 13 numbers; the 17th row break reaches row 22.
  std::string list221 = kYellow + "221\r\n" + kCyan + std::string(13, ' ') + "\r\n" +
                        expectedBar(" Press <ENTER> to continue. . .") + kCyan + std::string(79, ' ') +
                        kCyan + "\r" + kYellow + "222";
  const std::string s = screens()[1];
  EXPECT_THAT(s, HasSubstr(list221));
  // One bar belongs to the full screen and one to the end of the list. The 79 numbers left after
  // 221 take seven rows, too few for another pause.
  size_t bars = 0;
  for (size_t at = s.find("Press <ENTER>"); at != std::string::npos; at = s.find("Press <ENTER>", at + 1))
    ++bars;
  EXPECT_EQ(bars, 2u);
}

TEST_F(Reader, NoFoundListOpenIsTheRunTimesStop) {
  // No list was written or opened in this test, and 103 is the Pascal run-time code for a file
  // that is not open.
  EXPECT_EQ(stopCodeOf([&] { readFoundMail(call); }), 103);
  EXPECT_EQ(rig.local.shown, "\r\nRuntime error 103\r\n");
}

TEST_F(Reader, AFoundListWithoutAWholeRecordStopsAtItsFirstRead) {
  // One byte less than a record, so the file is not empty but has nothing that can be read whole.
  dir.write("quilmail/QUILFND.DAT", std::string(kFoundRecordSize - 1, '\0'));  // a record cut short
  openFoundList();
  rig.line.type("\r");
  // Code 100 is the Pascal run-time's disk read error, different from the 103 of a list that was
  // not opened.
  EXPECT_EQ(stopCodeOf([&] { readFoundMail(call); }), 100);
  EXPECT_THAT(rig.local.shown, ::testing::EndsWith("\r\nRuntime error 100\r\n"));
}

// ---- The message screen ----

TEST_F(Reader, MessageScreenShowsTheHeaderAndTheOptionBar) {
  TestMessage m;
  // Both bits are set so that both marks show: the private mark follows the sender, the received
  // mark the addressee.
  m.attribute = kMsgPrivate | kMsgReceived;
  writeMessage(12, m);
  // A second entry keeps the (Last Message) mark off the first screen and makes <N>ext appear,
  // while <P>revious stays blank.
  writeMessage(13);
  writeFoundList({found(12), found(13)});
  rig.line.type("\rQ");
  readFoundMail(call);

  std::vector<std::string> s = screens();
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(
      s[2],
      headerLines(" Message : 1 of 2  Area : Local Chat",
                  padRight("Mary Jones", 25) + kYellow + "  (Private Msg)",
                  padRight("John Smith", 25) + kYellow + "  (Received)", "Coffee", " 4 Apr 90  9:05:07") +
          optionBar(" <R>ead <N>ext            <+>Reply <D>elete <M>ark <H>elp <C>redits <Q>uit     "));
}

// A record whose path is no message file of an area folder of QUILAREA.DAT
// (the call's list has C:\MAIL alone) shows as gone, even where a file of
// that name exists: it is neither shown, nor read, marked or deleted.
TEST_F(Reader, ARecordOutsideTheAreaFoldersShowsAsGoneAndIsNeverTouched) {
  dir.makeFolder("other");
  const std::string bytes = messageBytes(TestMessage{});
  // Real message bytes are put at the forbidden places, so a reader that opened them would show
  // Mary Jones.
  dir.write("other/1.MSG", bytes);
  dir.write("mail/secret", bytes);
  writeMessage(1);
  // In turn: a folder not in the list, a name without the extension, a way out through the parent
  // folder, a doubled extension, and the listed folder in lower case. The last fails although
  // 1.MSG exists there.
  for (const char* path : {"C:\\OTHER\\1.MSG", "C:\\MAIL\\secret", "C:\\MAIL\\..\\OTHER\\1.MSG",
                           "C:\\MAIL\\1.MSG.MSG", "C:\\mail\\1.MSG"}) {
    // The sent bytes add up over the runs; clearing them makes the last screen belong to the path
    // under test.
    rig.line.sent.clear();
    writeFoundList({FoundRecord{path, "ELSEWHERE", ""}});
    // R, M and D are all tried before Q, so reading, marking and deleting are each refused for the
    // path.
    rig.line.type("\rRMDQ");
    readFoundMail(call);
    const std::string last = screens().back();
    EXPECT_NE(last.find(" You've deleted this Msg"), std::string::npos) << path;
    EXPECT_EQ(last.find("Mary Jones"), std::string::npos) << path;
  }
  // Both decoys and the regular message must be byte for byte as written, after five runs with all
  // keys.
  EXPECT_EQ(dir.read("other/1.MSG"), bytes);
  EXPECT_EQ(dir.read("mail/secret"), bytes);
  EXPECT_EQ(messageOnDisk(1), messageBytes(TestMessage{}));
}

TEST_F(Reader, TotalOneHasNoNextOrPreviousAndTellsSo) {
  writeMessage(1);
  writeFoundList({found(1)});
  // N and P find nothing to move to. Each puts its notice under the screen, and the message is
  // then drawn again.
  rig.line.type("\rNPQ");
  readFoundMail(call);

  std::vector<std::string> s = screens();
  ASSERT_EQ(s.size(), 5u);  // list, then a screen for each key
  std::string screen =
      headerLines(" Message : 1 of 1  Area : Local Chat", padRight("Mary Jones", 25),
                  padRight("John Smith", 25) + kYellow + "  (Last Message)", "Coffee", " 4 Apr 90  9:05:07") +
      optionBar(" <R>ead " + std::string(18, ' ') + "<+>Reply <D>elete <M>ark <H>elp <C>redits <Q>uit     ");
  EXPECT_EQ(s[2], screen + "\r\n\r\n" + kGrey + " (Last Message) ");
  EXPECT_EQ(s[3], screen + "\r\n\r\n" + kGrey + " (First Message) ");
  EXPECT_EQ(s[4], screen);
  // Two notices of one second each, taken from the rig's clock and not waited for.
  EXPECT_EQ(rig.clock.slept, 2000u);
}

TEST_F(Reader, NextAndPreviousMoveThroughTheList) {
  for (int n = 1; n <= 3; ++n) writeMessage(n);
  writeFoundList({found(1), found(2), found(3)});
  // The path is 1, 2, 3 and back to 2, so the screens cover the first, a middle and the last
  // position.
  rig.line.type("\rNNPQ");
  readFoundMail(call);

  std::vector<std::string> s = screens();
  ASSERT_EQ(s.size(), 6u);
  EXPECT_THAT(s[2], HasSubstr(" Message : 1 of 3 "));
  EXPECT_THAT(s[3], HasSubstr(" Message : 2 of 3 "));
  // Message 2 of 3 has a neighbour on both sides, the one place where the bar shows all its keys.
  EXPECT_THAT(s[3], HasSubstr(optionBar(kFullBar)));
  EXPECT_THAT(s[4], HasSubstr(" Message : 3 of 3 "));
  EXPECT_THAT(s[4], HasSubstr(optionBar(
                        " <R>ead        <P>revious <+>Reply <D>elete <M>ark <H>elp <C>redits <Q>uit     ")));
  EXPECT_THAT(s[5], HasSubstr(" Message : 2 of 3 "));
  // A move that succeeds gives no notice and so does not wait.
  EXPECT_EQ(rig.clock.slept, 0u);
}

TEST_F(Reader, ThousandFoundMessagesShowOnlyThreeDigitsOfEachNumber) {
  std::vector<FoundRecord> list;
  // Only 1 and 1000 get a file below. The rest show as gone but still count, so N passes through
  // them all.
  for (int n = 1; n <= 1000; ++n) list.push_back(found(n));
  writeFoundList(list);
  writeMessage(1);
  writeMessage(1000);
  rig.line.type(std::string(4, '\r') + std::string(999, 'N') + "Q");  // three pauses of the list and its end
  readFoundMail(call);

  std::vector<std::string> s = screens();
  // The empty start, the list and one screen for each of the 1000 messages.
  ASSERT_EQ(s.size(), 1002u);
  // Both numbers keep their first three digits: 1000 shows as 100, in the total here and in the
  // position on the last screen.
  EXPECT_THAT(s[2], ::testing::StartsWith(kInverse + padRight(" Message : 1 of 100  Area : Local Chat", 79)));
  EXPECT_THAT(s[1001],
              ::testing::StartsWith(kInverse + padRight(" Message : 100 of 100  Area : Local Chat", 79)));
}

// ---- Reading ----

TEST_F(Reader, ReadingMarksReceivedOnDiskBeforeTheTextShows) {
  TestMessage m;
  m.text = "First line of the text\r";
  writeMessage(1, m);
  writeFoundList({found(1)});
  // The sysop's copy of each write comes right after it leaves: look at the
  // file when the text passes.
  struct Watcher : FakeTerminal {
    using FakeTerminal::FakeTerminal;
    // The callback runs before the text is passed on, so the file is looked at while the line is
    // on its way to the screen.
    void show(std::string_view text) override {
      if (text.find("First line of the text") != std::string_view::npos) onText();
      FakeTerminal::show(text);
    }
    std::function<void()> onText;
  } watcher(rig.clock);
  // A value no attribute can have, so the test also fails if the text never passes the watcher.
  int seen = -1;
  watcher.onText = [&] { seen = attributeOf(messageOnDisk(1)); };
  // The watcher takes the place of the rig's own screen for this run; it is a local that outlives
  // the call below.
  rig.line.display = &watcher;
  rig.line.type("\rRQ");
  readFoundMail(call);

  EXPECT_EQ(seen, kMsgReceived);
  std::string before = messageBytes(m);
  std::string after = messageOnDisk(1);
  // The size is checked first: marking must write into the header in place, without growing or
  // cutting the file.
  ASSERT_EQ(after.size(), before.size());
  before[186] = char(kMsgReceived);
  EXPECT_EQ(after, before);  // only the bit changed
  std::vector<std::string> s = screens();
  ASSERT_EQ(s.size(), 3u);
  EXPECT_THAT(s[2],
              ::testing::EndsWith(
                  kRule + kCyan + "First line of the text\r\n" +
                  expectedBar(" This was the last message, <R>eply to this message, <M>enu or <Q>uit ")));
}

TEST_F(Reader, EnterReadsAndEnterAtTheLastMessageReturnsToItsScreen) {
  writeMessage(1);
  writeFoundList({found(1)});
  // After the list, ENTER reads the message, the next ENTER leaves the closing bar for the same
  // message's screen, and Q ends.
  rig.line.type("\r\r\rQ");
  readFoundMail(call);
  std::vector<std::string> s = screens();
  ASSERT_EQ(s.size(), 4u);
  EXPECT_THAT(s[2], HasSubstr(kRule + kCyan + "Hello John\r\n"));
  EXPECT_THAT(s[3], HasSubstr(" Message : 1 of 1 "));
}

TEST_F(Reader, TheClosingBarBeforeTheLastGoesOnToTheNextMessage) {
  writeMessage(1);
  writeMessage(2);
  writeFoundList({found(1), found(2)});
  // M is not named in this closing bar, but before the last message it leads on to the next one,
  // not back to the screen of the message just read.
  rig.line.type("\rRMQ");
  readFoundMail(call);
  std::vector<std::string> s = screens();
  ASSERT_EQ(s.size(), 4u);
  EXPECT_THAT(s[2], ::testing::EndsWith(expectedBar(" <R>eply to this message <N>ext Message ")));
  EXPECT_THAT(s[3], HasSubstr(" Message : 2 of 2 "));
}

TEST_F(Reader, FortyLinesPauseBeforeLines18And36) {
  TestMessage m;
  m.text = numberedLines(40);
  writeMessage(1, m);
  writeFoundList({found(1)});
  // R starts the text and the two CRs answer the two pauses. Q then leaves from the closing bar.
  rig.line.type("\rR\r\rQ");
  readFoundMail(call);

  std::string pause = expectedBar(" Press <ENTER> to continue, or <Q> to quit reading. . .");
  // ENTER wipes the pause bar and returns to the start of its row, so the text goes on where the
  // bar was.
  std::string blankOut = std::string(79, ' ') + "\r";
  EXPECT_THAT(screens()[2],
              ::testing::EndsWith(kRule + shownLines(1, 17) + pause + blankOut + shownLines(18, 35) + pause +
                                  blankOut + shownLines(36, 40) +
                                  expectedBar(" This was the last message, <R>eply to this message, "
                                              "<M>enu or <Q>uit ")));
}

// A message of 20 KB in 400 lines is read whole, with a pause before every
// 18th line, and marked received.
TEST_F(Reader, A20KilobyteMessageOf400LinesIsReadToItsLastLine) {
  // Pads each line to 50 characters; with its CR that is 51 bytes, and 400 of them make the 20400
  // checked below.
  auto lineText = [](int i) {
    std::string text = "Line " + std::to_string(i) + " ";
    return text + std::string(50 - text.size(), '.');
  };
  TestMessage m;
  m.text.clear();
  for (int i = 1; i <= 400; ++i) m.text += lineText(i) + "\r";
  ASSERT_EQ(m.text.size(), 20400u);
  writeMessage(1, m);
  writeFoundList({found(1)});
  rig.line.type("\rR" + std::string(22, '\r') + "Q");
  readFoundMail(call);

  std::string expected = kRule;
  for (int i = 1; i <= 400; ++i) {
    if (i % 18 == 0) {
      expected += expectedBar(" Press <ENTER> to continue, or <Q> to quit reading. . .") +
                  std::string(79, ' ') + "\r";
    }
    expected += kCyan + lineText(i) + "\r\n";
  }
  expected += expectedBar(" This was the last message, <R>eply to this message, <M>enu or <Q>uit ");
  EXPECT_THAT(screens()[2], ::testing::EndsWith(expected));
  std::string marked = messageBytes(m);
  marked[186] = char(kMsgReceived);
  EXPECT_EQ(messageOnDisk(1), marked);
}

TEST_F(Reader, QAtTheFirstPauseGoesStraightToTheClosingBar) {
  TestMessage m;
  m.text = numberedLines(40);
  writeMessage(1, m);
  writeFoundList({found(1)});
  // The first Q ends the text, the second leaves at the closing bar. Quitting a text does not quit
  // the reader.
  rig.line.type("\rRQQ");
  readFoundMail(call);

  // After Q the pause bar is not wiped: the closing bar follows it directly, without the 79 blanks
  // that ENTER brings.
  EXPECT_THAT(
      screens()[2],
      ::testing::EndsWith(
          kRule + shownLines(1, 17) + expectedBar(" Press <ENTER> to continue, or <Q> to quit reading. . .") +
          expectedBar(" This was the last message, <R>eply to this message, <M>enu or <Q>uit ")));
}

struct QuoteCase {
  std::string line;
  std::string colour;
};

// Lets the test library print the quoted line on a failure instead of raw bytes. It stands in the
// type's own namespace because it is found through the argument.
void PrintTo(const QuoteCase& c, std::ostream* os) { *os << '"' << c.line << '"'; }

class QuoteColour : public FoundMailTest, public ::testing::WithParamInterface<QuoteCase> {};

// The colour is chosen for the whole line by where a > stands near its start; the line itself is
// shown unchanged.
TEST_P(QuoteColour, QuotedLinesAreWhiteUpToColumnSix) {
  TestMessage m;
  m.text = GetParam().line + "\r";
  writeMessage(1, m);
  writeFoundList({found(1)});
  rig.line.type("\rRQ");
  readFoundMail(call);
  EXPECT_THAT(screens()[2], HasSubstr(kRule + GetParam().colour + GetParam().line + "\r\n"));
}

// The names give the column of the mark, counted from 1. With six blanks before it the > is in
// column seven, and the line stays in the cyan of normal text.
INSTANTIATE_TEST_SUITE_P(
    Positions, QuoteColour,
    ::testing::Values(QuoteCase{">at one", kWhite}, QuoteCase{"J> at two", kWhite},
                      QuoteCase{"  > at three", kWhite}, QuoteCase{"MJ > at four", kWhite},
                      QuoteCase{"    >at five", kWhite}, QuoteCase{" JS> >at six", kWhite},
                      QuoteCase{"      >at seven", kCyan}, QuoteCase{"a quote mark late > here", kCyan},
                      QuoteCase{"no quote mark", kCyan}));

TEST_F(Reader, KludgeLinesAreSkippedAndSeenByLinesShowOnlyTheirColour) {
  TestMessage m;
  // The two kludge lines leave no trace. The SEEN-BY line leaves its colour code without text or
  // line end, which is the lone cyan before the closing bar.
  m.text = "\x01MSGID: 2:280/5 1\rText\r> Quote\rSEEN-BY: 280/1 5\r\x01PATH: 280/5\r";
  writeMessage(1, m);
  writeFoundList({found(1)});
  rig.line.type("\rRQ");
  readFoundMail(call);
  EXPECT_THAT(screens()[2], ::testing::EndsWith(kRule + kCyan + "Text\r\n" + kWhite + "> Quote\r\n" + kCyan +
                                                expectedBar(" This was the last message, <R>eply to this "
                                                            "message, <M>enu or <Q>uit ")));
}

// ---- What a message file may send to the terminal ----

struct HostileCase {
  // Also used as the test's name by the last argument of the instantiation, so it may hold
  // letters, digits and underscores but no blanks.
  const char* name;
  TestMessage message;
  std::string by, to, re, dt;  // the header lines as shown, before padding
  std::string text;            // what the text shows between the rule and the closing bar
};

// Builds a message from the fields a sender controls. The default date is the one the expected
// header lines use.
TestMessage hostile(std::string from, std::string to, std::string subject, std::string text,
                    std::string date = " 4 Apr 90  9:05:07") {
  TestMessage m;
  m.from = std::move(from);
  m.to = std::move(to);
  m.subject = std::move(subject);
  m.text = std::move(text);
  m.date = std::move(date);
  return m;
}

const std::string kEsc = "\x1b";
// The line break falls at column 79, so it separates ESC [ and one digit from the rest of the
// sequence.
const std::string kX79 = std::string(76, 'x');  // a line of 79 with three bytes after it

// Takes its cases from the table below and runs each through one message screen and one reading.
class HostileMessage : public Reader, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(HostileMessage, ReachesTheCallerOnlyAsTextColoursAndCursorMoves) {
  const HostileCase& c = GetParam();
  writeMessage(1, c.message);
  writeFoundList({found(1)});
  rig.line.type("\rRQ");
  readFoundMail(call);
  // The whole screen is compared, not searched, so any byte that slips through in a header line or
  // in the text fails the case.
  const std::string expected =
      headerLines(" Message : 1 of 1  Area : Local Chat", padRight(c.by, 25),
                  padRight(c.to, 25) + kYellow + "  (Last Message)", c.re, c.dt) +
      optionBar(" <R>ead " + std::string(18, ' ') + "<+>Reply <D>elete <M>ark <H>elp <C>redits <Q>uit     ") +
      kRule + c.text +
      expectedBar(" This was the last message, <R>eply to this message, <M>enu or <Q>uit ");
  std::vector<std::string> s = screens();
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(s[2], expected);
  // What is dropped for the caller has to be dropped for the sysop too, as the same terminal
  // sequences would work there.
  EXPECT_EQ(rig.line.mirrored, rig.line.sent);  // the sysop's screen gets the same
}

// Two different rules are shown. In a header line each control byte becomes a blank and what
// follows stays, so CR LF gives two blanks. In the text a whole query or string sequence
// disappears, as do bell and backspace, while a tab, colours, cursor moves and screen or line
// erasing pass.
INSTANTIATE_TEST_SUITE_P(
    Cases, HostileMessage,
    ::testing::Values(
        HostileCase{"TitleSetInTheFromName", hostile("Evil" + kEsc + "]0;TITLE\aGuy", "John Smith", "Hi", "x\r"),
                    "Evil ]0;TITLE Guy", "John Smith", "Hi", " 4 Apr 90  9:05:07", kCyan + "x\r\n"},
        HostileCase{"LineEndInTheToName", hostile("Mary Jones", "John\r\nSmith", "Hi", "x\r"), "Mary Jones",
                    "John  Smith", "Hi", " 4 Apr 90  9:05:07", kCyan + "x\r\n"},
        HostileCase{"ClearAndClipboardWriteInTheSubjectAndTheDate",
                    hostile("Mary Jones", "John Smith", "Hi" + kEsc + "[2J" + kEsc + "]52;c;ZXZpbA==\a", "x\r",
                            "4 Apr" + kEsc + "[6n"),
                    "Mary Jones", "John Smith", "Hi [2J ]52;c;ZXZpbA== ", "4 Apr [6n", kCyan + "x\r\n"},
        HostileCase{"StatusAndSettingQueriesInTheText",
                    hostile("Mary Jones", "John Smith", "Hi",
                            "Look" + kEsc + "[6n here" + kEsc + "P$qm" + kEsc + "\\ now" + kEsc + "[c\r"),
                    "Mary Jones", "John Smith", "Hi", " 4 Apr 90  9:05:07", kCyan + "Look here now\r\n"},
        HostileCase{"TitleAndClipboardInTheText",
                    hostile("Mary Jones", "John Smith", "Hi",
                            "one" + kEsc + "]0;TITLE\a two" + kEsc + "]52;c;ZXZpbA==" + kEsc + "\\ three\r"),
                    "Mary Jones", "John Smith", "Hi", " 4 Apr 90  9:05:07", kCyan + "one two three\r\n"},
        HostileCase{"DcsStringAcrossLinesIsDroppedToItsEnd",
                    hostile("Mary Jones", "John Smith", "Hi", "a" + kEsc + "P1;1|17/ab\rhidden\rstill" + kEsc + "\\b\r"),
                    "Mary Jones", "John Smith", "Hi", " 4 Apr 90  9:05:07",
                    kCyan + "a\r\n" + kCyan + "\r\n" + kCyan + "b\r\n"},
        HostileCase{"LoneEscAndOtherControlsInTheText",
                    hostile("Mary Jones", "John Smith", "Hi", "bell\a back\b tab\tok\rbye" + kEsc),
                    "Mary Jones", "John Smith", "Hi", " 4 Apr 90  9:05:07",
                    kCyan + "bell back tab\tok\r\n" + kCyan + "bye\r\n"},
        // 8 bytes before the string's 1000: 13 display lines of 79 and
        // fewer, of which only "seen" shows.
        HostileCase{"AnOscThatNeverEndsHidesTheRestOfTheText",
                    hostile("Mary Jones", "John Smith", "Hi", "seen" + kEsc + "]0;" + std::string(1000, 'A') + "\r"),
                    "Mary Jones", "John Smith", "Hi", " 4 Apr 90  9:05:07",
                    kCyan + "seen\r\n" + [] {
                      std::string hidden;
                      // "seen", the four bytes that open the string and its 1000 letters make 1008
                      // bytes, which is 12 full lines of 79 and one of 60. The first shows "seen";
                      // the other 12 send just their colour and line end.
                      for (int i = 0; i < 12; ++i) hidden += kCyan + "\r\n";
                      return hidden;
                    }()},
        HostileCase{"AnOrdinaryAnsiMessageKeepsItsColoursAndCursorMoves",
                    hostile("Mary Jones", "John Smith", "Hi",
                            kEsc + "[2J" + kEsc + "[5;10H" + kEsc + "[1;33mYellow" + kEsc + "[0m" + kEsc + "[2A" +
                                kEsc + "[3C" + kEsc + "[s" + kEsc + "[K" + kEsc + "[u" + kEsc + "[1;1f.\r"),
                    "Mary Jones", "John Smith", "Hi", " 4 Apr 90  9:05:07",
                    kCyan + kEsc + "[2J" + kEsc + "[5;10H" + kEsc + "[1;33mYellow" + kEsc + "[0m" + kEsc + "[2A" +
                        kEsc + "[3C" + kEsc + "[s" + kEsc + "[K" + kEsc + "[u" + kEsc + "[1;1f.\r\n"},
        // A line of 79 characters without a blank breaks inside the
        // sequence: the colour passes whole on the next line, the query
        // is dropped whole.
        HostileCase{"AColourCutAtTheLineBreakPassesWhole",
                    hostile("Mary Jones", "John Smith", "Hi", kX79 + kEsc + "[1;33mY\r"), "Mary Jones",
                    "John Smith", "Hi", " 4 Apr 90  9:05:07",
                    kCyan + kX79 + "\r\n" + kCyan + kEsc + "[1;33mY\r\n"},
        HostileCase{"AQueryCutAtTheLineBreakIsDroppedWhole",
                    hostile("Mary Jones", "John Smith", "Hi", kX79 + kEsc + "[6nY\r"), "Mary Jones", "John Smith",
                    "Hi", " 4 Apr 90  9:05:07", kCyan + kX79 + "\r\n" + kCyan + "Y\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Reader, AQueryCutByThePauseIsDroppedWhole) {
  TestMessage m;
  m.text = numberedLines(16) + "x" + kEsc + "[\r6ny" + kEsc + "]0;t\r\a" + kEsc + "[1;3\r3mz\r";
  writeMessage(1, m);
  writeFoundList({found(1)});
  rig.line.type("\rR\rQ");
  readFoundMail(call);
  std::string pause = expectedBar(" Press <ENTER> to continue, or <Q> to quit reading. . .");
  EXPECT_THAT(screens()[2],
              ::testing::EndsWith(kRule + shownLines(1, 16) + kCyan + "x\r\n" + pause + std::string(79, ' ') +
                                  "\r" + kCyan + "y\r\n" + kCyan + "\r\n" + kCyan + kEsc +
                                  "[1;33mz\r\n" +
                                  expectedBar(" This was the last message, <R>eply to this message, "
                                              "<M>enu or <Q>uit ")));
}

// ---- Broadcast mail ----

TEST_F(Reader, BroadcastMailIsNeverMarkedAndOffersNeitherDeleteNorMark) {
  TestMessage m;
  // Mail to All has many readers, so one caller's reading must not mark it and one caller may not
  // remove it.
  m.to = "All";
  writeMessage(1, m);
  writeMessage(2);
  writeFoundList({found(1), found(2)});
  // D and M come first to show that they do nothing; R then reads the text from the same message.
  rig.line.type("\rDMRQ");
  readFoundMail(call);

  // Unchanged even though the text was read, unlike personal mail, where reading sets the received
  // bit.
  EXPECT_EQ(messageOnDisk(1), messageBytes(m));
  std::vector<std::string> s = screens();
  ASSERT_EQ(s.size(), 5u);
  // 16 blanks stand for <D>elete and <M>ark; <+>Reply remains.
  std::string bar = optionBar(" <R>ead <N>ext            <+>Reply " + std::string(16, ' ') +
                              "<H>elp <C>redits <Q>uit     ");
  EXPECT_THAT(s[2], ::testing::EndsWith(bar));  // D: nothing
  EXPECT_THAT(s[3], ::testing::EndsWith(bar));  // M: nothing
  EXPECT_THAT(s[4], HasSubstr(kRule + kCyan + "Hello John\r\n"));
}

// ---- Delete and mark ----

std::string confirmation(std::string_view title) {
  // Deleting and marking share this question and differ in the title alone. C acts on the message,
  // N goes back.
  return kGrey + "\r\n\r\n" + kYellow + std::string(title) + kGrey + "\r\n\r\n <" + kYellow + "C" + kGrey +
         ">urrent message\r\n <" + kYellow + "N" + kGrey + ">o messages (quit)\r\n\r\n" + kYellow +
         " Your choice (C/n) ? : " + kGrey;
}

TEST_F(Reader, DeletedMessageShowsAsGoneAndDeletingItAgainGetsTheTwiceNotice) {
  writeMessage(1);
  writeMessage(2);
  writeFoundList({found(1), found(2)});
  // D and C delete the message. ENTER, R, + and M then meet the gone message without effect, D
  // brings the notice, and Q ends.
  rig.line.type(
      "\rDC\rR+MD"
      "Q");
  readFoundMail(call);

  EXPECT_FALSE(dir.exists("mail/1.MSG"));
  // Deleting the first entry must leave the other message's file alone.
  EXPECT_TRUE(dir.exists("mail/2.MSG"));
  std::vector<std::string> s = screens();
  ASSERT_EQ(s.size(), 9u);
  EXPECT_THAT(s[2], ::testing::EndsWith(optionBar(" <R>ead <N>ext            <+>Reply <D>elete <M>ark <H>elp "
                                                  "<C>redits <Q>uit     ") +
                                        confirmation(" Delete Message(s)")));
  // A gone message keeps its place and number in the list. The sender is blank, the subject one
  // blank, the date empty, and the bar loses <R>ead and the 25 columns of <+>Reply, <D>elete and
  // <M>ark.
  std::string gone = headerLines(" Message : 1 of 2  Area : Local Chat", std::string(25, ' '),
                                 padRight(" You've deleted this Msg", 25), " ", "") +
                     optionBar(std::string(8, ' ') + "<N>ext            " + std::string(25, ' ') +
                               "<H>elp <C>redits <Q>uit     ");
  for (int i = 3; i <= 6; ++i) EXPECT_EQ(s[i], gone) << "screen " << i;  // ENTER, R, + and M do nothing
  EXPECT_EQ(s[7], gone + "\r\nSo you want to delete this message twice? Ok it's done.. \r\n");
  EXPECT_EQ(rig.clock.slept, 3000u);
}

TEST_F(Reader, NoOrQAtTheConfirmationKeepsTheMessage) {
  writeMessage(1);
  writeFoundList({found(1)});
  // Both ways to decline are tried for both actions: N and Q after D, N and Q after M. The last Q
  // leaves the reader, so a Q at the question goes back one step only.
  rig.line.type("\rDNDQMNMQQ");
  readFoundMail(call);
  EXPECT_EQ(messageOnDisk(1), messageBytes(TestMessage{}));
}

TEST_F(Reader, DeleteIsNotOfferedWhenTheSettingIsOff) {
  // Has to be set before the reader runs, as the bar and the key both depend on it.
  call.settings.deleteMessages = false;
  writeMessage(1);
  writeFoundList({found(1)});
  rig.line.type("\rDQ");
  readFoundMail(call);
  EXPECT_TRUE(dir.exists("mail/1.MSG"));
  std::vector<std::string> s = screens();
  ASSERT_EQ(s.size(), 4u);
  // The key is still recognised while its name is blanked in the bar: D gives a notice for two
  // seconds, and the screen is drawn again.
  EXPECT_THAT(s[2],
              ::testing::EndsWith(optionBar(" <R>ead " + std::string(18, ' ') + "<+>Reply " +
                                            std::string(9, ' ') + "<M>ark <H>elp <C>redits <Q>uit     ") +
                                  "\r\nDelete Option not available\r\n"));
  EXPECT_EQ(rig.clock.slept, 2000u);
}

TEST_F(Reader, MarkSetsTheReceivedBitInTheHeaderOnly) {
  TestMessage m;
  m.text = numberedLines(3);
  writeMessage(1, m);
  writeFoundList({found(1)});
  // ENTER at the question counts as C, the choice written as a capital in (C/n).
  rig.line.type("\rM\rQ");
  readFoundMail(call);

  // The header is rewritten in place; text and all other header bytes have to stay the same.
  std::string expected = messageBytes(m);
  expected[186] = char(kMsgReceived);
  EXPECT_EQ(messageOnDisk(1), expected);
  std::vector<std::string> s = screens();
  ASSERT_EQ(s.size(), 4u);
  EXPECT_THAT(s[2], ::testing::EndsWith(confirmation(" Mark Message(s) as Received")));
  // The redrawn screen shows the new bit at once, with the received mark before the mark for the
  // last message.
  EXPECT_THAT(
      s[3], HasSubstr(padRight("John Smith", 25) + kYellow + "  (Received)" + kYellow + "  (Last Message)"));
}

// ---- Damaged and changed message files ----

TEST_F(Reader, MissingAndDamagedFilesShowAsGone) {
  dir.write("mail/2.MSG", std::string(100, 'x'));  // shorter than a header
  dir.makeFolder("mail/3.MSG");                    // a folder where the file was
  // Message 1 has no file at all. Together with the short file and the folder, that gives three
  // ways to fail, and all look the same to the caller.
  writeFoundList({found(1), found(2), found(3)});
  // N still works from a message that is gone, so a bad file does not block the way to the rest of
  // the list.
  rig.line.type("\rNNQ");
  readFoundMail(call);
  std::vector<std::string> s = screens();
  ASSERT_EQ(s.size(), 5u);
  for (int i = 2; i <= 4; ++i)
    EXPECT_THAT(s[i], HasSubstr(" To : " + padRight(" You've deleted this Msg", 25)));
}

struct NoticeCase {
  const char* name;
  std::string text;
  std::string notice;
};

// Runs both limits of a message through the same keys: one by size, one by number of lines.
class TooLong : public FoundMailTest, public ::testing::WithParamInterface<NoticeCase> {};

TEST_P(TooLong, TheNoticeComesAtTheNextKeyAndReadingShowsNoText) {
  TestMessage m;
  m.text = GetParam().text;
  writeMessage(1, m);
  writeMessage(2);
  writeFoundList({found(1), found(2)});
  // R brings the notice and the empty text, N goes on from the closing bar, and Q ends at the
  // second message.
  rig.line.type("\rRNQ");
  readFoundMail(call);

  std::string notice = "\r\n" + kYellow + GetParam().notice + "\r\n";
  std::vector<std::string> s = screens();
  ASSERT_EQ(s.size(), 4u);
  // The key still counts: R reads, and there is no text; as none was shown,
  // the message is not marked received.
  EXPECT_THAT(s[2],
              ::testing::EndsWith(optionBar(" <R>ead <N>ext            <+>Reply <D>elete <M>ark <H>elp "
                                            "<C>redits <Q>uit     ") +
                                  notice + kRule + expectedBar(" <R>eply to this message <N>ext Message ")));
  // The notice belongs to the first message and must not be repeated for the next one.
  EXPECT_THAT(s[3], ::testing::Not(HasSubstr("skipping")));
  EXPECT_EQ(rig.clock.slept, 3000u);
  // No text was shown, so the file must not count as received.
  EXPECT_EQ(messageOnDisk(1), messageBytes(m));
}

// The first text and the 190-byte header already make 1048576 bytes. The second has 20001 empty
// lines in about 20 KB, so its size is not the cause. The 8Kb in the notice is fixed wording and
// not the limit: the 20 KB message above is read whole.
INSTANTIATE_TEST_SUITE_P(Messages, TooLong,
                         ::testing::Values(NoticeCase{"OverOneMiB", std::string((1 << 20) - 190, 'x'),
                                                      "Message is to big (> 8Kb), skipping.."},
                                           NoticeCase{"With20001Lines", std::string(20001, '\r'),
                                                      "Message contains to much lines, skipping.."}),
                         [](const auto& info) { return std::string(info.param.name); });

// The failed write is not reported at once: the screen is drawn again, and the next key brings the
// error and ends the program.
TEST_F(Reader, AReadOnlyMessageFileIsACriticalErrorAtTheNextKeyAfterMarking) {
  writeMessage(1);
  writeMessage(2);
  writeFoundList({found(1), found(2)});
  ::chmod((dir / "mail/1.MSG").c_str(), 0444);
  // M and C try to mark the message. N is the key that meets the error, so Q is not reached.
  rig.line.type("\rMCNQ");
  // Run in a child because the rights are dropped for good and the program ends. Without the drop,
  // a test run as root could write to the file in spite of its mode.
  EXPECT_EXIT(
      {
        dropFileOverride();
        readUntilExit();
      },
      ExitedWithCode(1), "");
  ConsoleRig::Transcript t = rig.transcript();
  // The message's screen is drawn again; its key gives the report.
  std::string last = t.sent.substr(t.sent.rfind(kClear));
  EXPECT_THAT(last, HasSubstr(" Message : 1 of 2 "));
  EXPECT_THAT(last, ::testing::EndsWith(kGrey + "\r"));
  // The report goes to the local screen, while what the caller was sent ends with the option bar.
  // Code 5 is the DOS error for access denied.
  EXPECT_THAT(t.shown, ::testing::EndsWith(kGrey + "\r\r\nCritical error: 5\r\n"));
  EXPECT_EQ(messageOnDisk(1), messageBytes(TestMessage{}));
}

TEST_F(Reader, AReadOnlyMessageFileIsShownAndTheKeyAfterItsTextIsACriticalError) {
  writeMessage(1);
  writeFoundList({found(1)});
  ::chmod((dir / "mail/1.MSG").c_str(), 0444);
  // Reading tries to set the received bit, which fails here. The text is still shown, and Q at the
  // closing bar is the key that brings the error.
  rig.line.type("\rRQ");
  EXPECT_EXIT(
      {
        dropFileOverride();
        readUntilExit();
      },
      ExitedWithCode(1), "");
  ConsoleRig::Transcript t = rig.transcript();
  // Nothing of the error is sent to the caller, whose output ends with the closing bar.
  EXPECT_THAT(t.sent, ::testing::EndsWith(kRule + kCyan + "Hello John\r\n" +
                                          expectedBar(" This was the last message, <R>eply to this message, "
                                                      "<M>enu or <Q>uit ")));
  EXPECT_THAT(t.shown, ::testing::EndsWith("\r\nCritical error: 5\r\n"));
}

// ---- Linked messages ----

// A thread of three in one folder: 1 is answered by 2, which 3 answers. The
// caller's own mail is 2 and an unlinked 9.
class LinkedMessages : public FoundMailTest {
 protected:
  // Sets both directions of the thread: replyTo leads to the message answered, nextReply to the
  // first answer. The numbers are file numbers in the same folder.
  LinkedMessages() {
    first.from = "John Smith";
    first.to = "Mary Jones";
    first.subject = "Coffee";
    first.attribute = kMsgPrivate;
    first.nextReply = 2;
    // Has a kludge line, a quote and a SEEN-BY line, to show that a linked text is filtered and
    // coloured like a found one.
    first.text = "\x01MSGID: 2:280/1 1\rShall we have coffee?\r JS> an old quote\rSEEN-BY: 280/1\r";
    second.subject = "Re: Coffee";
    second.replyTo = 1;
    second.nextReply = 3;
    second.text = "Yes, at ten.\r";
    third.from = "John Smith";
    third.to = "Mary Jones";
    third.subject = "Re: Re: Coffee";
    // Gives the linked view a received mark to show, though the message is addressed to someone
    // else.
    third.attribute = kMsgReceived;
    third.replyTo = 2;
    third.text = "See you then.\r";
    writeMessage(1, first);
    writeMessage(2, second);
    writeMessage(3, third);
    writeMessage(9);
    // The list holds 9 and then 2. Messages 1 and 3 are not in it and can be reached through links
    // alone.
    writeFoundList({found(9), found(2)});
  }

  // Kept after writing, so the tests can compare the files with the bytes they started from.
  TestMessage first, second, third;
};

// The closing bar of a linked message, with the keys of the links it has.
std::string linkedBar(bool original, bool reply) {
  // A missing link is replaced by blanks of its own width, 12 or 9, so the rest of the bar does
  // not move.
  return expectedBar(std::string(" ") + (original ? "<[>Original " : std::string(12, ' ')) +
                     (reply ? "<]>Reply " : std::string(9, ' ')) + "<ENTER>/<M>/<Q> Back to your mail ");
}

// One line under the screen for a link that leads to no readable message.
const std::string kNoLink = "\r\n\r\n" + kGrey + "No linked message.";

TEST_F(LinkedMessages, BracketsFollowTheThreadBothWaysAndQReturnsToTheFoundMessage) {
  // N to the found 2; [ to 1 and ] back to 2 and on to 3, whose ] has no
  // link; [ from 3 to 2, Q back to the found message; then Q ends.
  rig.line.type("\rN[]]][QQ");
  readFoundMail(call);

  std::vector<std::string> s = screens();
  ASSERT_EQ(s.size(), 9u);
  // In this screen <[]> fills the last five columns of the bar, which are blank for a message
  // without links.
  const std::string found2 =
      headerLines(" Message : 2 of 2  Area : Local Chat", padRight("Mary Jones", 25),
                  padRight("John Smith", 25) + kYellow + "  (Last Message)", "Re: Coffee",
                  " 4 Apr 90  9:05:07") +
      optionBar(" <R>ead        <P>revious <+>Reply <D>elete <M>ark <H>elp <C>redits <Q>uit <[]>");
  EXPECT_EQ(s[3], found2);
  // The kludge and SEEN-BY lines are hidden and the quote is white, as in
  // reading; the title says it is a linked message, without the list's marks.
  EXPECT_EQ(s[4], headerLines(" Linked Message : Nr. 1  Area : Local Chat",
                              padRight("John Smith", 25) + kYellow + "  (Private Msg)",
                              padRight("Mary Jones", 25), "Coffee", " 4 Apr 90  9:05:07") +
                      kRule + kCyan + "Shall we have coffee?\r\n" + kWhite + " JS> an old quote\r\n" + kCyan +
                      linkedBar(false, true));
  // Used for both visits to message 2, first from 1 and later from 3: the screen does not depend
  // on the way there. The (Last Message) mark of the found screen is absent, as a linked view has
  // no place in the list.
  const std::string linked2 =
      headerLines(" Linked Message : Nr. 2  Area : Local Chat", padRight("Mary Jones", 25),
                  padRight("John Smith", 25), "Re: Coffee", " 4 Apr 90  9:05:07") +
      kRule + kCyan + "Yes, at ten.\r\n" + linkedBar(true, true);
  EXPECT_EQ(s[5], linked2);
  const std::string linked3 =
      headerLines(" Linked Message : Nr. 3  Area : Local Chat", padRight("John Smith", 25),
                  padRight("Mary Jones", 25) + kYellow + "  (Received)", "Re: Re: Coffee",
                  " 4 Apr 90  9:05:07") +
      kRule + kCyan + "See you then.\r\n" + linkedBar(true, false);
  // ] without a reply is ignored: no notice, no pause, no new screen.
  EXPECT_EQ(s[6], linked3);
  EXPECT_EQ(s[7], linked2);
  // Q in the linked view returns to the found message where the walk began, not to the message
  // viewed before.
  EXPECT_EQ(s[8], found2);
  EXPECT_EQ(rig.clock.slept, 0u);

  // Nothing of the thread changed on disk: no received mark, no count.
  EXPECT_EQ(messageOnDisk(1), messageBytes(first));
  EXPECT_EQ(messageOnDisk(2), messageBytes(second));
  EXPECT_EQ(messageOnDisk(3), messageBytes(third));
}

TEST_F(LinkedMessages, EnterAndMReturnAndTheFoundMessageIsStillReadAndMarked) {
  // ENTER leaves the first linked view and M the second. R then reads the found message, ENTER
  // closes its text, and Q ends.
  rig.line.type("\rN]\r[MR\rQ");
  readFoundMail(call);

  std::vector<std::string> s = screens();
  ASSERT_EQ(s.size(), 9u);
  EXPECT_THAT(s[4], HasSubstr(" Linked Message : Nr. 3 "));
  EXPECT_THAT(s[5], HasSubstr(" Message : 2 of 2 "));
  EXPECT_THAT(s[6], HasSubstr(" Linked Message : Nr. 1 "));
  // R reads the found message, not the linked one last shown.
  EXPECT_THAT(s[7], ::testing::StartsWith(kInverse + padRight(" Message : 2 of 2  Area : Local Chat", 79)));
  EXPECT_THAT(s[7], HasSubstr(kRule + kCyan + "Yes, at ten.\r\n"));
  // Message 2 is marked because R read it as a found message; 1 and 3, seen through links, keep
  // their bytes.
  std::string read = messageBytes(second);
  read[186] = char(kMsgReceived);
  EXPECT_EQ(messageOnDisk(2), read);
  EXPECT_EQ(messageOnDisk(1), messageBytes(first));
  EXPECT_EQ(messageOnDisk(3), messageBytes(third));
}

TEST_F(Reader, AMissingOrDamagedLinkedFileShowsOneLineAndStaysAndNoLinkIsNoKey) {
  TestMessage m;
  m.replyTo = 4;    // no such file
  m.nextReply = 5;  // shorter than a header
  writeMessage(1, m);
  dir.write("mail/5.MSG", std::string(100, 'x'));
  writeMessage(2);  // no links
  writeFoundList({found(1), found(2)});
  // On message 1 both brackets fail with a notice. After N, the same two keys on message 2 have no
  // link and are ignored.
  rig.line.type("\r[]N[]Q");
  readFoundMail(call);

  std::vector<std::string> s = screens();
  ASSERT_EQ(s.size(), 6u);
  // The bar goes by the link numbers in the header and does not look for the files, so both keys
  // are offered although neither leads anywhere.
  const std::string linkedBoth =
      optionBar(" <R>ead <N>ext            <+>Reply <D>elete <M>ark <H>elp <C>redits <Q>uit <[]>");
  EXPECT_THAT(s[2], ::testing::EndsWith(linkedBoth + kNoLink));  // [: no file
  EXPECT_THAT(s[3], ::testing::EndsWith(linkedBoth + kNoLink));  // ]: no whole header
  EXPECT_THAT(s[4], ::testing::EndsWith(linkedBoth));            // the same message, N
  const std::string none =
      optionBar(" <R>ead        <P>revious <+>Reply <D>elete <M>ark <H>elp <C>redits <Q>uit     ");
  // [ and ] on a message without links are ignored as any unused key.
  EXPECT_THAT(s[5], ::testing::EndsWith(none));
  // Two notices of one second; the brackets on the message without links add nothing.
  EXPECT_EQ(rig.clock.slept, 2000u);
  EXPECT_EQ(dir.read("mail/5.MSG"), std::string(100, 'x'));
}

TEST_F(Reader, AMessageLinkedToItselfShowsItselfAgainAndAgain) {
  TestMessage m;
  m.replyTo = 1;
  m.nextReply = 1;
  writeMessage(1, m);
  writeFoundList({found(1)});
  // Three brackets show the message three times. Q leaves the linked view and the second Q the
  // reader.
  rig.line.type("\r[[]QQ");
  readFoundMail(call);

  std::vector<std::string> s = screens();
  ASSERT_EQ(s.size(), 7u);
  const std::string linked =
      headerLines(" Linked Message : Nr. 1  Area : Local Chat", padRight("Mary Jones", 25),
                  padRight("John Smith", 25), "Coffee", " 4 Apr 90  9:05:07") +
      kRule + kCyan + "Hello John\r\n" + linkedBar(true, true);
  // A circle needs no special care, because each step waits for a key and then reads the file
  // named by the link anew.
  for (int i = 3; i <= 5; ++i) EXPECT_EQ(s[i], linked) << "screen " << i;
  EXPECT_THAT(s[6], HasSubstr(" Message : 1 of 1 "));
  EXPECT_EQ(messageOnDisk(1), messageBytes(m));
}

TEST_F(Reader, ALinkedTextPausesAsReadingDoesAndQAtThePauseEndsOnlyTheText) {
  TestMessage m;
  m.replyTo = 2;
  writeMessage(1, m);
  TestMessage answered;
  answered.text = numberedLines(20);
  writeMessage(2, answered);
  writeFoundList({found(1)});
  // The first Q answers the pause, ENTER leaves the linked view, and the last Q ends at the found
  // message.
  rig.line.type("\r[Q\rQ");
  readFoundMail(call);

  std::vector<std::string> s = screens();
  ASSERT_EQ(s.size(), 5u);
  // The bar offers no link, although message 1 names this one as its original: it goes by the
  // links of the message shown.
  EXPECT_THAT(s[3],
              ::testing::EndsWith(kRule + shownLines(1, 17) +
                                  expectedBar(" Press <ENTER> to continue, or <Q> to quit reading. . .") +
                                  linkedBar(false, false)));
  EXPECT_THAT(s[4], HasSubstr(" Message : 1 of 1 "));
}

TEST_F(Reader, BroadcastMailFollowsItsLinksAndOffersThemInItsBar) {
  TestMessage all;
  // Mail to everyone loses deleting and marking but keeps its links, which change nothing on disk.
  all.to = "All";
  all.replyTo = 2;
  writeMessage(1, all);
  TestMessage answered;
  answered.text = "The first word.\r";
  writeMessage(2, answered);
  writeFoundList({found(1)});
  rig.line.type("\r[QQ");
  readFoundMail(call);

  std::vector<std::string> s = screens();
  ASSERT_EQ(s.size(), 5u);
  // A single link key takes three of the five last columns and has a blank on both sides.
  EXPECT_THAT(s[2], ::testing::EndsWith(optionBar(" <R>ead " + std::string(18, ' ') + "<+>Reply " +
                                                  std::string(16, ' ') + "<H>elp <C>redits <Q>uit <[> ")));
  EXPECT_THAT(s[3], HasSubstr(kCyan + "The first word.\r\n" + linkedBar(false, false)));
  EXPECT_EQ(messageOnDisk(1), messageBytes(all));
}

TEST_F(Reader, OnlyTheNextReplyLinkShowsItsKeyAlone) {
  TestMessage m;
  // There is no message 7; the key is offered all the same, as the number alone decides.
  m.nextReply = 7;
  writeMessage(1, m);
  writeFoundList({found(1)});
  rig.line.type("\rQ");
  readFoundMail(call);
  EXPECT_THAT(screens()[2],
              ::testing::EndsWith(optionBar(" <R>ead " + std::string(18, ' ') +
                                            "<+>Reply <D>elete <M>ark <H>elp <C>redits <Q>uit <]> ")));
}

// ---- Help and credits ----

TEST_F(Reader, HelpShowsTheElevenKeysAndQSaysRight) {
  writeMessage(1);
  writeFoundList({found(1)});
  // Q leaves the help with "Right!", and ? opens it again, the same as H. ENTER then leaves
  // without a word, and the last Q ends the reader.
  rig.line.type("\rHQ?\rQ");
  readFoundMail(call);

  std::string help = "\r\n\r\n";
  const std::pair<char, std::string> lines[] = {
      {'R', ">ead Msg   : Read the current message. After you've read it,you can reply "},
      {'N', ">ext Msg   : Displays the next message-header (if there is one..)"},
      {'P', ">rev. Msg  : Displays the previous message-header (if there is one..)"},
      {'[', "> Original : Shows the message that this one answers (if there is one..)"},
      {']', "> Reply    : Shows the first reply to this message (if there is one..)"},
      {'+', ">Reply Msg : Give a reply to this message"},
      {'D', ">elete Msg : This option deletes the current message"},
      {'M', ">ark Msg   : Marks the current message as recieved"},
      {'H', ">elp       : This is it.."},
      {'C', ">redits    : Thanks for the structures!"},
      {'Q', ">uit       : Pressing 'Q' will return you to your favorite BBS"},
  };
  // Each text starts with the closing bracket, so the key alone is yellow and the brackets around
  // it are grey.
  for (const auto& [key, text] : lines) help += " <" + kYellow + key + kGrey + text + "\r\n";
  help +=
      "\r\n  Most of the time you can use the <ENTER> key to select an option\r\n"
      "  In this menu pressing the <ENTER> key means : <R>ead the message\r\n"
      "  Also you can use the 'Q' key to quit in almost every menu\r\n\r\n" +
      expectedBar(" Press <ENTER> to continue. . . ");
  std::vector<std::string> s = screens();
  ASSERT_EQ(s.size(), 5u);
  EXPECT_THAT(s[2], ::testing::EndsWith(help + "\r\n\r\n\r\nRight! \r\n"));
  EXPECT_THAT(s[3], ::testing::EndsWith(help));
  // Half a second for "Right!"; leaving with ENTER does not wait.
  EXPECT_EQ(rig.clock.slept, 500u);
}

TEST_F(Reader, CreditsNameTheProgramAndReturnOnEnterOrQ) {
  writeMessage(1);
  writeFoundList({found(1)});
  // Opened twice, and left once with Q and once with ENTER; neither ends the reader.
  rig.line.type("\rCQC\rQ");
  readFoundMail(call);
  std::vector<std::string> s = screens();
  ASSERT_EQ(s.size(), 5u);
  for (int i = 2; i <= 3; ++i) {
    std::string bar = optionBar(" <R>ead " + std::string(18, ' ') +
                                "<+>Reply <D>elete <M>ark <H>elp <C>redits <Q>uit     ");
    // Must hold before the next line, which counts from the found position to cut off everything
    // up to the end of the bar.
    ASSERT_NE(s[i].find(bar), std::string::npos);
    std::string credits = s[i].substr(s[i].find(bar) + bar.size());
    EXPECT_THAT(credits,
                ::testing::StartsWith("\r\n\r\n" + kYellow + "           QuilMail\r\n" + kGrey + "\r\n"));
    // The names are looked for as fragments, so the wording around them may change; the start and
    // the closing bar are fixed.
    EXPECT_THAT(credits, HasSubstr("FidoNet"));
    EXPECT_THAT(credits, HasSubstr("testers"));
    EXPECT_THAT(credits, ::testing::EndsWith("\r\n\r\n" + expectedBar(" Press <ENTER> to continue. . . ")));
  }
  // Unlike the help, the credits show no parting word on Q and so do not wait.
  EXPECT_EQ(rig.clock.slept, 0u);
}

TEST_F(Reader, OtherKeysAreIgnoredOnTheMessageScreen) {
  writeMessage(1);
  writeFoundList({found(1)});
  // X, z, 1 and the blank are keys without a meaning here; the list's CR comes before them.
  rig.line.type("\rXz1 q");
  readFoundMail(call);
  EXPECT_EQ(screens().size(), 3u);  // lower-case q quits; nothing else drew a screen
}

}  // namespace
