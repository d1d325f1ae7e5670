// A board folder for the reader and the search outcome: message files
// written byte by byte in a temporary folder that stands for drive C, a
// found list QUILFND.DAT made with encodeFoundRecord, the call's settings
// pointing there, and the console on the fake line with an ANSI caller.
#ifndef QUIL_TESTS_SUPPORT_FOUND_MAIL_H_
#define QUIL_TESTS_SUPPORT_FOUND_MAIL_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "door/foundlist.h"
#include "support/fake_console.h"
#include "support/tempdir.h"

// The PC colours as colourCode sends them to an ANSI caller.
namespace ansi {
inline const std::string kInverse = "\x1b[0;47;30m";      // 0 on 7
inline const std::string kCyan = "\x1b[0;40;36m";         // 3 on 0
inline const std::string kGrey = "\x1b[0;40;37m";         // 7 on 0
inline const std::string kLightCyan = "\x1b[0;40;1;36m";  // 11 on 0
inline const std::string kYellow = "\x1b[0;40;1;33m";     // 14 on 0
inline const std::string kWhite = "\x1b[0;40;1;37m";      // 15 on 0
inline const std::string kClear = "\x1b[2J\r\n\x1b[1;1f";
}  // namespace ansi

// One stored message as the test writes it.
struct TestMessage {
  std::string from = "Mary Jones";
  std::string to = "John Smith";
  std::string subject = "Coffee";
  std::string date = " 4 Apr 90  9:05:07";
  uint16_t attribute = 0;
  uint16_t replyTo = 0;               // the message this one answers
  uint16_t nextReply = 0;             // its first reply
  std::string text = "Hello John\r";  // up to the NUL that ends it
};

// The 190-byte header and the text with its NUL.
std::string messageBytes(const TestMessage& m);

class FoundMailTest : public ::testing::Test {
 protected:
  FoundMailTest();

  // Writes mail/<number>.MSG and returns its DOS path C:\MAIL\<number>.MSG.
  std::string writeMessage(int number, const TestMessage& m = {});
  // The found record of C:\MAIL\<number>.MSG in area.
  static FoundRecord found(int number, std::string_view area = "LOCAL CHAT");
  // Writes QUILFND.DAT and opens it as the call's found list (openFoundList).
  void writeFoundList(const std::vector<FoundRecord>& records);
  // Opens QUILFND.DAT as the call's found list, with the area folder
  // C:\MAIL, as the search leaves it for the reader.
  void openFoundList();
  // The bytes of mail/<number>.MSG on disk.
  std::string messageOnDisk(int number) const;
  // What the caller got, cut at every cleared screen: element 0 is what came
  // before the first clear.
  std::vector<std::string> screens() const;

  TempDir dir;
  ConsoleRig rig;
  DoorCall& call = rig.call;
};

// text padded with blanks to 79 columns in inverse, then 3 on 0 and a CR.
std::string expectedBar(std::string_view text);

#endif  // QUIL_TESTS_SUPPORT_FOUND_MAIL_H_
