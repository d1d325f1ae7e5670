// The caller console against a fake line, a fake clock and a scripted local
// keyboard: what the caller and the sysop see, and the exit codes.
#include "door/console.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/msgfile.h"
#include "common/screen.h"
#include "platform/dosfile.h"
#include "support/fake_console.h"
#include "support/runend.h"

namespace {

// The sequence for bright yellow on black, the same string the ColourCode table expects for the
// pair 14, 0. The pending notices are shown in this colour.
const std::string kYellow = "\x1b[0;40;1;33m";
// What a caller sees when the wait for input runs out. The tests compare the whole output with it,
// so nothing else may be sent before or after it.
const std::string kTimeOut = "\r\n\r\n\a Time Out! \a\r";

// ---- Opening the console ----

TEST(InitConsole, WithCarrierTheConsoleIsRemote) {
  ConsoleRig rig;
  rig.open();
  EXPECT_FALSE(rig.console.state.localConsole);
  EXPECT_FALSE(rig.console.localOnly);
  EXPECT_EQ(rig.line.dtr, std::vector<bool>{true});  // raised at open
  EXPECT_EQ(rig.line.purges, 1);
  EXPECT_TRUE(rig.line.flowControl);
  EXPECT_EQ(rig.console.state.timeoutSeconds, 180);
  EXPECT_EQ(rig.console.status(), 0);
  rig.console.write("Hello");
  EXPECT_EQ(rig.line.sent, "Hello");
  EXPECT_EQ(rig.line.mirrored, "Hello");  // the sysop's copy
}

TEST(InitConsole, LocalUserCheckWithAKeyGoesOnLocally) {
  ConsoleRig rig;
  rig.line.carrierPresent = false;
  // The key comes at 2500 ms, inside the three seconds of the check. The clock standing at 2500
  // afterwards shows that the key itself ends the wait, not the end of the three seconds.
  rig.local.type("x", 2500);
  rig.open();
  EXPECT_EQ(rig.local.shown, "<clear>QuilMail Local User Check, press a key to verify...\a\r\n");
  EXPECT_EQ(rig.line.sent, "");
  EXPECT_EQ(rig.line.dtr, (std::vector<bool>{true, false}));  // lowered after the check
  EXPECT_TRUE(rig.console.state.localConsole);
  EXPECT_TRUE(rig.console.localOnly);
  EXPECT_EQ(rig.clock.now, 2500u);
  rig.console.write("local text");
  EXPECT_EQ(rig.line.sent, "");
  EXPECT_THAT(rig.local.shown, ::testing::EndsWith("local text"));
}

TEST(InitConsole, LocalUserCheckWithoutAKeyTimesOutAfterThreeSeconds) {
  ConsoleRig rig;
  rig.line.carrierPresent = false;
  // An exhausted local script counts as a lost carrier on a local console, so the keyboard is held
  // open here. That lets the check run into its time-out and end with 193.
  rig.local.keyboardStaysOpen = true;
  EXPECT_EQ(stopCodeOf([&] { rig.open(); }), 193);
  EXPECT_EQ(rig.local.shown, "<clear>QuilMail Local User Check, press a key to verify...\a\r\n" + kTimeOut);
  EXPECT_EQ(rig.line.sent, "");
  EXPECT_EQ(rig.clock.now, 3000u);
}

TEST(InitConsole, LocalSearchOpensNoLine) {
  ConsoleRig rig;
  // The second argument asks for a local session: the line opener is never called, and the user
  // check with its prompt is skipped.
  rig.console.open(0, true);
  EXPECT_EQ(rig.opens, 0);
  EXPECT_TRUE(rig.console.state.localConsole);
  EXPECT_TRUE(rig.console.localOnly);
  EXPECT_EQ(rig.local.shown, "");  // no local user check
}

TEST(InitConsole, NoDriverEndsWithTheTwoLinesTheNoteAndExitCodeSix) {
  ConsoleRig rig;
  rig.lineOpens = false;
  // The devices' note on why the line did not open goes to standard error.
  testing::internal::CaptureStderr();
  // The capture has to surround the call, since the note is written while the open fails.
  // stopCodeOf turns the end of the program into a value, so the test can go on and look at both
  // outputs.
  EXPECT_EQ(stopCodeOf([&] { rig.open(); }), 6);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "quilmail: the fake line does not open\n");
  EXPECT_EQ(rig.local.shown,
            "Error initialising the fossil.\r\nCheck the comport in the CFG (0=COM1, 1=COM2 etc.\a\r\n");
}

// ---- Keys ----

TEST(GetKey, ALineWithoutParityGivesCodePage437Letters) {
  ConsoleRig rig;
  rig.open();
  // The literal ends in "y" because a hex escape runs on over every hex digit after it, and "y" is
  // not one. The last key also shows that reading goes on normally after the high bytes.
  rig.line.type("\xE1\xC4\x80y");
  EXPECT_EQ(rig.console.getKey(), '\xE1');
  EXPECT_EQ(rig.console.getKey(), '\xC4');
  EXPECT_EQ(rig.console.getKey(), '\x80');
  EXPECT_EQ(rig.console.getKey(), 'y');
  EXPECT_EQ(rig.line.sent, "");  // keys are not echoed
}

TEST(GetKey, ASerialLineClearsBitSeven) {
  ConsoleRig rig;
  rig.line.serial = true;
  rig.open();
  // With bit 7 cleared, 0xE1 becomes 0x61 ("a"), 0xC4 becomes 0x44 ("D") and 0x80 becomes 0. That
  // NUL is still handed out as a key; getKey itself does not skip it.
  rig.line.type("\xE1\xC4\x80y");
  EXPECT_EQ(rig.console.getKey(), 'a');
  EXPECT_EQ(rig.console.getKey(), 'D');
  EXPECT_EQ(rig.console.getKey(), '\0');
  EXPECT_EQ(rig.console.getKey(), 'y');
}

