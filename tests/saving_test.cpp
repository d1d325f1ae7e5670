// Message entry and saving: the subject and folder rules of a reply, the
// exact bytes of saved replies and SysOp messages and of the message
// answered, the EchoToss log, the activity log lines, a save that fails, and
// the two dialogues of a message to the SysOp with their exact screens.
#include "door/saving.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/log.h"
#include "common/msgfile.h"
#include "door/doorcall.h"
#include "door/editor.h"
#include "door/replykludges.h"
#include "door/settings.h"
#include "platform/faultfilesystem.h"
#include "platform/filesystem.h"
#include "platform/memoryfilesystem.h"
#include "support/editor_rig.h"
#include "support/filerights.h"

using namespace colours;

namespace {

// ---- The rules of a reply ----

struct SubjectCase {
  std::string subject;
  std::string reply;
};

TEST(ReplySubject, ReGoesInFrontUnlessTheUpperCaseFormHoldsRe) {
  const std::string s70(70, 's');
  const std::vector<SubjectCase> cases = {
      {"Coffee", "Re: Coffee"},
      {"Re: Coffee", "Re: Coffee"},
      {"RE:Coffee", "RE:Coffee"},
      {"re: coffee", "re: coffee"},
      {"Final score: 3-1", "Final score: 3-1"},  // "SCORE:" holds "RE:"
      {"Re Coffee", "Re: Re Coffee"},
      {"", "Re: "},
      {s70, "Re: " + s70.substr(0, 67)},  // cut to 71 after the prefix
      {"Fwd: re:", "Fwd: re:"},
  };
  for (const SubjectCase& c : cases) EXPECT_EQ(replySubject(c.subject), c.reply) << c.subject;
}

TEST(ReplyFolder, DriveUpperCasedTrailingBackslashOnlyAtTheRoot) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"C:\\MAIL\\12.MSG", "C:\\MAIL"},
      {"c:\\mail\\net\\12.msg", "C:\\mail\\net"},
      {"C:\\12.MSG", "C:\\"},
      {"C:12.MSG", "C:"},
      {"\\MAIL\\12.MSG", "\\MAIL"},
      {"/srv/board/mail\\12.MSG", "/srv/board/mail"},
      {"12.MSG", ""},
  };
  for (const auto& [path, folder] : cases) EXPECT_EQ(replyFolder(path), folder) << path;
}

// ---- Message files as bytes ----

std::string nulFilled(std::string_view text, size_t width) {
  std::string r(text);
  r.resize(width, '\0');
  return r;
}

std::string le16(uint16_t v) { return {char(v & 0xff), char(v >> 8)}; }

struct Header {
  std::string from, to, subject, date;
  uint16_t timesRead = 0, destNode = 0, origNode = 0, cost = 0, origNet = 0, destNet = 0;
  uint32_t written = 0, arrived = 0;  // date in the high word, time in the low word
  uint16_t replyTo = 0, attribute = 0, nextReply = 0;
};

// The 190 header bytes: four NUL-filled names, then the words
// little-endian, a date stamp as its date word, then its time word.
std::string bytesOf(const Header& h) {
  auto stamp = [](uint32_t v) { return le16(uint16_t(v >> 16)) + le16(uint16_t(v & 0xffff)); };
  return nulFilled(h.from, 36) + nulFilled(h.to, 36) + nulFilled(h.subject, 72) + nulFilled(h.date, 20) +
         le16(h.timesRead) + le16(h.destNode) + le16(h.origNode) + le16(h.cost) + le16(h.origNet) +
         le16(h.destNet) + stamp(h.written) + stamp(h.arrived) + le16(h.replyTo) + le16(h.attribute) +
         le16(h.nextReply);
}

// The message answered: 12 of a folder of 1 to 20, from Mary Jones at
// 500/1 to the caller at 600/2.
Header answeredHeader() {
  Header h;
  h.from = "Mary Jones";
  h.to = "Jan de Vries";
  h.subject = "Coffee";
  h.date = " 1 Mar 26 10:00:00";
  h.timesRead = 3;
  h.destNode = 2;
  h.origNode = 1;
  h.cost = 7;
  h.origNet = 500;
  h.destNet = 600;
  h.written = 0x5C615000;
  h.arrived = 0x5C615001;
  h.replyTo = 4;
  h.attribute = 0x0106;  // local, crash, received
  return h;
}
const std::string kAnsweredText = "Hello Jan,\r\nhow are you?\r\n";

const std::string kClosing = "\r\n \r\n--- QuilMail v3.15\r\n * Origin: Quil Test Board (2:500/2)\r\n";

// Clock readings around a save: a file stamped in either second is right.
struct ClockSpan {
  DateTimeFields before, after;
};

void expectStamped(const std::string& actual, const std::function<std::string(const DateTimeFields&)>& expected,
                   const ClockSpan& span) {
  if (messageDateTime(span.before) != messageDateTime(span.after) && actual == expected(span.after)) return;
  EXPECT_EQ(actual, expected(span.before));
}

class Saving : public ::testing::Test {
 protected:
  void SetUp() override {
    rig.call.settings.sysOpName = "Sam Sysop";
    rig.call.settings.sysOpAreaText = "7";
    rig.call.settings.originLine = "Quil Test Board";
    rig.call.settings.nodeAddress = "2:500/2";
    rig.call.settings.logEnabled = true;
    rig.call.settings.logFileName = "C:\\LOG\\QUIL.LOG";
    rig.call.settings.useEchoToss = true;
    rig.call.settings.echoTossLogName = "C:\\LOG\\ECHOTOSS.LOG";
    rig.dir.makeFolder("LOG");
    rig.dir.makeFolder("SYSOP");
    for (int i = 1; i <= 20; ++i) {
      Header h = answeredHeader();
      h.subject = "message " + std::to_string(i);
      rig.dir.write("MAIL/" + std::to_string(i) + ".MSG", bytesOf(h) + "text" + std::string(1, '\0'));
    }
    answered = answeredHeader();
    rig.dir.write("MAIL/12.MSG", bytesOf(answered) + kAnsweredText + std::string(1, '\0'));
    target.msgPath = "C:\\MAIL\\12.MSG";
    target.areaName = "Netmail";
  }

  // The editor text: lines 1 to n, then the empty open line.
  int16_t textOf(const std::vector<std::string>& lines) {
    for (size_t i = 0; i < lines.size(); ++i) rig.call.editorLines.setLine(int16_t(i + 1), lines[i]);
    return int16_t(lines.size() + 1);
  }

  // Loads the message answered as the reader does and saves the reply.
  ClockSpan reply(int16_t& openLine) {
    // One too big to read is answered all the same.
    (void)readMessage(rig.call.run.disk, target.msgPath, message);
    ClockSpan span{platform::readHostClock(), {}};
    saveMessage(rig.call, rig.call.editorLines, openLine, target, message);
    span.after = platform::readHostClock();
    return span;
  }

  // Saves a SysOp message in editor mode to C:\SYSOP\5.MSG.
  ClockSpan sysOpMessage(int16_t& openLine) {
    rig.call.editorMode = true;
    target = FoundRecord{"C:\\SYSOP\\5.MSG", "SysOp Mail", ""};
    ClockSpan span{platform::readHostClock(), {}};
    saveMessage(rig.call, rig.call.editorLines, openLine, target, message);
    span.after = platform::readHostClock();
    return span;
  }

