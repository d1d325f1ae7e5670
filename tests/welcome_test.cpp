// The welcome screen against the fake console: the exact bytes the caller
// gets, the lock-group rule and the broadcast question's keys.
#include "door/welcome.h"

#include <gtest/gtest.h>

#include "door/doorcall.h"
#include "door/settings.h"
#include "support/fake_console.h"

namespace {

const std::string kGrey = "\x1b[0;40;37m";
const std::string kYellow = "\x1b[0;40;1;33m";
const std::string kInverse = "\x1b[0;47;30m";
const std::string kBlinking = "\x1b[0;40;1;33;5m";
// Erases the screen, then sets the cursor to row 1, column 1.
const std::string kClear = "\x1b[2J\r\n\x1b[1;1f";

const std::string kHead =
    kGrey + "\r\n" + kClear + "E/lectronic Mail " + kYellow + "QuilMail v3.15\r\n" + kGrey + "\r\n\r\n";
// The closing backspace moves the cursor back over the blank that follows "Searching..".
const std::string kWait =
    "\x1b[13;23f" + kYellow + "Please wait.... " + kBlinking + "Searching.. " + kGrey + "\b";

// Takes the name as the caller sees it: the setting ALL_USERS appears here as "All Users".
std::string question(const std::string& shown) {
  return "\r\n" + kGrey + "In addition to scanning for mail addressed to yourself, would you\r\n" +
         "like to scan for mail addressed to '" + kYellow + shown + kGrey + "' (y/N) ? ";
}

class WelcomeTest : public ::testing::Test {
 protected:
  void SetUp() override { prepare(rig.call); }

  // The settings and the caller of every case.
  static void prepare(DoorCall& call) {
    // Static and given its call, so the table tests can prepare a fresh rig for each case instead
    // of sharing the fixture's.
    call.settings.broadcastName = "ALL_USERS";
    call.settings.askBroadcast = true;
    call.settings.lockGroupText = "Sorry, no mail search for you.";
    call.settings.lockGroupPriv = 80;  // NORMAL
    call.callerRecord = {0x12345678, 96};
    // Both results start as true, so a test that expects false proves that showWelcome wrote the
    // flag.
    call.lockedOut = true;
    call.scanBroadcast = true;
  }