TEST(GetKey, LocalKeysKeepBitSevenOnASerialLine) {
  ConsoleRig rig;
  rig.line.serial = true;
  rig.open();
  // Clearing bit 7 belongs to bytes from the line. A key of the local keyboard never travelled
  // over it, so 0x81 must arrive whole even though the line is serial.
  rig.local.type("\x81");
  EXPECT_EQ(rig.console.getKey(), '\x81');
}

TEST(GetKey, LocalKeysCountWhileRemote) {
  ConsoleRig rig;
  rig.open();
  // Both sources are watched during one wait, and the keys come out in order of arrival: the local
  // one at 10 ms, then the caller's at 20 ms.
  rig.local.type("L", 10);
  rig.line.type("R", 20);
  EXPECT_EQ(rig.console.getKey(), 'L');
  EXPECT_EQ(rig.console.getKey(), 'R');
}

TEST(GetKey, ExtendedLocalKeyIsNoKey) {
  ConsoleRig rig;
  rig.console.open(0, true);
  rig.local.extendedKey(0x48);  // up-arrow: 0 and scan code 0x48 ("H")
  // If only the leading 0 were swallowed, the scan code would come out as "H" before this "q".
  rig.local.type("q");
  EXPECT_EQ(rig.console.getKey(), 'q');
}

// A caller's extended keys, each followed by "k": getKey gives only the k's
// and the lone Escapes.
struct RemoteKeyCase {
  // Becomes the suffix of the test's name, so it must be unique in its table and hold only
  // letters, digits and underscores.
  const char* name;
  std::string typed;
  std::string keys;  // what getKey gives, in order
};

class RemoteKeys : public ::testing::TestWithParam<RemoteKeyCase> {};

TEST_P(RemoteKeys, ReadWholeAndIgnored) {
  ConsoleRig rig;
  rig.open();
  rig.line.type(GetParam().typed);
  // The one-second gap lets a lone Escape at the end of a case be settled as a key first. Without
  // this end mark the loop below would wait on until the time-out ended the session.
  rig.line.type("!", 1000);  // ends the case
  std::string keys;
  for (char c = rig.console.getKey(); c != '!'; c = rig.console.getKey()) keys += c;
  EXPECT_EQ(keys, GetParam().keys);
  EXPECT_EQ(rig.line.sent, "");
}