  std::string logLineAt(std::string_view code, std::string_view text, const DateTimeFields& t) {
    return logLine(code, t, text) + "\r\n";
  }

  EditorRig rig;
  MessageRecord message;
  FoundRecord target;
  Header answered;
};

TEST_F(Saving, ReplyToTwelveIsTwentyOneAndTheyPointToEachOther) {
  int16_t openLine = textOf({"one", "two", "three"});
  const ClockSpan span = reply(openLine);

  // The reply: back to Mary Jones at 500/1, nodes and nets exchanged,
  // reply-to 12, local only, the three lines, the open line and the closing
  // lines, ending with the origin line, CR LF and NUL.
  expectStamped(
      rig.dir.read("MAIL/21.MSG"),
      [&](const DateTimeFields& t) {
        Header h;
        h.from = "Jan de Vries";
        h.to = "Mary Jones";
        h.subject = "Re: Coffee";
        h.date = messageDateTime(t);
        h.timesRead = 1;
        h.destNode = 1;
        h.origNode = 2;
        h.cost = 1;
        h.origNet = 600;
        h.destNet = 500;
        h.written = h.arrived = packDosDateTime(t);
        h.replyTo = 12;
        h.attribute = 0x0100;
        return bytesOf(h) + "one\r\ntwo\r\nthree\r\n" + kClosing + std::string(1, '\0');
      },
      span);
  // The message answered: only its next-reply word changed.
  Header linked = answered;
  linked.nextReply = 21;
  EXPECT_EQ(rig.dir.read("MAIL/12.MSG"), bytesOf(linked) + kAnsweredText + std::string(1, '\0'));
  EXPECT_EQ(rig.dir.read("MAIL/13.MSG").substr(188, 2), le16(0));

  expectStamped(
      rig.dir.read("LOG/QUIL.LOG"),
      [&](const DateTimeFields& t) { return logLineAt("R", "Jan de Vries replied on a message from Mary Jones", t); },
      span);
  EXPECT_FALSE(rig.dir.exists("LOG/ECHOTOSS.LOG"));  // netmail
  EXPECT_EQ(rig.sent(), "\r\n Saving your message in Area: Netmail\r\n");
  EXPECT_EQ(openLine, 4);
  // The record holds the header of the message answered again.
  EXPECT_EQ(message.fromName, "Mary Jones");
  EXPECT_EQ(message.nextReply, 21);
  EXPECT_EQ(message.lineCount, 0);
}

// A reply is dated by the run's clock, as its log line is.
TEST_F(Saving, AReplyIsDatedByTheRunsClock) {
  const DateTimeFields t{2030, 6, 15, 12, 34, 56};
  rig.console.clock.date = t;
  int16_t openLine = textOf({"one"});
  (void)reply(openLine);
  EXPECT_EQ(rig.dir.read("MAIL/21.MSG").substr(144, 20), "15 Jun 30 12:34:56" + std::string(2, '\0'));
  EXPECT_EQ(rig.dir.read("LOG/QUIL.LOG"),
            logLineAt("R", "Jan de Vries replied on a message from Mary Jones", t));
}

// A reply of a reply packet names its addressee and subject, or leaves
// either to the message answered; the "R" line names the author answered.
TEST_F(Saving, APacketsAddresseeAndSubjectTakeThePlaceOfTheAnsweredOnes) {
  struct Case {
    ReplyHeader header;
    std::string to, subject;
  };
  const Case cases[] = {
      {{"", ""}, "Mary Jones", "Re: Coffee"},
      {{"Ann Lee", ""}, "Ann Lee", "Re: Coffee"},
      {{"", "Tea instead"}, "Mary Jones", "Re: Tea instead"},
      {{"Ann Lee", "RE: Tea"}, "Ann Lee", "RE: Tea"},
  };
  int expected = 21;
  for (const Case& c : cases) {
    int16_t openLine = textOf({"one"});
    (void)readMessage(rig.call.run.disk, target.msgPath, message);
    EXPECT_TRUE(saveMessage(rig.call, rig.call.editorLines, openLine, target, message, &c.header));
    const std::string reply = rig.dir.read("MAIL/" + std::to_string(expected) + ".MSG");
    ASSERT_GE(reply.size(), 190u);
    EXPECT_EQ(std::string(reply.c_str() + 36), c.to) << c.header.toName;
    EXPECT_EQ(std::string(reply.c_str() + 72), c.subject) << c.header.subject;
    EXPECT_EQ(reply.substr(184, 2), le16(12));
    EXPECT_EQ(rig.dir.read("MAIL/12.MSG").substr(188, 2), le16(uint16_t(expected)));
    ++expected;
  }
  const std::string log = rig.dir.read("LOG/QUIL.LOG");
  EXPECT_EQ(log.find("replied on a message from Ann Lee"), std::string::npos);
  EXPECT_NE(log.find("replied on a message from Mary Jones"), std::string::npos);
}

TEST_F(Saving, ALineEndInTheNameAnsweredGivesOneLogLine) {
  answered.from = "Evil\r\nO Forged";
  rig.dir.write("MAIL/12.MSG", bytesOf(answered) + kAnsweredText + std::string(1, '\0'));
  int16_t openLine = textOf({"one"});
  const ClockSpan span = reply(openLine);
  expectStamped(
      rig.dir.read("LOG/QUIL.LOG"),
      [&](const DateTimeFields& t) {
        return "R " + logDateTime(t) + " Jan de Vries replied on a message from Evil  O Forged\r\n";
      },
      span);
}

TEST_F(Saving, ReplyAttributeKeepsPrivateAndLocalOnly) {
  const std::vector<std::pair<uint16_t, uint16_t>> cases = {
      {0x0000, 0x0100}, {0x0106, 0x0100}, {0x0001, 0x0101}, {0xFFFF, 0x0101}, {0x8291, 0x0101}};
  for (const auto& [attribute, expected] : cases) {
    answered.attribute = attribute;
    rig.dir.write("MAIL/12.MSG", bytesOf(answered) + kAnsweredText + std::string(1, '\0'));
    std::remove((rig.dir / "MAIL/21.MSG").c_str());
    int16_t openLine = textOf({"x"});
    reply(openLine);
    EXPECT_EQ(rig.dir.read("MAIL/21.MSG").substr(186, 2), le16(expected)) << std::hex << attribute;
  }
}

TEST_F(Saving, SysOpMessageBytesAndTheWLogLine) {
  rig.call.newSubject = "Hello SysOp";
  rig.call.newPrivate = false;
  target.echoTag = "ECHO1";  // a SysOp message never touches the EchoToss log
  int16_t openLine = textOf({"Please add me", "to the echo."});
  const ClockSpan span = sysOpMessage(openLine);
  expectStamped(
      rig.dir.read("SYSOP/5.MSG"),
      [&](const DateTimeFields& t) {
        Header h;
        h.from = "Jan de Vries";
        h.to = "Sam Sysop";
        h.subject = "Hello SysOp";
        h.date = messageDateTime(t);
        h.timesRead = 1;
        h.cost = 1;
        h.written = h.arrived = packDosDateTime(t);
        h.attribute = 0x0100;
        return bytesOf(h) + "Please add me\r\nto the echo.\r\n" + kClosing + std::string(1, '\0');
      },
      span);
  expectStamped(
      rig.dir.read("LOG/QUIL.LOG"),
      [&](const DateTimeFields& t) { return logLineAt("W", "QE: Jan de Vries wrote a message to : Sam Sysop", t); },
      span);
  EXPECT_FALSE(rig.dir.exists("LOG/ECHOTOSS.LOG"));
  EXPECT_EQ(rig.console.clock.slept, 1000u);
  EXPECT_EQ(rig.sent(), "\r\n Saving your message in Area: SysOp Mail\r\n");
}