  ConsoleRig rig;
};

// Opens the console of rig as the online start-up does, with the caller's
// keys typed, and forgets what the opening sent.
void openWithKeys(ConsoleRig& rig, const std::string& keys) {
  rig.open();
  rig.line.type(keys);
  rig.line.sent.clear();
}

TEST_F(WelcomeTest, ScreenInOrderWithSearchingTextQuestionAndWaitText) {
  rig.call.settings.searchingText = "Looking for your mail...";
  rig.call.settings.searchingTextSet = true;
  openWithKeys(rig, "y");
  showWelcome(rig.call);
  // No grey follows the searching text. The colour stays yellow over the blank line until the
  // question sets grey itself.
  EXPECT_EQ(rig.line.sent,
            kHead + kYellow + "Looking for your mail...\r\n" + "\r\n" + question("All Users") + kWait);
  EXPECT_FALSE(rig.call.lockedOut);
  EXPECT_TRUE(rig.call.scanBroadcast);
}

TEST_F(WelcomeTest, OnlyYSaysYesAndOtherKeysAreIgnored) {
  struct Case {
    std::string keys;
    bool scan;
    bool keyLeft;  // a key stays unread
  };
  const Case cases[] = {
      {"\r", false, false},
      {"n", false, false},
      {"N", false, false},
      {"y", true, false},
      {"Y", true, false},
      {"xq 1\x1b"
       "y",
       true, false},           // ignored keys, then y
      {"aZ\rY", false, true},  // ENTER answers no; the Y stays unread
  };
  for (const Case& c : cases) {
    ConsoleRig rig;
    prepare(rig.call);
    openWithKeys(rig, c.keys);
    // Starts from the opposite of the expected answer, so a flag left untouched fails the case.
    rig.call.scanBroadcast = !c.scan;
    showWelcome(rig.call);
    EXPECT_EQ(rig.call.scanBroadcast, c.scan) << c.keys;
    // The screen is the same for every case, so neither the answer nor an ignored key is echoed.
    EXPECT_EQ(rig.line.sent, kHead + "\r\n" + question("All Users") + kWait) << c.keys;
    EXPECT_EQ(rig.line.receiveWaiting(), c.keyLeft) << c.keys;
  }
}

TEST_F(WelcomeTest, LockGroupAtOrBelowItsPrivilegeLocksOutAfterEnter) {
  struct Case {
    bool lockGroup;
    uint8_t privilege;
    bool locked;
  };
  // The limit itself is included: privilege 80 is locked out and 81 is not. With lockGroup off,
  // even privilege 0 passes.
  const Case cases[] = {{true, 80, true},  {true, 16, true},  {true, 0, true},
                        {true, 96, false}, {true, 81, false}, {false, 0, false}};
  // The prompt has 31 characters, and 48 blanks extend the inverse bar to 79 columns before the CR
  // returns the cursor to the start of the line. Neither the question nor the wait text is sent to
  // a locked-out caller.
  const std::string lockedScreen =
      kHead + "\r\n" + "\r\n\r\n" + kYellow + "Sorry, no mail search for you.\r\n" + "\r\n\r\n\r\n\r\n" +
      kInverse + " Press <ENTER> to continue. . ." + std::string(79 - 31, ' ') + kGrey + "\r";
  for (const Case& c : cases) {
    ConsoleRig rig;
    prepare(rig.call);
    // The same keys serve both paths. A locked-out caller's wait drops y and N and uses up ENTER,
    // leaving nothing unread; otherwise y answers the question at once.
    openWithKeys(rig, "yN\r");  // only ENTER ends the lock-group wait
    rig.call.settings.lockGroup = c.lockGroup;
    rig.call.callerRecord.privilege = c.privilege;
    showWelcome(rig.call);
    EXPECT_EQ(rig.call.lockedOut, c.locked) << int(c.privilege);
    if (c.locked) {
      EXPECT_EQ(rig.line.sent, lockedScreen);
      // The flag was true before the call, so the lock-out path has to clear it as well.
      EXPECT_FALSE(rig.call.scanBroadcast);
      EXPECT_FALSE(rig.line.receiveWaiting());
    } else {
      EXPECT_EQ(rig.line.sent, kHead + "\r\n" + question("All Users") + kWait) << int(c.privilege);
      EXPECT_TRUE(rig.call.scanBroadcast) << "y answered the question";
    }
  }
}

TEST_F(WelcomeTest, WithoutAnsiNoColourNoCursorMoveAndWithoutBroadcastNoQuestion) {
  openWithKeys(rig, "y");
  rig.console.ansiEnabled = false;
  rig.call.settings.askBroadcast = false;
  showWelcome(rig.call);
  std::string cleared;
  // Without ANSI, 24 line ends stand in for the clear sequence. The colours and the move to row 13
  // vanish, but the backspace at the end is still sent.
  for (int i = 0; i < 24; ++i) cleared += "\r\n";
  EXPECT_EQ(rig.line.sent, "\r\n" + cleared + "E/lectronic Mail QuilMail v3.15\r\n\r\n\r\n\r\n" +
                               "Please wait.... Searching.. \b");
  // With the question turned off, the flag goes from true to false instead of keeping its earlier
  // value.
  EXPECT_FALSE(rig.call.scanBroadcast);
  EXPECT_TRUE(rig.line.receiveWaiting()) << "no key was read";
}

TEST(BroadcastDisplayName, CutTo25WithBlanksForUnderscores) {
  EXPECT_EQ(broadcastDisplayName("ALL_USERS"), "ALL USERS");
  // Each underscore becomes one blank, so the length is unchanged and the 25th character is the N
  // of NAME. Case is kept here, unlike in the question, which shows "All Users".
  EXPECT_EQ(broadcastDisplayName("THE_VERY_LONG_BROADCAST_NAME_OF_THIS_BOARD"), "THE VERY LONG BROADCAST N");
  EXPECT_EQ(broadcastDisplayName(""), "");
}

}  // namespace