// In ShiftArrow the parameters "1;2" are skipped up to the final "A", and in LinuxF1 the second
// "[" takes one more byte with it. A control character breaks a sequence off: in CrInsideASequence
// "ESC [ 1" is lost, but the CR and the "k" count. An Escape directly followed by another is a key
// of its own, and the second one begins the arrow.
INSTANTIATE_TEST_SUITE_P(
    Cases, RemoteKeys,
    ::testing::Values(RemoteKeyCase{"UpArrow", "\x1b[Ak", "k"}, RemoteKeyCase{"VtArrow", "\x1bOBk", "k"},
                      RemoteKeyCase{"Delete", "\x1b[3~k", "k"}, RemoteKeyCase{"F12", "\x1b[24~k", "k"},
                      RemoteKeyCase{"ShiftArrow", "\x1b[1;2Ak", "k"}, RemoteKeyCase{"LinuxF1", "\x1b[[Ak", "k"},
                      RemoteKeyCase{"VtF1", "\x1bOPk", "k"}, RemoteKeyCase{"LoneEscape", "\x1b", "\x1b"},
                      RemoteKeyCase{"EscapeThenLetter", "\x1bk", "\x1bk"},
                      RemoteKeyCase{"EscapeThenArrow", "\x1b\x1b[Dk", "\x1bk"},
                      RemoteKeyCase{"CrInsideASequence", "\x1b[1\rk", "\rk"},
                      RemoteKeyCase{"TwoArrows", "\x1b[A\x1b[Bk", "k"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GetKey, EscapeFollowedLaterByABracketIsTwoKeys) {
  ConsoleRig rig;
  rig.open();
  rig.line.type("\x1b", 0);
  // A gap of 200 ms is too long for one sequence, so the bracket no longer belongs to the Escape.
  // AnEscapeSequenceThatNeverEndsTimesOut shows the other side: bytes 40 ms apart still belong
  // together.
  rig.line.type("[A", 200);
  EXPECT_EQ(rig.console.getKey(), '\x1b');
  EXPECT_EQ(rig.console.getKey(), '[');
  EXPECT_EQ(rig.console.getKey(), 'A');
}

TEST(ReadLine, ExtendedKeysLeaveNoTraceInTheLine) {
  ConsoleRig rig;
  rig.open();
  rig.line.type("ab\x1b[Dc\x1bOA\x1b[5~d\r");
  // The local keyboard is read during a remote session too. Its scan code 0x4B would show up as a
  // "K" in the line if the pair were not dropped as a whole.
  rig.local.extendedKey(0x4B);
  EXPECT_EQ(rig.console.readLine(72), "abcd");
  EXPECT_EQ(rig.line.sent, "abcd\r\n");
}

TEST(ReadLine, LocalExtendedKeyIsNoCharacter) {
  ConsoleRig rig;
  rig.console.open(0, true);
  rig.local.type("a");
  // Between the two typed letters, so that a scan code taken as text would give "aHb" instead of
  // "ab".
  rig.local.extendedKey(0x48);
  rig.local.type("b\r");
  EXPECT_EQ(rig.console.readLine(72), "ab");
  EXPECT_EQ(rig.local.shown, "ab\r\n");
}

TEST(GetKey, WaitsUpToTheTimeOutForAKey) {
  ConsoleRig rig;
  rig.open();
  // One millisecond before the limit of 180 * 1000 ms; the next test puts its key one millisecond
  // after it.
  rig.line.type("k", 179999);
  EXPECT_EQ(rig.console.getKey(), 'k');
  EXPECT_EQ(rig.clock.now, 179999u);
  EXPECT_LT(rig.clock.waits, 10);  // waited, not polled in a loop
}

TEST(GetKey, NoKeyForTheTimeOutEndsWithTimeOutAndExitCode193) {
  ConsoleRig rig;
  rig.open();
  rig.line.type("late", 180001);
  EXPECT_EQ(stopCodeOf([&] { rig.console.getKey(); }), 193);
  EXPECT_EQ(rig.line.sent, kTimeOut);
  EXPECT_EQ(rig.clock.now, 180000u);
}

TEST(GetKey, TimeOutFollowsTheConfiguredInactivitySeconds) {
  ConsoleRig rig;
  // Must be set before the open, which derives timeoutSeconds from it. Five seconds then give a
  // stop at exactly 5000 ms.
  rig.console.state.inactivitySeconds = 5;
  rig.open();
  EXPECT_EQ(rig.console.state.timeoutSeconds, 5);
  EXPECT_EQ(stopCodeOf([&] { rig.console.getKey(); }), 193);
  EXPECT_EQ(rig.line.sent, kTimeOut);
  EXPECT_EQ(rig.clock.now, 5000u);
}

// A caller who sends only keys that the prompt ignores (NULs, noise) times
// out as one who sends nothing: the ignored keys do not restart the wait.
TEST(GetKey, KeysThePromptIgnoresDoNotRestartTheTimeOut) {
  ConsoleRig rig;
  rig.open();
  // Built by length, because a NUL in a plain literal would end the string and nothing would be
  // typed.
  rig.line.type(std::string(1, '\0'), 100000);
  rig.line.type("x", 170000);
  // A key the prompt would accept, but too late. Had the "x" at 170000 restarted the wait, the
  // limit would move to 350000 and this "y" would be taken.
  rig.line.type("y", 200000);
  EXPECT_EQ(stopCodeOf([&] { rig.console.promptKey("YN"); }), 193);
  EXPECT_EQ(rig.line.sent, kTimeOut);
  EXPECT_EQ(rig.clock.now, 180000u);
}

// An escape sequence that never ends (parameter bytes every 40 ms) is no
// key: it times out as silence does.
TEST(GetKey, AnEscapeSequenceThatNeverEndsTimesOut) {
  ConsoleRig rig;
  rig.open();
  rig.line.type("\x1b[");
  // The bytes go on past 180000 ms, so the sequence is still being fed when the time-out strikes.
  // Only a limit counted from the start of the wait can end it.
  for (uint64_t t = 40; t < 200000; t += 40) rig.line.type("1", t);
  EXPECT_EQ(stopCodeOf([&] { rig.console.getKey(); }), 193);
  EXPECT_EQ(rig.line.sent, kTimeOut);
  EXPECT_EQ(rig.clock.now, 180000u);
}

TEST(GetKey, AKeyThePromptTakesAfterIgnoredOnesInTime) {
  ConsoleRig rig;
  rig.open();
  rig.line.type("x", 100000);
  rig.line.type("n", 179000);
  // promptKey gives the key as it stands in the prompt's list, so a typed "n" comes back as "N".
  EXPECT_EQ(rig.console.promptKey("YN"), 'N');
  EXPECT_EQ(rig.clock.now, 179000u);
}

TEST(GetKey, CarrierLostGivesCriticalErrorLocallyAndExitCodeOne) {
  ConsoleRig rig;
  rig.open();
  rig.line.hangUpAt(5000);
  // getKey ends a lost carrier with exit code 1 and names 192 only in its report. readLine and
  // write end with 192 itself. The report goes to the local screen alone, since the line is gone.
  EXPECT_EQ(stopCodeOf([&] { rig.console.getKey(); }), 1);
  EXPECT_EQ(rig.line.sent, "");
  EXPECT_EQ(rig.local.shown, "\r\nCritical error: 192\r\n");
}

TEST(GetKey, ScriptThatRunsOutWhileLocalIsALostCarrier) {
  ConsoleRig rig;
  rig.console.open(0, true);
  rig.local.type("a");
  EXPECT_EQ(rig.console.getKey(), 'a');
  EXPECT_EQ(stopCodeOf([&] { rig.console.getKey(); }), 1);
  EXPECT_EQ(rig.local.shown, "\r\nCritical error: 192\r\n");
}

TEST(GetKey, EndOfTheLocalKeyboardDoesNotEndARemoteSession) {
  ConsoleRig rig;
  rig.open();
  rig.line.type("z", 1000);  // the local script has no keys at all
  EXPECT_EQ(rig.console.getKey(), 'z');
}

// Codes the message files leave pending: a notice, a pause, and the key.
struct PendingCase {
  int16_t code;
  std::string notice;
};

class GetKeyPending : public ::testing::TestWithParam<PendingCase> {};

TEST_P(GetKeyPending, ShowsTheNoticeAndPausesThreeSeconds) {
  ConsoleRig rig;
  rig.open();
  rig.line.type("n");
  // Leaves the code as the console's pending status, as a message-file routine would. getKey is
  // what takes it: after the notice the status is 0 again, and the key already waiting is still
  // delivered.
  rig.console.handOn(GetParam().code);
  EXPECT_EQ(rig.console.getKey(), 'n');
  EXPECT_EQ(rig.line.sent, "\r\n" + kYellow + GetParam().notice + "\r\n");
  EXPECT_EQ(rig.clock.slept, 3000u);
  EXPECT_EQ(rig.console.status(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    MessageCodes, GetKeyPending,
    ::testing::Values(PendingCase{kMessageTooBig, "Message is to big (> 8Kb), skipping.."},
                      PendingCase{kMessageTooManyLines, "Message contains to much lines, skipping.."}));

TEST(PromptKey, PendingNoticeMeetsTheFirstKeyAndThePromptGoesOn) {
  ConsoleRig rig;
  rig.open();
  // The "x" is not in the prompt's list. The notice belongs to the first getKey inside promptKey,
  // and the total sleep of 3000 ms proves it is not shown a second time for the "y".
  rig.line.type("x", 10);
  rig.line.type("y", 20);
  rig.console.handOn(kMessageTooBig);
  EXPECT_EQ(rig.console.promptKey("YN"), 'Y');
  EXPECT_EQ(rig.line.sent, "\r\n" + kYellow + "Message is to big (> 8Kb), skipping..\r\n");
  EXPECT_EQ(rig.clock.slept, 3000u);
}

TEST(GetKey, OtherPendingCodeIsACriticalError) {
  ConsoleRig rig;
  rig.open();
  rig.line.type("n");
  // Only the two codes in the table above have a notice. Any other pending code ends the session
  // before the waiting "n" is delivered, with the code's number in the report and exit code 1.
  rig.console.handOn(kMessageTextTooLong);
  EXPECT_EQ(stopCodeOf([&] { rig.console.getKey(); }), 1);
  EXPECT_EQ(rig.local.shown, "\r\nCritical error: 212\r\n");
}

// ---- Writing ----

TEST(ConsoleWrite, OneWriteStatementIsOneTransmit) {
  ConsoleRig rig;
  rig.open();
  rig.console.writeLine("The whole line at once");
  // The text and its line end leave together in a single transmit, and the sysop's copy has the
  // same bytes.
  EXPECT_EQ(rig.line.transmits, std::vector<std::string>{"The whole line at once\r\n"});
  EXPECT_EQ(rig.line.mirrored, "The whole line at once\r\n");
}

TEST(ConsoleWrite, PendingMessageCodeNeitherStopsNorIsTaken) {
  ConsoleRig rig;
  rig.open();
  rig.console.handOn(kMessageTooBig);
  rig.console.write("still sent");
  EXPECT_EQ(rig.line.sent, "still sent");
  // The code stays pending so that a later getKey can still show its notice; a write that cleared
  // it would lose the notice.
  EXPECT_EQ(rig.console.status(), kMessageTooBig);
}

TEST(ConsoleWrite, CarrierLostDuringAWriteEndsWithExitCode192) {
  ConsoleRig rig;
  rig.open();
  // The carrier drops once four bytes are out, in the middle of the text. The local screen gets
  // those four as well, and not the rest of the write.
  rig.line.hangUpAfterSent = 4;
  EXPECT_EQ(stopCodeOf([&] { rig.console.write("Hello, world"); }), 192);
  EXPECT_EQ(rig.line.sent, "Hell");
  EXPECT_EQ(rig.local.shown,
            "Hell\r\nRuntime error 192\r\n");  // what left before the hang-up, then the report
}

TEST(ConsoleWrite, OutputThatNeverDrainsEndsWithExitCode195AfterFiveMinutes) {
  ConsoleRig rig;
  rig.open();
  // The line takes the byte but never reports its output as gone. This wait has its own limit of
  // 300000 ms, independent of the inactivity time-out of 180 seconds.
  rig.line.neverDrains = true;
  EXPECT_EQ(stopCodeOf([&] { rig.console.write("x"); }), 195);
  EXPECT_EQ(rig.line.sent, "x");
  EXPECT_EQ(rig.local.shown, "x\r\nRuntime error 195\r\n");
  EXPECT_EQ(rig.clock.now, 300000u);
}

// A caller who stops reading: the first write that the line does not take
// for the time-out ends the call, instead of every later write and echo
// waiting a time-out of its own.
TEST(ConsoleWrite, ALineThatTakesNothingForTheTimeOutEndsWithExitCode195) {
  ConsoleRig rig;
  rig.console.state.inactivitySeconds = 20;
  rig.open();
  rig.line.refuseAll = true;
  EXPECT_EQ(stopCodeOf([&] {
              rig.console.write("lost");
              // Must never be reached: a second wait would leave the clock at 40000 instead of
              // 20000.
              rig.console.write("never tried");
            }),
            195);
  EXPECT_EQ(rig.line.sent, "");
  EXPECT_EQ(rig.local.shown, "\r\nRuntime error 195\r\n");
  EXPECT_EQ(rig.clock.now, 20000u);
}

TEST(ReadLine, EchoThatTheLineDoesNotTakeEndsWithExitCode195AfterOneTimeOut) {
  ConsoleRig rig;
  rig.console.state.inactivitySeconds = 20;
  rig.open();
  rig.line.refuseAll = true;
  // A thousand characters that each need an echo. If every echo waited out its own 20 seconds, the
  // clock would pass 20000 ms by far; the first refused echo has to end the session.
  rig.line.type(std::string(1000, 'f') + "\r");
  EXPECT_EQ(stopCodeOf([&] { rig.console.readLine(72); }), 195);
  EXPECT_EQ(rig.clock.now, 20000u);
}

// ---- Line input ----

struct LineCase {
  const char* name;
  std::string typed;
  // Counted in characters and not bytes: a Unicode run of several bytes uses up one, as
  // ALineReadKeepsWholeCharacters shows.
  size_t maxLength;
  std::string delivered;
  std::string echoed;
};

class ReadLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(ReadLine, DeliversAndEchoes) {
  ConsoleRig rig;
  rig.open();
  rig.line.type(GetParam().typed);
  EXPECT_EQ(rig.console.readLine(GetParam().maxLength), GetParam().delivered);
  EXPECT_EQ(rig.line.sent, GetParam().echoed);
}

// Each backspace that removes something echoes BS, blank, BS; on an empty line it echoes nothing.
// The control case needs its explicit length of 8 because a NUL stands inside it, and its literal
// is split so that "b" is not read as part of the hex escape. 0xFF is no text and is dropped.
// Beyond the limit of 3, "def" is still echoed but not delivered.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadLine,
    ::testing::Values(
        LineCase{"FiveCharactersTwoBackspaces", "abcde\b\b\r", 72, "abc", "abcde\b \b\b \b\r\n"},
        LineCase{"DeleteIsABackspace", "ab\x7f\r", 72, "a", "ab\b \b\r\n"},
        LineCase{"BackspaceOnAnEmptyLineDoesNothing", "\b\bx\r", 72, "x", "x\r\n"},
        LineCase{"ControlCharactersAreIgnored",
                 std::string("a\x01\x1b\t\0\x1f"
                             "b\r",
                             8),
                 72, "ab", "ab\r\n"},
        LineCase{"CodePage437LettersAreText", "\x84\xE1\xFF\r", 72, "\x84\xE1", "\x84\xE1\r\n"},
        LineCase{"DelTakesALetterOfCodePage437", "\x84\xE1\x7f\r", 72, "\x84", "\x84\xE1\b \b\r\n"},
        LineCase{"ALetterOfCodePage437IsOneCharacter", "\x84\x94\x81x\r", 3, "\x84\x94\x81",
                 "\x84\x94\x81x\r\n"},
        LineCase{"CharactersBeyondTheLimitAreEchoedAndDropped", "abcdef\r", 3, "abc", "abcdef\r\n"},
        LineCase{"EmptyLine", "\r", 72, "", "\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// Without echoInput each character echoes as "." (echoDots) or not at all;
// a backspace echoes BS, blank, BS while either is on, and CR echoes only
// with echoInput.
struct EchoCase {
  const char* name;
  bool echoInput;
  bool echoDots;
  std::string echoed;
};

class ReadLineEcho : public ::testing::TestWithParam<EchoCase> {};

TEST_P(ReadLineEcho, FollowsTheStreamsEchoSettings) {
  ConsoleRig rig;
  rig.open();
  rig.console.state.stream.echoInput = GetParam().echoInput;
  rig.console.state.stream.echoDots = GetParam().echoDots;
  // "p" and "w" are typed, the backspace removes the "w", and "d" follows, so "pd" is delivered
  // whatever the echo. With dots that gives "..", then BS, blank, BS, then "." and no line end.
  rig.line.type("pw\bd\r");
  EXPECT_EQ(rig.console.readLine(72), "pd");
  EXPECT_EQ(rig.line.sent, GetParam().echoed);
}

INSTANTIATE_TEST_SUITE_P(Settings, ReadLineEcho,
                         ::testing::Values(EchoCase{"Echo", true, true, "pw\b \bd\r\n"},
                                           EchoCase{"Dots", false, true, "..\b \b."},
                                           EchoCase{"Silent", false, false, ""}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ConsoleWrite, FailsWithItsOwnStatusNotAPendingOne) {
  ConsoleRig rig;
  rig.open();
  // With a code already pending, a write that judged its success by the shared status would report
  // this one. The exit code must be the 192 of the write itself.
  rig.console.handOn(kMessageTooBig);
  rig.line.hangUpAfterSent = 2;
  EXPECT_EQ(stopCodeOf([&] { rig.console.write("Hello"); }), 192);
  EXPECT_EQ(rig.line.sent, "He");
}

TEST(ReadLine, LongLineComesInPiecesThatABackspaceCannotCross) {
  ConsoleRig rig;
  rig.open();
  // Lines are read in pieces of at most 128 characters, and a backspace works only within the
  // current piece. All 128 therefore survive, and the "y" becomes character 129.
  std::string typed(128, 'x');
  typed += "\by\r";  // the first piece is full: the backspace finds an empty piece
  rig.line.type(typed);
  std::string line = rig.console.readLine(200);
  EXPECT_EQ(line, std::string(128, 'x') + "y");
}

TEST(ReadLine, FloodOfInputIsReadToTheEndOfTheLine) {
  ConsoleRig rig;
  rig.open();
  // The surplus over 72 must be read and dropped up to the CR. Anything left over would turn up at
  // the start of the second line instead of "next".
  rig.line.type(std::string(100000, 'f') + "\rnext\r");
  EXPECT_EQ(rig.console.readLine(72), std::string(72, 'f'));
  EXPECT_EQ(rig.console.readLine(72), "next");
  // Every character is echoed, kept or not: 100000, the line end (2), "next" (4) and its line end
  // (2).
  EXPECT_EQ(rig.line.sent.size(), 100000u + 2 + 4 + 2);
}

TEST(ReadLine, CarrierLostInTheMiddleEndsWithExitCode192) {
  ConsoleRig rig;
  rig.open();
  rig.line.type("ab", 0);
  rig.line.hangUpAt(100);
  EXPECT_EQ(stopCodeOf([&] { rig.console.readLine(72); }), 192);
  EXPECT_EQ(rig.line.sent, "ab");
}

TEST(ReadLine, TimeOutEndsWithExitCode193) {
  ConsoleRig rig;
  rig.open();
  rig.line.type("ab", 1000);
  EXPECT_EQ(stopCodeOf([&] { rig.console.readLine(72); }), 193);
  EXPECT_EQ(rig.line.sent, "ab");
  EXPECT_EQ(rig.clock.now, 181000u);  // 180 seconds after the last character
}

TEST(ReadLine, IgnoredBytesDoNotRestartTheTimeOut) {
  ConsoleRig rig;
  rig.open();
  rig.line.type("a", 1000);
  rig.line.type(std::string(1, '\0'), 100000);
  rig.line.type("\x01", 170000);
  // Would complete the line if the control character at 170000 had restarted the wait; counted
  // from the "a" at 1000, the limit is 181000.
  rig.line.type("b\r", 190000);
  EXPECT_EQ(stopCodeOf([&] { rig.console.readLine(72); }), 193);
  EXPECT_EQ(rig.line.sent, "a");
  EXPECT_EQ(rig.clock.now, 181000u);  // 180 seconds after the "a"
}

TEST(ReadLine, LeavesAPendingMessageCodeForGetKey) {
  ConsoleRig rig;
  rig.open();
  rig.console.handOn(kMessageTooManyLines);
  rig.line.type("ok\r");
  EXPECT_EQ(rig.console.readLine(72), "ok");
  // readLine neither shows nor clears the code, so the notice waits for the next getKey.
  EXPECT_EQ(rig.console.status(), kMessageTooManyLines);
}

TEST(ReadLine, LocalLineIsEchoedOnTheLocalScreen) {
  ConsoleRig rig;
  rig.console.open(0, true);
  rig.local.type("hix\b\r");
  EXPECT_EQ(rig.console.readLine(72), "hi");
  EXPECT_EQ(rig.local.shown, "hix\b \b\r\n");
}

struct NumberCase {
  const char* name;
  std::string typed;
  int16_t expected;
};

class ReadNumber : public ::testing::TestWithParam<NumberCase> {};

TEST_P(ReadNumber, WithDefaultOne) {
  ConsoleRig rig;
  rig.open();
  rig.line.type(GetParam().typed);
  EXPECT_EQ(rig.console.readNumber(1), GetParam().expected);
}

// The answer is a line read of three characters, so "1234" is cut to 123 before it is converted.
// Only an empty line stands for the default; a typed 0 is an answer and stays 0. Text that is no
// number leads to another line read.
INSTANTIATE_TEST_SUITE_P(Cases, ReadNumber,
                         ::testing::Values(NumberCase{"EnterGivesTheDefault", "\r", 1},
                                           NumberCase{"Twelve", "12\r", 12},
                                           NumberCase{"FourDigitsGiveTheFirstThree", "1234\r", 123},
                                           NumberCase{"NotANumberIsReadAgain", "abc\r7\r", 7},
                                           NumberCase{"Zero", "0\r", 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ReadNumber, AnswerThatIsNoNumberGetsNoNewPrompt) {
  ConsoleRig rig;
  rig.open();
  rig.line.type("abc\r5\r");
  EXPECT_EQ(rig.console.readNumber(1), 5);
  EXPECT_EQ(rig.line.sent, "abc\r\n5\r\n");  // only the echo
}

// ---- Screen sequences ----

struct ColourCase {
  uint8_t foreground;
  uint8_t background;
  std::string code;
};

class ColourCode : public ::testing::TestWithParam<ColourCase> {};

TEST_P(ColourCode, GivesTheAnsiSequence) {
  ConsoleRig rig;
  EXPECT_EQ(rig.console.colourCode(GetParam().foreground, GetParam().background), GetParam().code);
}

// PC colours and ANSI colours number red and blue the other way round: 4 becomes 31, 1 as
// background becomes 44, and 3 becomes 36. Foregrounds from 8 up add "1;" for bright, so 14 is 8 +
// 6 and gives "1;33". Bit 7 asks for blinking: 0x8E is 14 with ";5" at the end. The leading 0
// resets whatever an earlier sequence set.
INSTANTIATE_TEST_SUITE_P(
    Pairs, ColourCode,
    ::testing::Values(ColourCase{14, 0, "\x1b[0;40;1;33m"}, ColourCase{7, 0, "\x1b[0;40;37m"},
                      ColourCase{0, 7, "\x1b[0;47;30m"}, ColourCase{3, 0, "\x1b[0;40;36m"},
                      ColourCase{15, 1, "\x1b[0;44;1;37m"}, ColourCase{0x8E, 0, "\x1b[0;40;1;33;5m"},
                      ColourCase{4, 2, "\x1b[0;42;31m"}));

TEST(ColourCode, EmptyWithoutAnsi) {
  ConsoleRig rig;
  // Without ANSI the result is an empty string, so callers can join it into their text without
  // asking for the setting first.
  rig.console.ansiEnabled = false;
  EXPECT_EQ(rig.console.colourCode(14, 0), "");
  EXPECT_EQ(rig.console.colourCode(7, 0), "");
}

TEST(ClearScreen, WithAnsiErasesAndHomes) {
  ConsoleRig rig;
  rig.open();
  rig.console.clearScreen();
  EXPECT_EQ(rig.line.sent, "\x1b[2J\r\n\x1b[1;1f");
}

TEST(ClearScreen, WithoutAnsiSends24LineEnds) {
  ConsoleRig rig;
  rig.console.ansiEnabled = false;
  rig.open();
  rig.console.clearScreen();
  std::string expected;
  for (int i = 0; i < 24; ++i) expected += "\r\n";
  EXPECT_EQ(rig.line.sent, expected);
}

TEST(MoveCursor, WritesRowThenColumn) {
  ConsoleRig rig;
  rig.open();
  // The arguments are column, then row, while the ANSI sequence wants the row first: 23, 13
  // becomes "13;23".
  rig.console.moveCursor(23, 13);
  EXPECT_EQ(rig.line.sent, "\x1b[13;23f");
}

TEST(DelayMs, SleepsOnTheClock) {
  ConsoleRig rig;
  rig.console.delayMs(250);
  EXPECT_EQ(rig.clock.slept, 250u);
}

// ---- The screen sink and the closing screen ----

TEST(ConsoleScreen, ReportsReachTheCaller) {
  ConsoleRig rig;
  rig.open();
  // The console acts as the screen of the run it was built on, so code that knows only the
  // RunContext reaches the caller through it.
  rig.run.screen.line("report");
  EXPECT_EQ(rig.line.sent, "report\r\n");
}

TEST(EndSession, ThanksTheCallerAndPausesASecond) {
  ConsoleRig rig;
  rig.open();
  rig.console.endSession(false);
  // The cleared screen, then the colour reset of colourCode(7, 0), a line end and the thanks. The
  // next test expects the same beginning and nothing after it.
  EXPECT_EQ(rig.line.sent, "\x1b[2J\r\n\x1b[1;1f\x1b[0;40;37m\r\nThank you for using QuilMail v3.15\r\n");
  EXPECT_EQ(rig.clock.slept, 1000u);
  EXPECT_TRUE(rig.console.state.localConsole);
}

TEST(EndSession, NoThanksLeavesTheClearedScreenEmptyWithoutPause) {
  ConsoleRig rig;
  rig.open();
  rig.console.endSession(true);
  EXPECT_EQ(rig.line.sent, "\x1b[2J\r\n\x1b[1;1f\x1b[0;40;37m\r\n");
  EXPECT_EQ(rig.clock.slept, 0u);
}

// ---- A caller on a UTF-8 terminal ----

// The rig's line opened through utf8LineOpener, as CALLER_CHARSET UTF8 opens
// the host's line.
void openTranslated(ConsoleRig& rig) {
  ConsoleDevices devices;
  devices.clock = &rig.clock;
  devices.local = &rig.local;
  // The wrapped opener hands out the rig's own line, so rig.line still records the raw bytes on
  // the caller's side of the translation. The lambda and the device pointers refer to the rig,
  // which has to outlive the session.
  devices.openLine = utf8LineOpener([&rig](uint16_t) -> platform::Line* { return &rig.line; });
  devices.utf8 = true;
  // Has to come before the open, which is what calls the opener.
  rig.console.attach(devices);
  rig.open();
}

TEST(CallerUtf8, OutputLeavesAsUtf8AndTheSysopsCopyStaysCodePage437) {
  ConsoleRig rig;
  openTranslated(rig);
  // Mixes a colour sequence, control characters and high bytes: only the high bytes change on the
  // way out, for instance 0x82 to the two bytes of "é". The mirror and the local screen must get
  // the string unchanged.
  const std::string text = kYellow + "\xC4\xC4 caf\x82 \xB3\xDB\r\n\a";
  rig.console.write(text);
  EXPECT_EQ(rig.line.sent, kYellow + "── café │█\r\n\a");
  EXPECT_EQ(rig.line.mirrored, text);
  EXPECT_EQ(rig.local.shown, text);
}

struct TypedCase {
  const char* name;
  // UTF-8 as the caller's terminal sends it. The delivered text is in code page 437 with Unicode
  // runs, and the echo is UTF-8 again.
  std::string typed;
  bool serial;
  std::string delivered;
  std::string echoed;
};

class CallerUtf8Typed : public ::testing::TestWithParam<TypedCase> {};

// Typed UTF-8 is read as code page 437: a letter that code page holds is
// that letter, one the code page lacks a Unicode run of door text. A serial
// line carries ASCII only: there every other letter is dropped.
TEST_P(CallerUtf8Typed, IsReadAsCodePage437) {
  ConsoleRig rig;
  rig.line.serial = GetParam().serial;
  openTranslated(rig);
  rig.line.type(GetParam().typed);
  EXPECT_EQ(rig.console.readLine(72), GetParam().delivered);
  EXPECT_EQ(rig.line.sent, GetParam().echoed);
}

// A run is SO (0x0E), the character's UTF-8 bytes and SI (0x0F): "Ж" arrives as 0E D0 96 0F.
// Delete takes a run as one character with a single BS, blank, BS. In BrokenCharacter the 0xC3
// lacks its second byte and the 0xA9 its first, so both vanish without an echo while "x" and "y"
// stay.
INSTANTIATE_TEST_SUITE_P(
    Cases, CallerUtf8Typed,
    ::testing::Values(TypedCase{"AccentedLetters", "Schön, Straße, España\r", false,
                                "Sch\x94n, Stra\xE1"
                                "e, Espa\xA4"
                                "a",
                                "Schön, Straße, España\r\n"},
                      TypedCase{"BoxCharacter", "─│\r", false, "\xC4\xB3", "─│\r\n"},
                      TypedCase{"SerialLineTypesAscii", "ab!\r", true, "ab!", "ab!\r\n"},
                      TypedCase{"SerialLineDropsLettersBeyondAscii", "café, Straße\r", true, "caf, Strae",
                                "caf, Strae\r\n"},
                      // A letter code page 437 lacks is a Unicode run, one character.
                      TypedCase{"NoPlaceInCodePage437IsARun", "a€Жb\r", false,
                                "a\x0e\xe2\x82\xac\x0f\x0e\xd0\x96\x0f"
                                "b",
                                "a€Жb\r\n"},
                      TypedCase{"DelTakesTheWholeRun", "a€\x7f\r", false, "a", "a€\b \b\r\n"},
                      TypedCase{"SerialLineDropsARun", "a€b\r", true, "ab", "ab\r\n"},
                      TypedCase{"MarksThatTurnTheTextAreNoText", "a\u202eb\u2028\r", false, "ab", "ab\r\n"},
                      TypedCase{"NonBreakingSpaceIsNoText", "a\u00a0b\r", false, "ab", "ab\r\n"},
                      TypedCase{"BrokenCharacter", "\xC3x\xA9y\r", false, "xy", "xy\r\n"},
                      TypedCase{"DelTakesTheWholeCharacter", "é\x7f\r", false, "", "é\b \b\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CallerUtf8, ExtendedKeysAreStillReadWholeAndIgnored) {
  ConsoleRig rig;
  openTranslated(rig);
  rig.line.type("\x1b[A\x1bOPy");
  EXPECT_EQ(rig.console.getKey(), 'y');
}

}  // namespace

namespace {

// On a line without translation an SO is no key: with the bytes after it it
// makes a run only when they are one character that may be typed, so a
// caller can never put a turn of the text's direction, a broken character
// or a bare SO or SI into a text.
TEST(TypedRuns, OnACodePage437LineOnlyAWholeTypedCharacterIsARun) {
  // The second case encloses a complete character, but one that turns the text's direction, so the
  // whole run is dropped; in the third the character lacks its second byte. Only the last is kept,
  // byte for byte. The literals are split before "b" because it would otherwise count as a hex
  // digit.
  const std::pair<std::string, std::string> cases[] = {
      {"a\x0e\x0f" "b\r", "ab"},
      {"a\x0e\xe2\x80\xae\x0f" "b\r", "ab"},   // U+202E
      {"a\x0e\xd0\x0f" "b\r", "ab"},           // broken
      {"a\x0e\xd0\x96\x0f" "b\r", "a\x0e\xd0\x96\x0f" "b"},
  };
  for (const auto& [typed, delivered] : cases) {
    ConsoleRig rig;
    rig.open();
    rig.line.type(typed);
    EXPECT_EQ(rig.console.readLine(72), delivered) << typed;
  }
}

}  // namespace

namespace {

// A line read's length counts typed runs as one character each and never
// cuts one.
TEST(TypedRuns, ALineReadKeepsWholeCharacters) {
  ConsoleRig rig;
  openTranslated(rig);
  // Five letters against a limit of three. Each takes four bytes as a run, so the result is 12
  // bytes long; a limit counted in bytes would cut the first run.
  rig.line.type("ЖЖЖЖЖ\r");
  EXPECT_EQ(rig.console.readLine(3), "\x0e\xd0\x96\x0f\x0e\xd0\x96\x0f\x0e\xd0\x96\x0f");
}

}  // namespace

// ---- File transfers ----

// A transfer carries bytes as they are, below a UTF-8 caller's translation,
// and what the caller's program sends after it (a protocol's tail, a CR
// among it) answers no prompt: it is dropped until the line is quiet for a
// second.
TEST(ConsoleTransfer, RunsOnTheLineAsItIsAndDropsTheTailOfTheCallersProgram) {
  ConsoleRig rig;
  DoorSettings settings;
  settings.callerUtf8 = true;
  // Takes the devices with it and must precede the open, so that the line is opened with the
  // caller's translation. Otherwise the check that the transfer gets the bare line would prove
  // nothing.
  rig.console.applySettings(settings, rig.devices());
  rig.open();
  uint64_t endedAt = 0;
  EXPECT_TRUE(rig.console.runTransfer([&](platform::Line& line) {
    EXPECT_EQ(&line, &rig.line);
    EXPECT_EQ(line.transmit("\xC4\xFF"), 2u);
    rig.line.type("**\x18" "B0800000000022d\r\x8a", rig.clock.now);
    // Comes 600 ms after the first part and so restarts the quiet second: the drop can end at 1600
    // ms at the earliest, which the clock check below expects.
    rig.line.type("OO", rig.clock.now + 600);
    endedAt = rig.clock.now;
  }));
  EXPECT_EQ(rig.line.sent, "\xC4\xFF");
  EXPECT_GE(rig.clock.now, endedAt + 1600);
  rig.line.type("Y", rig.clock.now + 10);
  // CR is in this prompt's list, so a CR left over from the tail would be taken as the answer
  // instead of the "Y".
  EXPECT_EQ(rig.console.promptKey("\rNY"), 'Y');
}

TEST(ConsoleTransfer, ALocalConsoleHasNoLineToRunOn) {
  ConsoleRig rig;
  rig.console.open(0, true);
  bool ran = false;
  // A local console returns false without calling the function, so a caller of runTransfer can
  // tell that nothing was transferred.
  EXPECT_FALSE(rig.console.runTransfer([&](platform::Line&) { ran = true; }));
  EXPECT_FALSE(ran);
}