TEST_F(Saving, SysOpMessageAttributeAndSubjectLimit) {
  rig.call.newSubject = std::string(72, 'k');
  for (bool isPrivate : {false, true}) {
    rig.call.newPrivate = isPrivate;
    std::remove((rig.dir / "SYSOP/5.MSG").c_str());
    int16_t openLine = textOf({"x"});
    sysOpMessage(openLine);
    const std::string file = rig.dir.read("SYSOP/5.MSG");
    EXPECT_EQ(file.substr(186, 2), le16(isPrivate ? 0x0101 : 0x0100));
    EXPECT_EQ(file.substr(72, 72), std::string(71, 'k') + '\0');
  }
}

TEST_F(Saving, ANumberTakenMeanwhileMovesTheMessageToTheNext) {
  rig.call.newSubject = "Hi";
  rig.dir.write("SYSOP/5.MSG", "taken by the tosser");
  int16_t openLine = textOf({"x"});
  sysOpMessage(openLine);
  EXPECT_EQ(rig.dir.read("SYSOP/5.MSG"), "taken by the tosser");
  EXPECT_EQ(rig.dir.read("SYSOP/6.MSG").substr(0, 13), nulFilled("Jan de Vries", 13));
}

struct LongTextCase {
  int16_t openLine;
  int16_t stored;  // editor lines stored, and openLine afterwards
};

TEST_F(Saving, ALongTextGivesItsLastFourLinesToTheClosingLines) {
  rig.call.newSubject = "Long";
  for (const LongTextCase c : {LongTextCase{94, 94}, LongTextCase{95, 91}, LongTextCase{97, 93},
                               LongTextCase{100, 96}}) {
    std::vector<std::string> lines;
    for (int i = 1; i < c.openLine; ++i) lines.push_back("l" + std::to_string(i));
    int16_t openLine = textOf(lines);
    ASSERT_EQ(openLine, c.openLine);
    rig.call.editorLines.setLine(openLine, "");
    std::remove((rig.dir / "SYSOP/5.MSG").c_str());
    sysOpMessage(openLine);
    std::string text;
    for (int i = 1; i <= c.stored; ++i) text += (i < c.openLine ? "l" + std::to_string(i) : std::string()) + "\r\n";
    text.resize(text.size() - 2);
    EXPECT_EQ(rig.dir.read("SYSOP/5.MSG").substr(kMessageHeaderSize), text + kClosing + std::string(1, '\0'))
        << c.openLine;
    EXPECT_EQ(openLine, c.stored);
  }
}

// ---- The EchoToss log ----

struct TossCase {
  const char* name;
  bool exists;
  std::string before;
  std::string after;
};

class EchoTossLog : public ::testing::TestWithParam<TossCase> {};

TEST_P(EchoTossLog, AddsTheTagOnceOnALineOfItsOwn) {
  EditorRig rig;
  if (GetParam().exists) rig.dir.write("ECHOTOSS.LOG", GetParam().before);
  // The log shows the outcome.
  (void)addEchoTossTag(rig.console.run, "C:\\ECHOTOSS.LOG", "QUIL_ECHO", platform::hostClock());
  EXPECT_EQ(rig.dir.read("ECHOTOSS.LOG"), GetParam().after);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EchoTossLog,
    ::testing::Values(TossCase{"MissingLogIsCreated", false, "", "QUIL_ECHO\r\n"},
                      TossCase{"TagPresentLeavesItUnchanged", true, "OTHER\r\nQUIL_ECHO\r\nMORE\r\n",
                               "OTHER\r\nQUIL_ECHO\r\nMORE\r\n"},
                      TossCase{"TagOnALastLineWithoutLineEnd", true, "OTHER\nQUIL_ECHO", "OTHER\nQUIL_ECHO"},
                      TossCase{"OtherTagsGetItAppended", true, "OTHER\r\n", "OTHER\r\nQUIL_ECHO\r\n"},
                      TossCase{"EmptyLogGetsItAsItsOnlyLine", true, "", "QUIL_ECHO\r\n"},
                      TossCase{"LastLineWithoutLineEndGetsOne", true, "OTHER", "OTHER\r\nQUIL_ECHO\r\n"},
                      TossCase{"CaseCounts", true, "quil_echo\r\n", "quil_echo\r\nQUIL_ECHO\r\n"},
                      TossCase{"ALongerLineIsNoMatch", true, "QUIL_ECHO_2\r\n", "QUIL_ECHO_2\r\nQUIL_ECHO\r\n"},
                      // The readers stop at a Ctrl-Z: the tag goes in front of it.
                      TossCase{"ACtrlZAtTheEndStaysBehindTheTag", true, "OTHER\r\n\x1a",
                               "OTHER\r\nQUIL_ECHO\r\n\x1a"},
                      TossCase{"ATagAfterACtrlZIsNotListed", true, "OTHER\x1aQUIL_ECHO\r\n" + std::string(9, 'x'),
                               "OTHER\r\nQUIL_ECHO\r\n\x1a" + std::string(7, 'x')},
                      TossCase{"ACtrlZFirstLeavesNoLineBefore", true, "\x1a", "QUIL_ECHO\r\n\x1a"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Saving, OnlyAReplyInAnEchoAreaWithEchoTossOnTouchesTheLog) {
  struct Case {
    bool useEchoToss;
    std::string tag;
    bool touched;
  };
  for (const Case& c : {Case{true, "QUIL_ECHO", true}, Case{false, "QUIL_ECHO", false}, Case{true, "", false}}) {
    std::remove((rig.dir / "LOG/ECHOTOSS.LOG").c_str());
    rig.call.settings.useEchoToss = c.useEchoToss;
    target.echoTag = c.tag;
    int16_t openLine = textOf({"x"});
    reply(openLine);
    EXPECT_EQ(rig.dir.read("LOG/ECHOTOSS.LOG"), c.touched ? "QUIL_ECHO\r\n" : "") << c.tag << c.useEchoToss;
  }
}

// An EchoToss log that cannot be written (here a folder in its place) does
// not stop the save: the reply is stored and linked with its "R" line, a
// "!" line names the log and the error, and the caller is told in one line.
TEST_F(Saving, AnEchoTossLogThatCannotBeWrittenLeavesTheReplySavedAndLinked) {
  rig.dir.makeFolder("LOG/ECHOTOSS.LOG");
  target.echoTag = "QUIL_ECHO";
  int16_t openLine = textOf({"x"});
  const ClockSpan span = reply(openLine);

  EXPECT_EQ(rig.dir.read("MAIL/21.MSG").substr(184, 2), le16(12));
  EXPECT_EQ(rig.dir.read("MAIL/12.MSG").substr(188, 2), le16(21));
  expectStamped(
      rig.dir.read("LOG/QUIL.LOG"),
      [&](const DateTimeFields& t) {
        return logLineAt("R", "Jan de Vries replied on a message from Mary Jones", t) +
               logLineAt("!", "Can't write C:\\LOG\\ECHOTOSS.LOG, error 5, tag QUIL_ECHO", t);
      },
      span);
  EXPECT_EQ(rig.sent(), "\r\n Saving your message in Area: Netmail\r\n" + kWhite +
                            " Your message was saved, but its area was NOT recorded for export (error 5)." +
                            kNormal + "\r\n");
  EXPECT_EQ(rig.console.clock.slept, 3000u);
}

// A reply into an echo folder that holds no numbered message (the message
// answered was purged by the tosser's maintenance meanwhile) never takes
// number 1, the tosser's high-water mark, while the rule is on; netmail
// areas and the rule off keep the plain next number.
TEST_F(Saving, AReplyIntoAnEmptyEchoFolderIsTwoWhileTheRuleIsOn) {
  struct Case {
    bool rule;
    std::string tag;
    std::string written;
  };
  for (const Case& c : {Case{true, "QUIL_ECHO", "ECHO/2.MSG"}, Case{false, "QUIL_ECHO", "ECHO/1.MSG"},
                        Case{true, "", "ECHO/1.MSG"}}) {
    std::filesystem::remove_all(rig.dir / "ECHO");
    rig.dir.write("ECHO/1.MSG", bytesOf(answered) + kAnsweredText + std::string(1, '\0'));
    rig.call.settings.echoHighWater = c.rule;
    target.msgPath = "C:\\ECHO\\1.MSG";
    target.echoTag = c.tag;
    EXPECT_EQ(readMessage(rig.call.run.disk, target.msgPath, message).code(), 0);
    std::remove((rig.dir / "ECHO/1.MSG").c_str());
    int16_t openLine = textOf({"x"});
    saveMessage(rig.call, rig.call.editorLines, openLine, target, message);
    EXPECT_TRUE(rig.dir.exists(c.written)) << c.rule << c.tag;
    EXPECT_EQ(std::filesystem::directory_iterator(rig.dir / "ECHO")->path().filename(),
              std::filesystem::path(c.written).filename())
        << "the reply is the folder's only file";
  }
  rig.call.settings.echoHighWater = true;
}

// ---- Reply kludges ----

TEST(SecondsSince1970, CountsDaysOfTheGregorianCalendar) {
  const std::vector<std::pair<DateTimeFields, uint32_t>> cases = {
      {{1970, 1, 1, 0, 0, 0}, 0u},
      {{1999, 12, 31, 23, 59, 59}, 946684799u},
      {{2000, 3, 1, 0, 0, 0}, 951868800u},  // after the leap day of a year divisible by 400
      {{2024, 2, 29, 12, 0, 0}, 1709208000u},
      {{2026, 12, 23, 10, 0, 0}, 1798020000u},
      {{2106, 2, 7, 6, 28, 15}, 4294967295u},
      {{2200, 1, 1, 0, 0, 0}, 4294967295u},  // beyond 32 bits: the highest
      {{1960, 1, 1, 0, 0, 0}, 0u},
  };
  for (const auto& [t, seconds] : cases) EXPECT_EQ(secondsSince1970(t), seconds) << t.year;
}

std::string le32(uint32_t v) { return le16(uint16_t(v & 0xffff)) + le16(uint16_t(v >> 16)); }

// A reply saved with REPLY_KLUDGES YES; the board's counter file stands at
// 0xFFFFFF00 unless a case says otherwise.
class ReplyKludges : public Saving {
 protected:
  void SetUp() override {
    Saving::SetUp();
    rig.call.settings.replyKludges = true;
    rig.call.settings.mailPath = "C:\\QUILMAIL";
    rig.dir.write("QUILMAIL/QUILMSID.DAT", le32(0xFFFFFF00));
  }

  // The message answered with text, then the reply "one"; the reply's text.
  std::string replyTo(const std::string& answeredText) {
    rig.dir.write("MAIL/12.MSG", bytesOf(answered) + answeredText + std::string(1, '\0'));
    std::remove((rig.dir / "MAIL/21.MSG").c_str());
    int16_t openLine = textOf({"one"});
    reply(openLine);
    return rig.dir.read("MAIL/21.MSG").substr(kMessageHeaderSize);
  }
};

const std::string kReplyText = "one\r\n" + kClosing + std::string(1, '\0');

TEST_F(ReplyKludges, AReplyCarriesItsMsgIdAndTheReplyToTheMsgIdAnswered) {
  const std::string tossed = "\x01MSGID: 2:280/5 12345678\r\x01PID: x\rHello Jan,\rhow are you?\r";
  EXPECT_EQ(replyTo(tossed), "\x01MSGID: 2:500/2 ffffff01\r\n\x01REPLY: 2:280/5 12345678\r\n" + kReplyText);
  EXPECT_EQ(rig.dir.read("QUILMAIL/QUILMSID.DAT"), le32(0xFFFFFF01));
  // The header is the one of every reply, and the message answered keeps its
  // text and gets its link.
  const std::string reply = rig.dir.read("MAIL/21.MSG");
  EXPECT_EQ(reply.substr(0, 36), nulFilled("Jan de Vries", 36));
  EXPECT_EQ(reply.substr(184, 2), le16(12));
  Header linked = answered;
  linked.nextReply = 21;
  EXPECT_EQ(rig.dir.read("MAIL/12.MSG"), bytesOf(linked) + tossed + std::string(1, '\0'));
  // The next reply takes the next serial.
  EXPECT_EQ(replyTo(tossed).substr(0, 26), "\x01MSGID: 2:500/2 ffffff02\r\n");
}

struct AnsweredCase {
  const char* name;
  std::string text;   // the text of the message answered
  std::string reply;  // the REPLY line of the reply; empty: none
};

class ReplyKludgeOfTheAnswered : public ReplyKludges, public ::testing::WithParamInterface<AnsweredCase> {};

TEST_P(ReplyKludgeOfTheAnswered, CopiesItsMsgIdWhenItHasOneFitForALine) {
  const std::string expected = "\x01MSGID: 2:500/2 ffffff01\r\n" +
                               (GetParam().reply.empty() ? "" : "\x01REPLY: " + GetParam().reply + "\r\n") +
                               kReplyText;
  EXPECT_EQ(replyTo(GetParam().text), expected);
}

const std::string k71(71, 'i');

INSTANTIATE_TEST_SUITE_P(
    Cases, ReplyKludgeOfTheAnswered,
    ::testing::Values(
        AnsweredCase{"NoMsgId", "Hello\r\n", ""},
        AnsweredCase{"LfLineEnds", "\x01PID: x\n\x01MSGID: 2:280/5@fidonet 0badf00d\nHello\n",
                     "2:280/5@fidonet 0badf00d"},
        AnsweredCase{"BlanksAroundTheIdAreLeftOut", "\x01MSGID:   2:280/5 abc   \r", "2:280/5 abc"},
        AnsweredCase{"TheFirstMsgIdCounts", "\x01MSGID: 1:1/1 1\r\x01MSGID: 2:2/2 2\r", "1:1/1 1"},
        AnsweredCase{"AMsgIdInTheTextIsNoKludge", "MSGID: 1:1/1 1\rsee \x01MSGID: 2:2/2 2\r", ""},
        AnsweredCase{"LowerCaseIsNoMsgId", "\x01msgid: 1:1/1 1\r", ""},
        AnsweredCase{"ALongerNameIsNoMsgId", "\x01MSGIDX: 1:1/1 1\r", ""},
        AnsweredCase{"EmptyId", "\x01MSGID:   \r", ""},
        AnsweredCase{"IdOfTheLongestLine", "\x01MSGID: " + k71 + "\r", k71},
        AnsweredCase{"IdTooLongForALine", "\x01MSGID: " + k71 + "i\r", ""},
        AnsweredCase{"IdWithASoftLineEnd",
                     "\x01MSGID: 1:1/1 \x8d"
                     "1\r",
                     ""},
        AnsweredCase{"IdWithAKludgeMark",
                     "\x01MSGID: 1:1/1 \x01"
                     "1\r",
                     ""},
        AnsweredCase{"AfterTheNulIsNoText", std::string("Hi\r\0\x01MSGID: 1:1/1 1\r", 20), ""},
        // Larger than a message file is read: not read for its id either.
        AnsweredCase{"FileTooLargeToRead", "\x01MSGID: 1:1/1 1\r" + std::string(kMaxMessageFileSize, 'x'), ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ReplyKludges, AMissingCounterStartsAtTheSecondsSince1970OfTheSave) {
  std::remove((rig.dir / "QUILMAIL/QUILMSID.DAT").c_str());
  rig.dir.write("MAIL/12.MSG", bytesOf(answered) + "\x01MSGID: 2:280/5 12345678\r" + std::string(1, '\0'));
  int16_t openLine = textOf({"one"});
  const ClockSpan span = reply(openLine);
  expectStamped(
      rig.dir.read("MAIL/21.MSG").substr(kMessageHeaderSize),
      [&](const DateTimeFields& t) {
        char hex[9];
        std::snprintf(hex, sizeof hex, "%08x", unsigned(secondsSince1970(t)));
        return "\x01MSGID: 2:500/2 " + std::string(hex) + "\r\n\x01REPLY: 2:280/5 12345678\r\n" + kReplyText;
      },
      span);
  expectStamped(
      rig.dir.read("QUILMAIL/QUILMSID.DAT"),
      [&](const DateTimeFields& t) { return le32(secondsSince1970(t)); }, span);
}

TEST_F(ReplyKludges, WithoutAnAddressOrACounterTheReplyHasNoMsgIdButIsSaved) {
  const std::string tossed = "\x01MSGID: 2:280/5 12345678\r";
  rig.call.settings.nodeAddress.clear();
  std::string closing = kReplyText;
  closing.replace(closing.find("(2:500/2)"), 9, "()");
  EXPECT_EQ(replyTo(tossed), "\x01REPLY: 2:280/5 12345678\r\n" + closing);
  EXPECT_EQ(rig.dir.read("QUILMAIL/QUILMSID.DAT"), le32(0xFFFFFF00));  // no serial taken

  rig.call.settings.nodeAddress = "2:500/2";
  std::remove((rig.dir / "QUILMAIL/QUILMSID.DAT").c_str());
  rig.dir.makeFolder("QUILMAIL/QUILMSID.DAT");  // a folder in the way: no counter
  rig.sent();
  EXPECT_EQ(replyTo(tossed), "\x01REPLY: 2:280/5 12345678\r\n" + kReplyText);
  EXPECT_EQ(rig.sent(), "\r\n Saving your message in Area: Netmail\r\n");  // no failure told
  EXPECT_EQ(rig.console.console.status(), 0);
}

TEST_F(ReplyKludges, ASysOpMessageGetsNone) {
  rig.call.newSubject = "Hello SysOp";
  int16_t openLine = textOf({"one"});
  sysOpMessage(openLine);
  EXPECT_EQ(rig.dir.read("SYSOP/5.MSG").substr(kMessageHeaderSize), kReplyText);
  EXPECT_EQ(rig.dir.read("QUILMAIL/QUILMSID.DAT"), le32(0xFFFFFF00));
}

// Letters of code page 437 in the text or the subject name the character
// set after the MSGID and REPLY lines; plain ASCII needs no such line.
TEST_F(ReplyKludges, ATextWithLettersOfCodePage437NamesItsCharacterSet) {
  const std::string tossed = "\x01MSGID: 2:280/5 12345678\r";
  rig.dir.write("MAIL/12.MSG", bytesOf(answered) + tossed + std::string(1, '\0'));
  int16_t openLine = textOf({"Gr\x81\xE1" "e"});
  reply(openLine);
  EXPECT_EQ(rig.dir.read("MAIL/21.MSG").substr(kMessageHeaderSize),
            "\x01MSGID: 2:500/2 ffffff01\r\n\x01REPLY: 2:280/5 12345678\r\n\x01" "CHRS: CP437 2\r\n"
            "Gr\x81\xE1" "e\r\n" +
                kClosing + std::string(1, '\0'));
}

TEST_F(ReplyKludges, ASysOpMessageWithAnAccentedSubjectNamesItsCharacterSetOnly) {
  rig.call.newSubject = "Caf\x82";
  int16_t openLine = textOf({"one"});
  sysOpMessage(openLine);
  EXPECT_EQ(rig.dir.read("SYSOP/5.MSG").substr(kMessageHeaderSize), "\x01" "CHRS: CP437 2\r\n" + kReplyText);
}

TEST_F(Saving, WithoutReplyKludgesLettersOfCodePage437AreSavedWithoutCharacterSet) {
  int16_t openLine = textOf({"Espa\xA4" "a"});
  reply(openLine);
  EXPECT_EQ(rig.dir.read("MAIL/21.MSG").substr(kMessageHeaderSize),
            "Espa\xA4" "a\r\n" + kClosing + std::string(1, '\0'));
}

TEST_F(Saving, WithoutReplyKludgesAReplyToAMessageWithAMsgIdHasNone) {
  rig.dir.write("MAIL/12.MSG", bytesOf(answered) + "\x01MSGID: 2:280/5 12345678\r" + std::string(1, '\0'));
  int16_t openLine = textOf({"one"});
  reply(openLine);
  EXPECT_EQ(rig.dir.read("MAIL/21.MSG").substr(kMessageHeaderSize),
            "one\r\n" + kClosing + std::string(1, '\0'));
}

// ---- A save that fails ----

// The reply cannot be written into a read-only folder: the caller is told,
// 12.MSG keeps its header, and neither log is touched. The child drops
// root's file override, since the folder's mode does not stop root.
TEST_F(Saving, AReplyThatCannotBeWrittenIsToldAndChangesNothingElse) {
  target.echoTag = "QUIL_ECHO";
  const std::string echoLog = "OTHER\r\n";
  rig.dir.write("LOG/ECHOTOSS.LOG", echoLog);
  ::chmod(rig.dir.path().c_str(), 0755);
  ::chmod((rig.dir / "LOG").c_str(), 0777);
  ::chmod((rig.dir / "LOG/ECHOTOSS.LOG").c_str(), 0666);
  ::chmod((rig.dir / "MAIL/12.MSG").c_str(), 0666);
  ::chmod((rig.dir / "MAIL").c_str(), 0555);
  int16_t openLine = textOf({"one", "two", "three"});
  EXPECT_EXIT(
      {
        dropFileOverride();
        reply(openLine);
        std::fputs(rig.sent().c_str(), stderr);
        std::_Exit(message.fromName == "Mary Jones" && message.nextReply == 0 ? 0 : 98);
      },
      ::testing::ExitedWithCode(0),
      "^\r\n Saving your message in Area: Netmail\r\n\x1b\\[0;40;1;37m Your message was NOT saved \\(error 5\\)\\."
      "\x1b\\[0;40;37m\r\n$");
  ::chmod((rig.dir / "MAIL").c_str(), 0755);
  EXPECT_FALSE(rig.dir.exists("MAIL/21.MSG"));
  EXPECT_EQ(rig.dir.read("MAIL/12.MSG"), bytesOf(answered) + kAnsweredText + std::string(1, '\0'));
  EXPECT_EQ(rig.dir.read("LOG/ECHOTOSS.LOG"), echoLog);
  EXPECT_FALSE(rig.dir.exists("LOG/QUIL.LOG"));
}

// The disks that refuse a save: full from the first write on, or with room
// for 1,024 bytes only, as a file-size limit gives it (the first write is
// cut there and the next refused).
struct FullDiskCase {
  const char* name;
  int shortWrite;  // the write cut at 1,024 bytes; 0: none
  int fullFrom;    // the first write refused
};
const FullDiskCase kFullDisks[] = {{"full", 0, 1}, {"room for 1024 bytes", 1, 2}};

void makeFull(platform::FaultFileSystem& disk, const FullDiskCase& c) {
  if (c.shortWrite) disk.shortWrite(c.shortWrite, 1024);
  disk.fullDiskFrom(c.fullFrom);
}

// Twenty editor lines of 60 letters: 1,220 bytes of text.
std::vector<std::string> twentyLines(char letter) {
  return std::vector<std::string>(20, std::string(60, letter));
}

// A reply on a full disk: it is not saved and no temporary file is left,
// 12.MSG keeps its header, and neither log is touched.
TEST_F(Saving, AReplyOnAFullDiskIsToldAndLeavesNoFileBehind) {
  target.echoTag = "QUIL_ECHO";
  for (const FullDiskCase& c : kFullDisks) {
    platform::PosixFileSystem host;
    platform::FaultFileSystem disk(host);
    int16_t openLine = textOf(twentyLines('z'));
    ASSERT_EQ(readMessage(rig.call.run.disk, target.msgPath, message).code(), 0);
    rig.call.run.disk.useFileSystem(disk);
    makeFull(disk, c);
    saveMessage(rig.call, rig.call.editorLines, openLine, target, message);
    rig.call.run.disk.useFileSystem(platform::hostFileSystem());
    EXPECT_GT(disk.count(platform::FaultFileSystem::Kind::kWrite), c.shortWrite) << c.name;
    EXPECT_EQ(
        rig.sent(),
        "\r\n Saving your message in Area: Netmail\r\n\x1b[0;40;1;37m Your message was NOT saved (error 101)."
        "\x1b[0;40;37m\r\n")
        << c.name;
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(rig.dir / "MAIL"))
      names.push_back(e.path().filename());
    EXPECT_EQ(names.size(), 20u) << c.name;
    EXPECT_FALSE(rig.dir.exists("MAIL/21.MSG")) << c.name;
    EXPECT_EQ(rig.dir.read("MAIL/12.MSG"), bytesOf(answered) + kAnsweredText + std::string(1, '\0'))
        << c.name;
    EXPECT_FALSE(rig.dir.exists("LOG/ECHOTOSS.LOG")) << c.name;
    EXPECT_FALSE(rig.dir.exists("LOG/QUIL.LOG")) << c.name;
  }
}

// A SysOp message on a full disk: the caller is told, and the SysOp area
// holds no message and no temporary file, the log no "W" line.
TEST_F(Saving, ASysOpMessageOnAFullDiskIsToldAndLeavesNoFileBehind) {
  rig.call.newSubject = "Hello";
  rig.call.newPrivate = false;
  for (const FullDiskCase& c : kFullDisks) {
    platform::PosixFileSystem host;
    platform::FaultFileSystem disk(host);
    int16_t openLine = textOf(twentyLines('y'));
    rig.call.run.disk.useFileSystem(disk);
    makeFull(disk, c);
    sysOpMessage(openLine);
    rig.call.run.disk.useFileSystem(platform::hostFileSystem());
    EXPECT_GT(disk.count(platform::FaultFileSystem::Kind::kWrite), c.shortWrite) << c.name;
    EXPECT_EQ(rig.sent(), "\r\n Saving your message in Area: SysOp Mail\r\n" + kWhite +
                              " Your message was NOT saved (error 101)." + kNormal + "\r\n")
        << c.name;
    EXPECT_TRUE(std::filesystem::is_empty(rig.dir / "SYSOP")) << c.name;
    EXPECT_FALSE(rig.dir.exists("LOG/QUIL.LOG")) << c.name;
    EXPECT_FALSE(rig.dir.exists("LOG/ECHOTOSS.LOG")) << c.name;
  }
}

// The files of the test's folder, written into fs under the same host
// paths, so that drive C names them there too.
void copyInto(platform::MemoryFileSystem& fs, const TempDir& dir) {
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path())) {
    if (e.is_directory()) {
      fs.writeFolder(e.path().string());
    } else {
      fs.writeFile(e.path().string(), dir.read(e.path().lexically_relative(dir.path()).string()));
    }
  }
}

// A power cut after each file operation of a reply saved into an echo area:
// the reply, when there, is whole, and 12.MSG points to 21 only when 21.MSG
// is there; both logs hold whole lines only.
TEST_F(Saving, APowerCutAfterAnyOperationOfASaveLeavesNoLinkToAMissingReply) {
  target.echoTag = "QUIL_ECHO";
  const std::string mail = rig.dir / "MAIL";
  auto save = [&](platform::FaultFileSystem& disk) {
    int16_t openLine = textOf({"one", "two", "three"});
    rig.call.run.disk.useFileSystem(disk);
    // A cut may come first: the save goes on as the door's would.
    (void)readMessage(rig.call.run.disk, target.msgPath, message);
    saveMessage(rig.call, rig.call.editorLines, openLine, target, message);
    rig.call.run.disk.useFileSystem(platform::hostFileSystem());
  };
  platform::MemoryFileSystem whole;
  copyInto(whole, rig.dir);
  platform::FaultFileSystem counting(whole);
  save(counting);
  const std::string reply = whole.readFile(mail + "/21.MSG");
  ASSERT_GT(reply.size(), 190u);
  const int operations = counting.operations();
  int withReply = 0;
  for (int n = 1; n <= operations; ++n) {
    platform::MemoryFileSystem disk;
    copyInto(disk, rig.dir);
    platform::FaultFileSystem cut(disk);
    cut.powerCutAfter(n);
    save(cut);
    disk.powerCut();
    const std::string where = "cut after operation " + std::to_string(n);
    const std::string written = disk.readFile(mail + "/21.MSG");
    const std::string answeredNow = disk.readFile(mail + "/12.MSG");
    ASSERT_EQ(answeredNow.size(), bytesOf(answered).size() + kAnsweredText.size() + 1) << where;
    if (answeredNow.substr(188, 2) == le16(21)) {
      EXPECT_FALSE(written.empty()) << where;
    }
    if (disk.exists(mail + "/21.MSG")) {
      ++withReply;
      EXPECT_EQ(written.size(), reply.size()) << where;
      EXPECT_EQ(written.back(), '\0') << where;
    }
    for (const char* log : {"/LOG/QUIL.LOG", "/LOG/ECHOTOSS.LOG"}) {
      const std::string text = disk.readFile(rig.dir.path() + log);
      EXPECT_TRUE(text.empty() || text.substr(text.size() - 2) == "\r\n") << where << " " << log;
    }
  }
  EXPECT_GT(withReply, 0);
  EXPECT_LT(withReply, operations);
}

// An EchoToss log on a disk with room for 10 bytes beyond its 1,000: the tag
// is cut short and taken back, and the caller is told in one line; the
// reply is saved and linked with its "R" line, and a "!" line names the log.
// Which write appends the tag is found by trying each write of the save.
TEST_F(Saving, AnEchoTossLogOnAFullDiskKeepsItsWholeLinesAndTheReplyLinked) {
  std::string tags;
  for (int n = 0; n < 100; ++n)
    tags += "AREA_" + std::string(3 - std::to_string(n).size(), '0') + std::to_string(n) + "\r\n";
  ASSERT_EQ(tags.size(), 1000u);
  rig.dir.write("LOG/ECHOTOSS.LOG", tags);
  target.echoTag = "QUIL_ECHO";
  const std::string root = rig.dir.path();
  const std::string notRecorded =
      "\r\n Saving your message in Area: Netmail\r\n" + kWhite +
      " Your message was saved, but its area was NOT recorded for export (error 101)." + kNormal + "\r\n";
  int told = 0;
  for (int n = 1; told == 0; ++n) {
    platform::MemoryFileSystem memory;
    copyInto(memory, rig.dir);
    platform::FaultFileSystem disk(memory);
    disk.shortWrite(n, 10);
    disk.failNth(platform::FaultFileSystem::Kind::kWrite, n + 1, EFBIG);  // a file-size limit's answer
    int16_t openLine = textOf({"Short."});
    rig.call.run.disk.useFileSystem(disk);
    ASSERT_EQ(readMessage(rig.call.run.disk, target.msgPath, message).code(), 0);
    ClockSpan span{platform::readHostClock(), {}};
    saveMessage(rig.call, rig.call.editorLines, openLine, target, message);
    span.after = platform::readHostClock();
    rig.call.run.disk.useFileSystem(platform::hostFileSystem());
    ASSERT_LE(n, disk.count(platform::FaultFileSystem::Kind::kWrite))
        << "no write of the save told the tag lost";
    if (rig.sent() != notRecorded) continue;
    ++told;
    EXPECT_EQ(memory.readFile(root + "/LOG/ECHOTOSS.LOG"), tags);
    const std::string reply = memory.readFile(root + "/MAIL/21.MSG");
    ASSERT_GT(reply.size(), 190u);
    EXPECT_EQ(reply.substr(184, 2), le16(12));
    EXPECT_EQ(reply.substr(reply.size() - kClosing.size() - 1), kClosing + std::string(1, '\0'));
    EXPECT_EQ(memory.readFile(root + "/MAIL/12.MSG").substr(188, 2), le16(21));
    for (const char* folder : {"/MAIL", "/LOG"}) {
      std::vector<platform::FolderEntry> entries;
      ASSERT_EQ(memory.list((root + folder).c_str(), &entries), 0);
      for (const platform::FolderEntry& e : entries)
        EXPECT_EQ(e.name.find(".quil-"), std::string::npos) << e.name;
    }
    expectStamped(
        memory.readFile(root + "/LOG/QUIL.LOG"),
        [&](const DateTimeFields& t) {
          return logLineAt("R", "Jan de Vries replied on a message from Mary Jones", t) +
                 logLineAt("!", "Can't write C:\\LOG\\ECHOTOSS.LOG, error 101, tag QUIL_ECHO", t);
        },
        span);
  }
}

// ---- The dialogues of a SysOp message ----

struct SysOpQuestionCase {
  std::string keys;
  bool declined;
};

TEST(AskSysOpMessage, OnlyNDeclines) {
  for (const SysOpQuestionCase& c : {SysOpQuestionCase{"\r", false}, SysOpQuestionCase{"y", false},
                                     SysOpQuestionCase{"Y", false}, SysOpQuestionCase{"n", true},
                                     SysOpQuestionCase{"x\x1b[A5N", true}}) {
    EditorRig rig;
    rig.call.settings.sysOpName = "Sam Sysop";
    rig.type(c.keys);
    EXPECT_EQ(askSysOpMessage(rig.call), c.declined) << c.keys;
    EXPECT_EQ(rig.sent(), "\r\n" + kYellow + "Do you want to leave a message to the SysOp (Sam Sysop) (Y/n) ? " +
                              kNormal + kNormal + "\r\n");
  }
}

std::string padded(std::string_view text, char fill = ' ') {
  std::string r(text);
  r.resize(79, fill);
  return r;
}

const std::string kTitleBar = kInverse + padded("QuilMail v3.15") + kNormal + "\r\n";
const std::string kFirstScreen = kClear + kTitleBar + "\r\n" + kWhite +
                                 "This will be a new message in MessagArea : 7.\r\n" + kCyan +
                                 "MessageArea Name : SysOp Mail.\r\n" + kCyan + "Message Number   : 5.\r\n\r\n" +
                                 kYellow + "By : Jan de Vries.\r\n" + kYellow + "To : Sam Sysop.\r\n\r\n";
const std::string kSubject = kCyan + "Enter subject of message : " + kYellow;
const std::string kAbort = "\r\n" + kYellow + "Do you want to abort this message (y/N) ? " + kNormal;
const std::string kPrivate = "\r\n" + kYellow + "Is this a private message (Y/n) ? " + kNormal;
const std::string kOk = kYellow + "Is this ok (Y/n) ? ";

std::string headerScreen(std::string_view subject, bool isPrivate) {
  return kClear + kTitleBar + "\r\n\r\n" + kWhite + padded("\xC4Message Header Info", '\xC4') + kNormal + "\r\n" +
         " By : Jan de Vries\r\n To : Sam Sysop\r\n Re : " + std::string(subject) + "\r\n" +
         (isPrivate ? " St : Private\r\n" : "") + kWhite +
         padded("\xC4Msg Area: 7 (SysOp Mail), Msg Nr: 5", '\xC4') + kNormal + "\r\n\r\n\r\n";
}

struct HeaderCase {
  const char* name;
  std::string keys;
  bool aborted;
  std::string subject;
  bool isPrivate;
  std::string screen;
};

class EnterMessageHeader : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(EnterMessageHeader, AsksUntilTheHeaderIsOkOrAborted) {
  EditorRig rig;
  rig.call.editorMode = true;
  rig.call.settings.sysOpName = "Sam Sysop";
  rig.call.settings.sysOpAreaText = "7";
  rig.call.newSubject = "old";
  rig.type(GetParam().keys);
  EXPECT_EQ(enterMessageHeader(rig.call, FoundRecord{"C:\\SYSOP\\5.MSG", "SysOp Mail", ""}),
            GetParam().aborted);
  EXPECT_EQ(rig.sent(), GetParam().screen);
  if (!GetParam().aborted) {
    EXPECT_EQ(rig.call.newSubject, GetParam().subject);
    EXPECT_EQ(rig.call.newPrivate, GetParam().isPrivate);
  }
}

const std::string kAborted = "\r\n\r\n" + kWhite + "Message aborted." + kNormal + "\r\n\r\n\r\n" + kInverse +
                             padded(" Press <ENTER> to continue. . .") + kNormal + "\r" + kNormal + "\r\n";

INSTANTIATE_TEST_SUITE_P(
    Dialogue, EnterMessageHeader,
    ::testing::Values(
        HeaderCase{"EnterMeansPrivate", "Hello\r\r\r", false, "Hello", true,
                   kFirstScreen + kSubject + "Hello\r\n" + kPrivate + headerScreen("Hello", true) + kOk},
        HeaderCase{"NIsNotPrivate", "Hello\rxn\x1b[Ay", false, "Hello", false,
                   kFirstScreen + kSubject + "Hello\r\n" + kPrivate + headerScreen("Hello", false) + kOk},
        HeaderCase{"EmptySubjectThenNAsksAgain", "\rn\r\rHi\rn\r", false, "Hi", false,
                   kFirstScreen + kSubject + "\r\n" + kAbort + "\r\n\r\n" + kSubject + "\r\n" + kAbort + "\r\n\r\n" +
                       kSubject + "Hi\r\n" + kPrivate + headerScreen("Hi", false) + kOk},
        HeaderCase{"EmptySubjectThenYAborts", "\ry ", true, "", false,
                   kFirstScreen + kSubject + "\r\n" + kAbort + kAborted},
        HeaderCase{"NAtIsThisOkAsksEverythingAgain", "First\rnnSecond\r\r\r", false, "Second", true,
                   kFirstScreen + kSubject + "First\r\n" + kPrivate + headerScreen("First", false) + kOk +
                       kFirstScreen + kSubject + "Second\r\n" + kPrivate + headerScreen("Second", true) + kOk}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EnterMessageHeaderLimits, ASubjectKeepsSeventyTwoCharacters) {
  EditorRig rig;
  rig.call.editorMode = true;
  rig.type(std::string(80, 'z') + "\r\r\r");
  EXPECT_FALSE(enterMessageHeader(rig.call, FoundRecord{"C:\\SYSOP\\5.MSG", "SysOp Mail", ""}));
  EXPECT_EQ(rig.call.newSubject, std::string(72, 'z'));
}

}  // namespace

// ---- The charset of the saved message ----

// The name, subject or text field of a saved file, up to its first NUL.
std::string fieldOf(const std::string& file, size_t at, size_t width) {
  std::string f = file.substr(at, width);
  return f.substr(0, f.find('\0'));
}

// REPLY_CHARSET UTF8: the names, subject and text of a SysOp message in
// UTF-8, letters that code page 437 lacks kept, and the kludge that says so,
// with REPLY_KLUDGES or without.
TEST_F(Saving, ASysOpMessageInUtf8KeepsEveryLetterAndNamesItsCharset) {
  rig.call.settings.replyUtf8 = true;
  rig.call.callerName = "J\x81rgen M\x81ller";
  rig.call.newSubject = "Caf\x82 " + doorText("\xe2\x82\xac", kUtf8Charset);
  int16_t openLine = textOf({doorText("\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82 \xe2\x94\x80", kUtf8Charset)});
  sysOpMessage(openLine);
  const std::string file = rig.dir.read("SYSOP/5.MSG");
  EXPECT_EQ(fieldOf(file, 0, 36), "J\xc3\xbcrgen M\xc3\xbcller");
  EXPECT_EQ(fieldOf(file, 36, 36), "Sam Sysop");
  EXPECT_EQ(fieldOf(file, 72, 72), "Caf\xc3\xa9 \xe2\x82\xac");
  EXPECT_EQ(file.substr(kMessageHeaderSize),
            "\x01" "CHRS: UTF-8 4\r\n\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82 \xe2\x94\x80\r\n" + kClosing +
                std::string(1, '\0'));
  // The log stays code page 437.
  EXPECT_NE(rig.dir.read("LOG/QUIL.LOG").find("QE: J\x81rgen M\x81ller wrote"), std::string::npos);
}

// A reply goes to the author of the message answered, whose name and
// subject are in that message's charset: into UTF-8 exactly, into code page
// 437 as far as it has the letters; a field stays within its width without
// a broken character.
struct AnsweredCharsetCase {
  const char* name;
  bool replyUtf8;
  const char* kludge;  // the charset of the message answered
  std::string from, subject;
  std::string to, reSubject;  // as the reply stores them
};

class ReplyCharset : public Saving, public ::testing::WithParamInterface<AnsweredCharsetCase> {};

TEST_P(ReplyCharset, TheAnsweredNamesComeInTheRepliesCharset) {
  const AnsweredCharsetCase& c = GetParam();
  rig.call.settings.replyUtf8 = c.replyUtf8;
  rig.call.answeredCharset = charsetNamed(c.kludge);
  Header h = answeredHeader();
  h.from = c.from;
  h.subject = c.subject;
  rig.dir.write("MAIL/12.MSG", bytesOf(h) + kAnsweredText + std::string(1, '\0'));
  int16_t openLine = textOf({"ok"});
  reply(openLine);
  const std::string file = rig.dir.read("MAIL/21.MSG");
  EXPECT_EQ(fieldOf(file, 36, 36), c.to);
  EXPECT_EQ(fieldOf(file, 72, 72), c.reSubject);
  EXPECT_EQ(file.substr(kMessageHeaderSize, 2), c.replyUtf8 ? "\x01" "C" : "ok");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReplyCharset,
    ::testing::Values(
        AnsweredCharsetCase{"Latin1IntoUtf8", true, "LATIN-1 2", "Jos\xe9", "\xc7" "a va", "Jos\xc3\xa9",
                            "Re: \xc3\x87" "a va"},
        AnsweredCharsetCase{"Utf8IntoCp437", false, "UTF-8 4", "\xd0\x98\xd0\xb2\xd0\xb0\xd0\xbd",
                            "Gr\xc3\xbc\xc3\x9f" "e", "Ivan", "Re: Gr\x81\xe1" "e"},
        AnsweredCharsetCase{"Cp866IntoUtf8", true, "CP866 2", "\x88\xa2\xa0\xad", "\x8f\xe0\xa8\xa2\xa5\xe2",
                            "\xd0\x98\xd0\xb2\xd0\xb0\xd0\xbd",
                            "Re: \xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82"},
        // 35 Cyrillic letters are 70 bytes of UTF-8: the name keeps 17 whole
        // letters (34 bytes), the subject 33 after "Re: " (70 bytes).
        AnsweredCharsetCase{"CutWithoutABrokenLetter", true, "CP866 2", std::string(35, '\x80'),
                            std::string(71, '\x80'), [] {
                              std::string s;
                              for (int i = 0; i < 17; ++i) s += "\xd0\x90";
                              return s;
                            }(),
                            [] {
                              std::string s = "Re: ";
                              for (int i = 0; i < 33; ++i) s += "\xd0\x90";
                              return s;
                            }()}),
    [](const auto& info) { return std::string(info.param.name); });
