#include "board/board.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <span>
#include <unordered_map>
#include <vector>

#include "board/logon.h"
#include "board/passwords.h"
#include "common/areafile.h"
#include "common/arealist.h"
#include "common/bytes.h"
#include "common/configfile.h"
#include "common/jambase.h"
#include "common/lastcaller.h"
#include "common/log.h"
#include "common/messagebase.h"
#include "common/msgfile.h"
#include "common/namekey.h"
#include "common/number.h"
#include "common/runcontext.h"
#include "common/text.h"
#include "common/textfile.h"
#include "common/words.h"
#include "platform/atomicwrite.h"
#include "platform/clock.h"
#include "platform/dosfile.h"
#include "platform/filesearch.h"
#include "platform/listener.h"
#include "platform/rawtty.h"
#include "platform/spawn.h"
#include "platform/terminal.h"

namespace {

// The board's DOS paths; drive C is the board folder.
constexpr std::string_view kSystemFolder = "C:\\OPUS";
constexpr std::string_view kUserIndex = "C:\\OPUS\\USER.IDX";
constexpr std::string_view kLastCallerName = "LASTUSER.BBS";
constexpr std::string_view kMailFolder = "C:\\QUILMAIL";
constexpr std::string_view kSysOpName = "Sam Sysop";
constexpr uint8_t kSysOpArea = 1;
constexpr uint8_t kNormalPrivilege = 80;
// A text file longer than this cannot become one message.
constexpr size_t kMaxTextFile = 64 * 1024;
// The longest text a posted message holds: the message text limit less the
// line end of the empty last line that every posted text ends with.
constexpr size_t kMaxStoredText = kMaxMessageText - 2;
// A posted message holds fewer lines than this (the door's own messages
// stay far below it too).
constexpr size_t kMaxPostedLines = 300;

struct BoardArea {
  uint8_t number;
  uint16_t attributes;
  std::string_view name;
  std::string_view msgFolder;
  uint8_t privilege;
  std::string_view echoTag;
  std::string_view hostFolder;  // below the board folder

  AreaRecord record() const {
    return {attributes, std::string(name), std::string(msgFolder), privilege, std::string(echoTag)};
  }
};

// TWIT 16, DISGRACE 48, NORMAL 80, WORTHY 96.
constexpr BoardArea kAreas[] = {
    {0, 0, "Netmail", "C:\\MAIL\\NETMAIL", 16, "", "mail/netmail"},
    {1, 0, "Messages to the SysOp", "C:\\MAIL\\SYSOP", 16, "", "mail/sysop"},
    {2, 0, "Local chat", "C:\\MAIL\\LOCAL", 48, "", "mail/local"},
    {3, kAreaEcho, "FidoNet SysOp chat", "C:\\MAIL\\FIDOSYS", 80, "FIDO_SYSOP", "mail/fidosys"},
    {4, kAreaEcho, "Linux talk", "C:\\MAIL\\LINUX", 96, "LINUX_TALK", "mail/linux"},
};

int fail(const std::string& what) {
  std::fprintf(stderr, "quilboard: %s\n", what.c_str());
  return kBoardFailed;
}

std::string hostPathOf(RunContext& run, std::string_view dosPath) {
  std::string host;
  (void)run.disk.resolvePath(dosPath, host, true);  // a path that does not resolve is named as given
  return host.empty() ? std::string(dosPath) : host;
}

// Reads the file at dosPath, at most limit bytes of it; fails with the DOS
// error when it cannot be read.
platform::FileResult readWholeFile(RunContext& run, std::string_view dosPath, std::string& bytes,
                                   size_t limit = SIZE_MAX) {
  platform::DosFile file;
  uint64_t size = 0;
  platform::FileResult result = file.open(run.disk, dosPath, platform::DosFile::Access::kRead);
  if (result.ok()) result = file.size(&size);
  if (result.ok()) {
    bytes.assign(size_t(std::min<uint64_t>(size, limit)), '\0');
    size_t got = 0;
    result = file.read(bytes.data(), bytes.size(), &got);
    bytes.resize(got);
  }
  return result;
}

platform::FileResult writeWholeFile(RunContext& run, std::string_view dosPath, std::string_view bytes) {
  return platform::replaceFileAtomically(run.disk, dosPath, bytes);
}

// Makes drive C the board folder dir; false (reported) when dir holds no
// board and mustExist.
bool openBoard(RunContext& run, const std::string& dir, bool mustExist, std::string& root) {
  std::error_code ec;
  root = std::filesystem::absolute(dir, ec).lexically_normal().string();
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  run.disk.setDriveRoot('C', root);
  if (!mustExist) return true;
  std::vector<platform::DirEntry> found;
  if (!platform::findFiles(run.disk, root + "/" + std::string(kBoardConfigName), platform::kAttrAnyFile,
                           found)
           .ok()) {
    fail(dir + " holds no board (no " + std::string(kBoardConfigName) + "); make one with quilboard init");
    return false;
  }
  return true;
}

std::string configText(const std::string& root) {
  std::string areas;
  for (const BoardArea& a : kAreas) areas += " " + std::to_string(a.number);
  return "; QuilMail and QuilComp configuration of a board made by quilboard.\n"
         "; Drive C is the board folder; every path below is a DOS path on it.\n"
         "DRIVE_C " +
         root +
         "\n"
         "SYSTEMNAME QuilBoard test board\n"
         "YOUR_NAME " +
         std::string(kSysOpName) +
         "\n"
         "SYSOP_MSG_AREA " +
         std::to_string(kSysOpArea) +
         "\n"
         "ZONENETNODENR 2:280/1\n"
         "ORIGINLINE QuilBoard, a board for QuilMail\n"
         "; The caller's line: stdio (the door's standard input and output),\n"
         "; fd:N, or a serial device such as /dev/ttyS0.\n"
         "COMPORT 0\n"
         "QUILMAIL_LINE stdio\n"
         "QUILMAIL_TIMEOUT 180\n"
         "LOGFILE C:\\OPUS\\QUILMAIL.LOG\n"
         "LASTUSENAME " +
         std::string(kLastCallerName) +
         "\n"
         "PATH_TO_OPUS C:\\OPUS\n"
         "PATH_TO_QUILMAIL C:\\QUILMAIL\n"
         "PATH_TO_SYSTEMDAT C:\\OPUS\n"
         "PATH_NAME_ECHOTOSS C:\\OPUS\\ECHOTOSS.LOG\n"
         "USE_ECHOTOSS YES\n"
         "; quilboard numbers an echo area's messages from 1, as a board without a\n"
         "; tosser does. Beside a *.MSG tosser, which keeps its high-water mark in\n"
         "; message 1 of every echo area, remove this line (the default is YES).\n"
         "ECHO_HIGHWATER NO\n"
         "DELETE_ECHOTOSS NO\n"
         "DELETE_MESSAGES NO\n"
         "BROADCASTNAME All\n"
         "BROADCAST YES\n"
         "CHECK_PRIV_ALWAYS NO\n"
         "SEARCHING... Searching for your mail, one moment please...\n"
         "LOCK_GROUP NO\n"
         "LOCK_GROUP_PRIV TWIT\n"
         "LOCK_GROUP_STR Sorry, your level of access does not allow a mail search.\n"
         "; The areas that QuilComp indexes.\n"
         "SYSTEMDATNRSDEC_1" +
         areas + "\n";
}

// A name as the board stores it (code page 437), for the sysop's terminal.
std::string shown(std::string_view name) {
  std::string text;
  platform::appendCp437AsUtf8(name, text);
  return text;
}

bool readUserKeys(RunContext& run, std::vector<uint32_t>& keys) {
  keys.clear();
  std::string bytes;
  if (!readWholeFile(run, kUserIndex, bytes).ok() || bytes.size() % 4 != 0) return false;
  for (size_t i = 0; i + 4 <= bytes.size(); i += 4)
    keys.push_back(getU32(reinterpret_cast<const uint8_t*>(&bytes[i])));
  return true;
}

platform::FileResult writeUserKeys(RunContext& run, const std::vector<uint32_t>& keys) {
  std::string bytes(keys.size() * 4, '\0');
  for (size_t i = 0; i < keys.size(); ++i) putU32(reinterpret_cast<uint8_t*>(&bytes[i * 4]), keys[i]);
  return writeWholeFile(run, kUserIndex, bytes);
}

// Adds the key of name, cut to the 35 characters a board record holds, so
// that it is the key the door and the compiler make of the stored name.
int addUserKey(RunContext& run, std::string_view name, bool quiet) {
  name = name.substr(0, kMaxLastCallerName);
  std::vector<uint32_t> keys;
  if (!readUserKeys(run, keys)) {
    return fail("cannot read " + hostPathOf(run, kUserIndex) + ", or its size is no multiple of 4");
  }
  uint32_t key = nameKey(name);
  for (uint32_t k : keys) {
    if (k == key) {
      if (!quiet) std::printf("%s is a user already\n", shown(name).c_str());
      return kBoardOk;
    }
  }
  keys.push_back(key);
  if (!writeUserKeys(run, keys).ok()) return fail("cannot write " + hostPathOf(run, kUserIndex));
  if (!quiet) std::printf("Added user %s\n", shown(name).c_str());
  return kBoardOk;
}

// Message text from a text file's bytes: lines may end with CR LF, CR or
// LF; each becomes a line of the message (long lines break at blanks).
int16_t textToLines(std::string_view text, MessageRecord& msg) {
  std::string cr;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    cr += text[i] == '\n' ? '\r' : text[i];
  }
  return cutMessageLines(cr, msg);
}

// Turns text from UTF-8 into code page 437 in place. Returns "" when every
// character has its place in that code page; otherwise text is unchanged,
// *badLine is the first line (counted from 1) that is no UTF-8 or holds a
// character that the code page lacks, and the result tells which ("is no
// UTF-8", "holds U+20AC, which code page 437 lacks").
std::string utf8ToCp437(std::string& text, size_t* badLine) {
  std::string out;
  size_t lineNumber = 1;
  for (size_t i = 0; i < text.size();) {
    const uint8_t lead = uint8_t(text[i]);
    if (lead == '\n' || (lead == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'))) ++lineNumber;
    if (lead < 0x80) {
      out += char(lead);
      ++i;
      continue;
    }
    // The sequence's length and the smallest code point it may carry.
    size_t length = 0;
    if (lead >= 0xC2 && lead <= 0xDF) length = 2;
    if (lead >= 0xE0 && lead <= 0xEF) length = 3;
    if (lead >= 0xF0 && lead <= 0xF4) length = 4;
    uint32_t codePoint = length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
    bool valid = length != 0 && i + length <= text.size();
    for (size_t k = 1; valid && k < length; ++k) {
      const uint8_t next = uint8_t(text[i + k]);
      valid = (next & 0xC0) == 0x80;
      codePoint = (codePoint << 6) | (next & 0x3F);
    }
    const uint32_t smallest = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
    valid = valid && codePoint >= smallest && codePoint <= 0x10FFFF;
    valid = valid && (codePoint < 0xD800 || codePoint > 0xDFFF);  // no surrogates
    *badLine = lineNumber;
    if (!valid) return "is no UTF-8";
    const uint8_t byte = platform::unicodeToCp437(codePoint);
    if (byte == 0) {
      char name[16];
      std::snprintf(name, sizeof name, "U+%04X", unsigned(codePoint));
      return std::string("holds ") + name + ", which code page 437 lacks";
    }
    out += char(byte);
    i += length;
  }
  text = std::move(out);
  return {};
}

// The lines of text in msg, as a posted message holds them: at most
// kMaxPostedLines - 1 lines and an empty last line, as the door's own
// messages have, so that the text ends with a line end and a tosser's
// SEEN-BY lines start on a line of their own; false (reported) when the
// text has too many lines.
bool postedLines(std::string_view text, MessageRecord& msg) {
  if (int16_t code = textToLines(text, msg); code != 0 || msg.lineCount >= kMaxPostedLines) {
    fail("the text has more than " + std::to_string(kMaxPostedLines - 1) + " lines");
    return false;
  }
  if (msg.lineCount > 0) {
    msg.lines.resize(msg.lineCount);
    msg.lines.emplace_back();
    ++msg.lineCount;
  }
  return true;
}

int textTooLong() {
  return fail("the text does not fit into a message: more than " + std::to_string(kMaxStoredText) +
              " bytes as stored, with CR LF line ends");
}

// Appends msg with text to the JAM base at basePath; echo tells an echo
// area. Says which number it got.
int postToJam(RunContext& run, const std::string& basePath, bool echo, MessageRecord& msg,
              std::string_view text) {
  if (!postedLines(text, msg)) return kBoardFailed;
  // The same text as a message file holds, as a JAM base keeps it.
  std::string jamText;
  if (!jamMessageText(msg, jamText).ok()) return textTooLong();
  JamMessage m;
  m.subfields = {{kJamSenderName, 0, msg.fromName}, {kJamReceiverName, 0, msg.toName}, {kJamSubject, 0, msg.subject}};
  m.text = std::move(jamText);
  const uint32_t now = jamDate(run.clock.localTime());
  m.header.dateWritten = now;
  m.header.dateProcessed = now;
  m.header.attribute = (echo ? kJamTypeEcho : kJamTypeLocal) | ((msg.attribute & kMsgPrivate) ? kJamPrivate : 0u) |
                       ((msg.attribute & kMsgLocal) ? kJamLocal : 0u);
  if (msg.attribute & kMsgReceived) {
    m.header.attribute |= kJamRead;
    m.header.dateReceived = now;
  }
  const std::string jhr = hostPathOf(run, basePath + ".JHR");
  JamBase base;
  platform::FileResult code = base.open(run.disk, basePath, platform::DosFile::Access::kReadWrite);
  if (code.ok()) code = base.appendMessage(m, 0, JamBase::kLockWaitMs, run.clock);
  if (code == platform::kLockViolation) return fail("cannot write " + jhr + ": another program holds its lock");
  if (code == kJamDamaged) return fail("cannot write " + jhr + ": the JAM base is damaged");
  if (!code.ok()) return fail("cannot write " + jhr + " (DOS error " + std::to_string(code.code()) + ")");
  std::printf("%s message %u\n", jhr.c_str(), unsigned(m.header.messageNumber));
  return kBoardOk;
}

// Writes the next message of area with text; path receives its DOS path
// (empty for a message of a JAM base, which says where it went itself).
int writeNext(RunContext& run, uint8_t area, MessageRecord& msg, std::string_view text, std::string& path) {
  AreaRecord record;
  if (!loadAreaFile(run.disk, area, kSystemFolder, record).ok()) {
    return fail("area " + std::to_string(area) + " has no area file " + areaFileName(area));
  }
  std::string folder = record.msgFolder;
  dropTrailingBackslash(folder);
  if (isJamBase(run.disk, folder))
    return postToJam(run, folder, (record.attributes & kAreaEcho) != 0, msg, text);
  MessagePath next = nextMessageFile(run.disk, folder);
  if (!next.error.ok())
    return fail("cannot search " + folder + " (DOS error " + std::to_string(next.error.code()) + ")");
  path = std::move(next.path);
  // Linux tossers name their message files in lower case.
  path.replace(path.size() - 4, 4, ".msg");

  if (!postedLines(text, msg)) return kBoardFailed;
  if (int code = writeMessage(run.disk, path, msg).code()) {
    if (code == kMessageTextTooLong) return textTooLong();
    return fail("cannot write " + hostPathOf(run, path) + " (DOS error " + std::to_string(code) + ")");
  }
  return kBoardOk;
}

MessageRecord newMessage(platform::Clock& clock, std::string_view from, std::string_view to,
                         std::string_view subject, bool isPrivate, bool received, bool local) {
  MessageRecord msg;
  DateTimeFields now = clock.localTime();
  msg.fromName = std::string(from.substr(0, kMaxMessageName));
  msg.toName = std::string(to.substr(0, kMaxMessageName));
  msg.subject = std::string(subject.substr(0, kMaxMessageSubject));
  msg.dateText = messageDateTime(now).substr(0, kMaxMessageDate);
  msg.dateWritten = msg.dateArrived = packDosDateTime(now);
  msg.attribute =
      uint16_t((isPrivate ? kMsgPrivate : 0) | (received ? kMsgReceived : 0) | (local ? kMsgLocal : 0));
  return msg;
}

// Writes the last-caller record for name and adds name to USER.IDX.
int writeLastCaller(RunContext& run, std::string_view name, uint8_t privilege, bool ansi, bool quiet) {
  if (int code = addUserKey(run, name, true)) return code;
  LastCallerRecord caller{std::string(name.substr(0, kMaxLastCallerName)), privilege,
                          ansi ? kUserAnsi : uint16_t(0)};
  std::string bytes(kLastCallerRecordSize, '\0');
  encodeLastCaller(caller, reinterpret_cast<uint8_t*>(bytes.data()));
  std::string path = std::string(kSystemFolder) + "\\" + std::string(kLastCallerName);
  if (!writeWholeFile(run, path, bytes).ok()) return fail("cannot write " + hostPathOf(run, path));
  if (!quiet) {
    std::printf("%s is logged on (privilege %u, %s)\n", shown(caller.name).c_str(), unsigned(privilege),
                ansi ? "ANSI" : "no ANSI");
  }
  return kBoardOk;
}

struct DemoMessage {
  uint8_t area;
  std::string_view from, to, subject;
  bool isPrivate, received;
  std::string_view text;
};

constexpr DemoMessage kDemoMessages[] = {
    {0, "Alice Walker", "John Smith", "Your node number", true, false,
     "Hello John,\n\nYour node number is 2:280/1234. Welcome to the network!\n\nAlice\n"},
    {2, "Mary Jones", "John Smith", "Meeting on Friday", false, false,
     "Hi John,\n\nAre you coming to the user meeting on Friday? We start at eight in the back room of "
     "the library, and there will be coffee and far too many cables.\n\nMary\n"},
    {2, "Sam Sysop", "All", "Welcome to the board", false, false,
     "Welcome, all of you, to the QuilBoard test board.\n\nQuilMail finds your mail when you log on. "
     "Read it, answer it with QuilEd, and tell me what you think.\n\nSam\n"},
    {2, "John Smith", "Mary Jones", "Re: Printer", false, true,
     "Mary,\n\nThe printer works again: it was the cable.\n\nJohn\n"},
    {3, "Bert de Groot", "John Smith", "Modem settings", false, false,
     "\x01MSGID: 2:280/5 5f3a10c2\n"
     "Hello John,\n\nFor your modem, try ATZ and then AT&F1, and set the port to 38400 with hardware "
     "flow control.\n\nBert\n\n--- QuilBoard\n * Origin: The Modem Shack (2:280/5)\n"
     "SEEN-BY: 280/1 5 1234\n\x01PATH: 280/5\n"},
    {3, "Bert de Groot", "John Smith", "Old news", false, true,
     "\x01MSGID: 2:280/5 5f3a10c1\nThis one you have read already.\n\n--- QuilBoard\n"
     " * Origin: The Modem Shack (2:280/5)\nSEEN-BY: 280/1 5\n"},
    {4, "Peter van Dijk", "John Smith", "Kernel question", false, false,
     "\x01MSGID: 2:280/7 61b2c3d4\nJohn,\n\nWhich kernel do you run on the board machine? Mine "
     "crashes every time the modem hangs up.\n\nPeter\n\n--- QuilBoard\n * Origin: Penguin Point (2:280/7)\n"
     "SEEN-BY: 280/1 7\n"},
    {0, "Alice Walker", "John Smith", "Re: A point system", true, false,
     "Hello John,\n\n JS> Can I run a point system behind my node?\n JS> And does it need a number of its "
     "own?\n\nYes, you can, and yes: every point gets a number below your node, such as 2:280/1234.1. "
     "Tell me when you are ready and I will send you the details.\n\n JS> Thanks for the quick answer last "
     "time!\n\nYou are welcome.\n\nAlice\n"},
    {4, "John Smith", "Peter van Dijk", "Re: Backups", false, false,
     "\x01MSGID: 2:280/1234 0badcafe\nPeter,\n\nI back up the mail folders every night.\n\nJohn\n\n"
     "--- QuilBoard\n * Origin: QuilBoard (2:280/1234)\nSEEN-BY: 280/1 7\n"},
};

// The SysOp's screens of the search outcome, CR LF added to each line: the
// mail-found screen carries the read question, the GBS ones are for callers
// with ANSI.
struct ScreenFile {
  std::string_view name;
  std::string_view text;
};

// A new board's screens: the door's own words and lines, so that its first
// caller sees what a board without screens would show, without the
// missing-file line. The door sets its own colours after each screen.
constexpr ScreenFile kPlainScreens[] = {
    {"QUIL_YES.GBS", "\n\x1b[0;1;36mFound some mail.. do you want to read it..(Y/n) ?\n"},
    {"QUIL_YES.BBS", "\nFound some mail.. do you want to read it..(Y/n) ?\n"},
    {"QUIL_NO.GBS", "\n\x1b[0;36mSorry, no mail for you this time...\n\x1b[0m\n\n"},
    {"QUIL_NO.BBS", "\nSorry, no mail for you this time...\n\n\n"},
};

// The demo board's screens.
constexpr ScreenFile kDemoScreens[] = {
    {"QUIL_YES.GBS",
     "\x1b[0;1;34m  "
     "\xDA\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
     "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xBF\n"
     "  \xB3\x1b[1;33m   You have mail waiting on QuilBoard! \x1b[1;34m\xB3\n"
     "  \xC0\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
     "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xD9\x1b[0m\n"
     "\n"
     "\x1b[0;36m  Do you want to read it now \x1b[1;37m(Y/n)\x1b[0;36m ? \x1b[0m\n"},
    {"QUIL_YES.BBS",
     "  ----------------------------------------\n"
     "     You have mail waiting on QuilBoard!\n"
     "  ----------------------------------------\n"
     "\n"
     "  Do you want to read it now (Y/n) ?\n"},
    {"QUIL_NO.GBS",
     "\x1b[0;1;34m  \xFE \x1b[0;36mNo new mail for you this time.\x1b[0m\n"
     "\x1b[0;36m    Why not write a message to the SysOp?\x1b[0m\n"
     "\n"},
    {"QUIL_NO.BBS",
     "  * No new mail for you this time.\n"
     "    Why not write a message to the SysOp?\n"
     "\n"},
};

constexpr std::string_view kDemoUsers[] = {"John Smith", "Mary Jones", "Peter van Dijk", "Alice Walker",
                                           "Bert de Groot"};

}  // namespace

bool toCodePage437(std::string& text, std::string_view what) {
  size_t line = 0;
  if (std::string bad = utf8ToCp437(text, &line); !bad.empty()) {
    fail(std::string(what) + " " + bad);
    return false;
  }
  return true;
}

int initBoard(RunContext& run, const std::string& dir, bool demo) {
  std::string root;
  openBoard(run, dir, false, root);
  if (root.find(' ') != std::string::npos) {
    return fail("the board folder's path must hold no blanks (it is one word of the configuration): " + root);
  }
  // The DRIVE_C line must fit into a configuration line of a path key.
  if (root.size() > kConfigPathLimit) {
    return fail("the board folder's path is longer than a configuration line allows: " + root);
  }
  if (!run.disk.makeFolder(root).ok()) return fail("cannot make the folder " + root);
  std::vector<platform::DirEntry> found;
  if (platform::findFiles(run.disk, root + "/" + std::string(kBoardConfigName), platform::kAttrAnyFile, found)
          .ok()) {
    return fail(root + " holds a board already");
  }
  for (std::string_view folder : {"opus", "quilmail"}) {
    if (!run.disk.makeFolder(root + "/" + std::string(folder)).ok()) return fail("cannot make " + root);
  }
  for (const BoardArea& a : kAreas) {
    if (!run.disk.makeFolder(root + "/" + std::string(a.hostFolder)).ok()) {
      return fail("cannot make " + root + "/" + std::string(a.hostFolder));
    }
    std::string bytes(kAreaFileRecordSize, '\0');
    encodeAreaFile(a.record(), reinterpret_cast<uint8_t*>(bytes.data()));
    std::string path = std::string(kSystemFolder) + "\\" + areaFileName(a.number);
    if (!writeWholeFile(run, path, bytes).ok()) return fail("cannot write " + hostPathOf(run, path));
  }
  if (!writeUserKeys(run, {}).ok()) return fail("cannot write " + hostPathOf(run, kUserIndex));
  // The SysOp is a user and logged on, so that the online door runs on a
  // board fresh from init.
  if (int code = writeLastCaller(run, kSysOpName, kNormalPrivilege, true, true)) return code;
  if (!writeWholeFile(run, root + "/" + std::string(kBoardConfigName), configText(root)).ok()) {
    return fail("cannot write the configuration in " + root);
  }

  for (const ScreenFile& screen :
       demo ? std::span<const ScreenFile>(kDemoScreens) : std::span<const ScreenFile>(kPlainScreens)) {
    std::string text;
    for (char c : screen.text) text += c == '\n' ? std::string("\r\n") : std::string(1, c);
    std::string path = std::string(kMailFolder) + "\\" + std::string(screen.name);
    if (!writeWholeFile(run, path, text).ok()) return fail("cannot write " + hostPathOf(run, path));
  }

  size_t users = 1, messages = 0;
  if (demo) {
    for (std::string_view user : kDemoUsers) {
      if (int code = addUserKey(run, user, true)) return code;
      ++users;
    }
    for (const DemoMessage& m : kDemoMessages) {
      MessageRecord msg = newMessage(run.clock, m.from, m.to, m.subject, m.isPrivate, m.received, false);
      std::string path;
      if (int code = writeNext(run, m.area, msg, m.text, path)) return code;
      ++messages;
    }
    if (int code = writeLastCaller(run, kDemoUsers[0], 80, true, true)) return code;
  }
  std::printf("Board made in %s\n", root.c_str());
  std::printf("Configuration: %s/%s\n", root.c_str(), std::string(kBoardConfigName).c_str());
  for (const BoardArea& a : kAreas) {
    std::printf("Area %u: %s%s%s\n", unsigned(a.number), std::string(a.name).c_str(),
                a.echoTag.empty() ? "" : ", echo ", std::string(a.echoTag).c_str());
  }
  std::printf("%zu users, %zu messages\n", users, messages);
  return kBoardOk;
}

int addUser(RunContext& run, const std::string& dir, std::string_view name) {
  std::string root;
  if (!openBoard(run, dir, true, root)) return kBoardFailed;
  std::string stored(name);
  if (!toCodePage437(stored, "NAME")) return kBoardFailed;
  return addUserKey(run, stored, false);
}

namespace {

std::string passwordFilePath(const std::string& root) { return root + "/" + std::string(kPasswordFileName); }

// Reads the board's password file (none: no entries); false (reported)
// when it cannot be read or is damaged.
bool readPasswordFile(RunContext& run, const std::string& root, std::vector<PasswordEntry>& entries) {
  entries.clear();
  const std::string path = passwordFilePath(root);
  std::vector<platform::DirEntry> found;
  if (!platform::findFiles(run.disk, path, platform::kAttrAnyFile, found).ok()) return true;  // none yet
  std::string text;
  // One byte more than a password file may have tells one too large.
  if (!readWholeFile(run, path, text, kMaxPasswordFile + 1).ok()) {
    fail("cannot read " + path);
    return false;
  }
  size_t badLine;
  if (text.size() > kMaxPasswordFile) {
    fail(path + " is too large for a password file");
  } else if (!parsePasswords(text, entries, badLine)) {
    fail(path + ", line " + std::to_string(badLine) + ", is damaged (a name, a TAB and an Argon2id hash)");
  } else {
    return true;
  }
  return false;
}

}  // namespace

int setUserPassword(RunContext& run, const std::string& dir, std::string_view name) {
  std::string root;
  if (!openBoard(run, dir, true, root)) return kBoardFailed;
  std::vector<PasswordEntry> entries;
  if (!readPasswordFile(run, root, entries)) return kBoardFailed;
  std::string password;
  bool tooLong;
  if (!platform::readHiddenLine("Password: ", kMaxPassword, password, tooLong)) {
    return fail("no password on standard input");
  }
  if (password.empty()) return fail("the password is empty");
  if (tooLong) return fail("the password is longer than " + std::to_string(kMaxPassword) + " characters");
  if (!setPassword(entries, name, password)) {
    return fail("cannot make the password's hash (libsodium failed)");
  }
  if (int code = addUserKey(run, name, false)) return code;
  const std::string path = passwordFilePath(root);
  bool written =
      platform::replaceFileAtomically(run.disk, path, formatPasswords(entries), platform::FileReaders::kOwner)
          .ok();
  if (!written) return fail("cannot write " + path);
  std::printf("Password set for %.*s in %s\n", int(name.size()), name.data(), path.c_str());
  return kBoardOk;
}

int logOn(RunContext& run, const std::string& dir, std::string_view name, uint8_t privilege, bool ansi) {
  std::string root;
  if (!openBoard(run, dir, true, root)) return kBoardFailed;
  std::string stored(name);
  if (!toCodePage437(stored, "NAME")) return kBoardFailed;
  return writeLastCaller(run, stored, privilege, ansi, false);
}

int postMessage(RunContext& run, const std::string& dir, const PostOptions& options) {
  std::string root;
  if (!openBoard(run, dir, true, root)) return kBoardFailed;
  std::string text;
  // One byte more than a text may have tells a text that is too long.
  if (!options.textFile.empty() && !readWholeFile(run, options.textFile, text, kMaxTextFile + 1).ok()) {
    return fail("cannot read the text file " + options.textFile);
  }
  if (text.size() > kMaxTextFile)
    return fail("the text file " + options.textFile + " is too long for a message");
  if (text.find('\0') != std::string::npos) {
    return fail("the text file " + options.textFile + " holds a NUL byte, which would end the message there");
  }
  size_t badLine = 0;
  if (std::string bad = utf8ToCp437(text, &badLine); !bad.empty()) {
    return fail("the text file " + options.textFile + ", line " + std::to_string(badLine) + ", " + bad);
  }
  std::string from = options.from, to = options.to, subject = options.subject;
  if (!toCodePage437(from, "the --from NAME") || !toCodePage437(to, "the --to NAME") ||
      !toCodePage437(subject, "the --subject TEXT")) {
    return kBoardFailed;
  }
  MessageRecord msg =
      newMessage(run.clock, from, to, subject, options.isPrivate, options.received, options.local);
  std::string path;
  if (int code = writeNext(run, options.area, msg, text, path)) return code;
  if (!path.empty()) std::printf("%s\n", hostPathOf(run, path).c_str());
  return kBoardOk;
}

namespace {

// Logons that serve lets run at once: from one address, and in all. A
// connection beyond them is told so and closed at once.
constexpr size_t kLogonsPerAddress = 3;
constexpr size_t kLogonsAtOnce = 64;
// Password checks that run at once: each Argon2id check takes 64 MiB.
constexpr int kChecksAtOnce = 2;
// After a wrong password an address waits this long for its next check,
// twice as long after each further one, at most kLongestDelayMs; a right
// password ends the wait, an hour without a wrong one forgets them.
constexpr uint64_t kFirstDelayMs = 1000;
constexpr uint64_t kLongestDelayMs = 60 * 1000;
constexpr uint64_t kForgetFailuresMs = 60 * 60 * 1000;
// How long a logon that is done waits for serve's answer of a node.
constexpr int32_t kNodeAnswerMs = 5000;

// The bytes of the channel between serve and the process of a logon.
constexpr uint8_t kAskCheck = 'C';  // logon: a password to check
constexpr uint8_t kGoCheck = 'G';   // serve: check it now
constexpr uint8_t kFits = 'P';      // logon: it fitted
constexpr uint8_t kFails = 'F';     // logon: it did not
constexpr uint8_t kAskNode = 'L';   // logon: done, a node please; serve: the node, 0 for none

// The DOOR32.SYS of a telnet call: comm type 2 and the socket's handle,
// the caller, the security level, ANSI and the node number.
std::string door32Text(int handle, std::string_view name, uint8_t privilege, bool ansi, unsigned node) {
  const std::string lines[] = {"2",
                               std::to_string(handle),
                               "38400",
                               "quilboard",
                               "1",
                               std::string(name),
                               std::string(name),
                               std::to_string(privilege),
                               "60",
                               ansi ? "1" : "0",
                               std::to_string(node)};
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// The logon process's side of serve's control of the checks.
class ChannelGate : public PasswordGate {
 public:
  explicit ChannelGate(int channel) : channel_(channel) {}
  bool waitTurn(int32_t timeoutMs) override {
    return platform::sendByte(channel_, kAskCheck) && platform::receiveByte(channel_, timeoutMs) == kGoCheck;
  }
  void checked(bool fits) override { platform::sendByte(channel_, fits ? kFits : kFails); }

 private:
  int channel_;
};

// Whether the callers' terminals speak UTF-8, by the door's own rule: the
// board's configuration read as the door reads it (lines ending at CR, CR LF
// or LF), its last CALLER_CHARSET line, then the environment's value unless
// empty; each CP437 or UTF8 (UTF-8 too) in any case, any other value
// changing nothing.
bool callersTypeUtf8(RunContext& run, const std::string& root) {
  bool utf8 = false;
  const auto take = [&utf8](std::string_view value) {
    const std::string word = upperCase(value);
    if (word == "CP437") utf8 = false;
    if (word == "UTF8" || word == "UTF-8") utf8 = true;
  };
  TextFileReader config;
  if (config.open(run.disk, root + "/" + std::string(kBoardConfigName)).ok()) {
    for (std::string line; config.readLine(line, kConfigLineLimit);) {
      if (configLineKey(line) == "CALLER_CHARSET") take(configLineValue(line, ConfigValue::kOneWord));
    }
    (void)config.close();  // read only
  }
  if (const char* env = std::getenv("CALLER_CHARSET"); env != nullptr && *env != '\0') take(env);
  return utf8;
}

// A call in its own process: the logon (the name asked for when the board
// serves no fixed NAME, the password of a user who has one, read from the
// password file as it is now, each check in its turn from serve), then a
// node from serve, the last-caller record of a fixed NAME, the node's
// DOOR32.SYS in DIR/node<N>, and the door on the connection. Returns only
// when that failed: 127 when the door could not be run.
int runCall(RunContext& run, const std::string& root, const std::string& door, int connection, int channel,
            const std::string& from, bool utf8, const ServeOptions& o) {
  std::vector<PasswordEntry> passwords;
  bool open = readPasswordFile(run, root, passwords);
  // The last password may have gone since the board began off loopback.
  if (open && passwords.empty() && !platform::isLoopbackAddress(o.address)) {
    open = false;
    fail("no user of the board has a password any more, so a call on " + o.address + " is refused");
  }
  if (!open) {
    platform::sendOnConnection(connection,
                               "\r\nThe board cannot take calls now, please call again later.\r\n");
    return kBoardFailed;
  }
  std::string name;
  ChannelGate gate(channel);
  const LogonRequest logon{connection, from, o.name, &passwords, o.logonTimeoutSeconds * 1000, &gate, utf8};
  if (!logOnCaller(logon, name)) return kBoardFailed;
  const int node = platform::sendByte(channel, kAskNode) ? platform::receiveByte(channel, kNodeAnswerMs) : -1;
  if (node <= 0) {
    platform::sendOnConnection(
        connection, "\r\nAll " + std::to_string(o.nodes) + " nodes are busy, please call again later.\r\n");
    return kBoardFailed;
  }
  if (!o.name.empty()) {
    if (int code = writeLastCaller(run, o.name, o.privilege, o.ansi, false)) return code;
  } else {
    std::printf("Node %d: %s is logged on (privilege %u, %s)\n", node, name.c_str(), unsigned(o.privilege),
                o.ansi ? "ANSI" : "no ANSI");
  }
  std::fflush(stdout);
  const std::string folder = "C:\\node" + std::to_string(node);
  const std::string dropFile = folder + "\\DOOR32.SYS";
  (void)run.disk.makeFolder(folder);  // a folder that cannot be made fails the write below
  if (!writeWholeFile(run, dropFile, door32Text(connection, name, o.privilege, o.ansi, unsigned(node)))
           .ok()) {
    return fail("cannot write " + hostPathOf(run, dropFile));
  }
  // One node's door has the board's terminal as its local screen and
  // keyboard; among many nodes none has.
  if (o.nodes > 1) platform::detachStandardStreams();
  platform::execProgram(door, {std::string(kBoardConfigName)}, root,
                        {{"QUILMAIL_DROPFILE", hostPathOf(run, dropFile)}}, connection);
  return 127;
}

// A logon under way, in the process pid, with its channel (-1 once the
// process has closed it).
struct Logon {
  int pid = 0;
  int channel = -1;
  std::string from;
  bool waiting = false;   // its check waits for its turn
  bool checking = false;  // its check runs
};

// What serve keeps of an address: its wrong passwords and when it may have
// its next check.
struct AddressState {
  int failures = 0;
  uint64_t nextCheckMs = 0;
  uint64_t lastFailureMs = 0;
  bool checking = false;  // one check of the address at a time
};

// The logons and nodes of serve, and the turns of the password checks.
class Switchboard {
 public:
  Switchboard(platform::Clock& clock, const ServeOptions& o, std::string door)
      : clock_(clock), door_(std::move(door)), calls_(o.nodes + 1, 0) {}

  // Whether a connection from address may start a logon now.
  bool roomFor(const std::string& address) const {
    if (logons_.size() >= kLogonsAtOnce) return false;
    return size_t(std::count_if(logons_.begin(), logons_.end(),
                                [&](const Logon& l) { return l.from == address; })) < kLogonsPerAddress;
  }
  void started(int pid, int channel, const std::string& from) { logons_.push_back(Logon{pid, channel, from}); }

  // The descriptors to wait on, in the order of logons.
  std::vector<int> channels() const {
    std::vector<int> fds;
    for (const Logon& l : logons_) fds.push_back(l.channel);
    return fds;
  }

  // Takes what the logon at index said (its channel is readable).
  void heard(size_t index, uint64_t now) {
    Logon& l = logons_[index];
    const int byte = platform::receiveByte(l.channel, 0);
    if (byte == kAskCheck) {
      l.waiting = true;
    } else if (byte == kFits || byte == kFails) {
      endCheck(l, byte == kFails, now);
    } else if (byte == kAskNode) {
      const auto free = std::find(calls_.begin() + 1, calls_.end(), 0);
      const unsigned node = free == calls_.end() ? 0 : unsigned(free - calls_.begin());
      platform::sendByte(l.channel, uint8_t(node));
      if (node != 0) {
        calls_[node] = l.pid;
        platform::closeConnection(l.channel);
        logons_.erase(logons_.begin() + long(index));
      }
    } else if (byte != -2) {
      // Gone without a word: a check it held counts as a wrong password.
      endCheck(l, true, now);
      platform::closeConnection(l.channel);
      l.channel = -1;
      l.waiting = false;
    }
  }

  // Gives waiting checks their turn; the milliseconds until the next one
  // may start (-1: none waits for a time).
  int32_t giveTurns(uint64_t now) {
    uint64_t next = UINT64_MAX;
    for (Logon& l : logons_) {
      if (!l.waiting || checks_ >= kChecksAtOnce) continue;
      AddressState& a = addresses_[l.from];
      if (a.checking) continue;
      if (now < a.nextCheckMs) {
        next = std::min(next, a.nextCheckMs - now);
        continue;
      }
      l.waiting = false;
      if (!platform::sendByte(l.channel, kGoCheck)) continue;
      l.checking = a.checking = true;
      ++checks_;
    }
    // Addresses quiet for long are forgotten, so the table stays small.
    for (auto it = addresses_.begin(); it != addresses_.end();) {
      const bool quiet = !it->second.checking && now - it->second.lastFailureMs >= kForgetFailuresMs;
      it = quiet ? addresses_.erase(it) : std::next(it);
    }
    return next == UINT64_MAX ? -1 : int32_t(next);
  }

  // Frees the node or the logon of every process that has ended; the exit
  // code of pid's when it has (-1: the door could not run), else -2.
  int reap(int pid) {
    platform::drainChildEnded();
    int result = -2;
    int code;
    for (int ended; (ended = platform::reapChild(false, code)) > 0;) {
      if (ended == pid) result = code;
      const auto node = std::find(calls_.begin() + 1, calls_.end(), ended);
      if (node != calls_.end()) {
        *node = 0;
        if (code < 0) {
          fail("cannot run the door " + door_);
        } else {
          std::printf("Node %zu: The door ended with exit code %d\n", size_t(node - calls_.begin()), code);
        }
        continue;
      }
      const auto logon =
          std::find_if(logons_.begin(), logons_.end(), [&](const Logon& l) { return l.pid == ended; });
      if (logon == logons_.end()) continue;
      endCheck(*logon, true, clock_.nowMs());
      platform::closeConnection(logon->channel);
      std::printf("Call from %s: the logon ended without a call\n", logon->from.c_str());
      logons_.erase(logon);
    }
    std::fflush(stdout);
    return result;
  }

 private:
  void endCheck(Logon& l, bool failed, uint64_t now) {
    if (!l.checking) return;
    l.checking = false;
    --checks_;
    AddressState& a = addresses_[l.from];
    a.checking = false;
    if (failed) {
      ++a.failures;
      a.lastFailureMs = now;
      a.nextCheckMs = now + std::min(kLongestDelayMs, kFirstDelayMs << std::min(a.failures - 1, 16));
    } else {
      a = AddressState();
    }
  }

  platform::Clock& clock_;
  const std::string door_;
  std::vector<int> calls_;  // the process of each node's call, 0 for a free node; index 0 unused
  std::vector<Logon> logons_;
  std::unordered_map<std::string, AddressState> addresses_;
  int checks_ = 0;
};

}  // namespace

int serveCalls(RunContext& run, const std::string& dir, const ServeOptions& o) {
  std::string root;
  if (!openBoard(run, dir, true, root)) return kBoardFailed;
  std::vector<PasswordEntry> passwords;
  if (!readPasswordFile(run, root, passwords)) return kBoardFailed;
  const bool loopback = platform::isLoopbackAddress(o.address);
  if (passwords.empty() && !loopback) {
    fail("no user of the board has a password, so it takes calls on a loopback address only, not on " +
         o.address + " (give users passwords with quilboard user DIR NAME --password)");
    return kBoardUsage;
  }
  std::string door = o.doorProgram.empty() ? platform::executableFolder() + "/quilmail" : o.doorProgram;
  platform::TcpListener listener;
  if (int err = listener.listen(o.address, o.port)) {
    return fail("cannot take calls on " + o.address + " port " + std::to_string(o.port) + ": " +
                std::strerror(err));
  }
  std::printf("Waiting for callers on %s port %u (telnet %s %u)\n", o.address.c_str(),
              unsigned(listener.port()), o.address.c_str(), unsigned(listener.port()));
  if (passwords.empty()) std::printf("No user has a password: calls are taken from this machine only\n");
  std::fflush(stdout);
  const bool utf8 = callersTypeUtf8(run, root);
  const int childEnded = platform::childEndedWakeFd();
  Switchboard board(run.clock, o, door);
  int firstCall = 0;  // with once, the process of the one call taken
  // The loop only accepts, starts, gives turns and reaps: each call's
  // logon runs in the call's own process, so no caller waits for another.
  for (;;) {
    const int32_t wait = board.giveTurns(run.clock.nowMs());
    std::vector<int> fds = {childEnded, o.once && firstCall != 0 ? -1 : listener.descriptor()};
    const std::vector<int> channels = board.channels();
    fds.insert(fds.end(), channels.begin(), channels.end());
    std::vector<bool> ready;
    platform::waitReadable(fds, wait, ready);
    const uint64_t now = run.clock.nowMs();
    for (size_t i = channels.size(); i-- > 0;) {
      if (ready[2 + i]) board.heard(i, now);
    }
    if (ready[0] || o.once) {
      const int code = board.reap(firstCall);
      if (o.once && firstCall != 0 && code != -2) return code < 0 ? kBoardFailed : code;
    }
    if (!ready[1]) continue;
    int connection = listener.accept();
    if (connection < 0 && errno == EAGAIN) continue;
    if (connection < 0) return fail(std::string("cannot take a call: ") + std::strerror(errno));
    const std::string from = platform::peerAddress(connection);
    if (!board.roomFor(from)) {
      platform::sendOnConnection(connection,
                                 "\r\nToo many calls are logging on from your address, please call again later.\r\n");
      platform::closeConnection(connection);
      continue;
    }
    int channel = -1, childChannel = -1;
    if (int err = platform::openChildChannel(channel, childChannel)) {
      platform::closeConnection(connection);
      return fail(std::string("cannot start a call: ") + std::strerror(err));
    }
    int pid = platform::startChild([&] {
      platform::closeConnection(channel);
      return runCall(run, root, door, connection, childChannel, from, utf8, o);
    });
    platform::closeConnection(connection);
    platform::closeConnection(childChannel);
    if (pid < 0) return fail(std::string("cannot start a call: ") + std::strerror(errno));
    board.started(pid, channel, from);
    if (o.once) firstCall = pid;
  }
}

namespace {

constexpr std::string_view kAreaListKey = kAreaList1Key;

// Whether number stands in the area lists of the configuration text, as
// the compiler reads them: the last line of each list counts.
bool listsArea(std::string_view config, uint8_t number) {
  std::string lists[2];
  for (std::string_view rest = config; !rest.empty();) {
    const size_t end = std::min(rest.find('\n'), rest.size());
    const std::string_view line = rest.substr(0, end);
    rest.remove_prefix(std::min(end + 1, rest.size()));
    const std::string key = configLineKey(line);
    if (key == kAreaList1Key || key == kAreaList2Key)
      lists[key == kAreaList1Key ? 0 : 1] = configLineValue(line, ConfigValue::kWholeLine);
  }
  return areaListNames(lists[0], number) || areaListNames(lists[1], number);
}

// Adds number to the last SYSTEMDATNRSDEC_1 line of the board's
// configuration (a new line when there is none), so that the next full
// compile indexes the area. Says what it did.
int listArea(RunContext& run, const std::string& root, uint8_t number) {
  const std::string path = root + "/" + std::string(kBoardConfigName);
  std::string config;
  if (!readWholeFile(run, path, config).ok()) return fail("cannot read " + path);
  if (listsArea(config, number)) {
    std::printf("Area %u: listed in the configuration already\n", unsigned(number));
    return kBoardOk;
  }
  // The end of the last line whose key is the first list's.
  size_t listEnd = std::string::npos;
  for (size_t at = 0; at < config.size();) {
    size_t end = std::min(config.find('\n', at), config.size());
    if (configLineKey(std::string_view(config).substr(at, end - at)) == kAreaListKey) listEnd = end;
    at = end + 1;
  }
  const std::string entry = " " + std::to_string(number);
  if (listEnd == std::string::npos) {
    if (!config.empty() && config.back() != '\n') config += '\n';
    config += std::string(kAreaListKey) + entry + "\n";
  } else {
    if (listEnd > 0 && config[listEnd - 1] == '\r') --listEnd;
    const size_t lineStart = config.rfind('\n', listEnd == 0 ? 0 : listEnd - 1);
    const size_t length = listEnd - (lineStart == std::string::npos ? 0 : lineStart + 1);
    if (length + entry.size() > kConfigLineLimit) {
      return fail("the " + std::string(kAreaListKey) + " line of " + path + " has no room for area " +
                  std::to_string(number) + "; list it in SYSTEMDATNRSDEC_2");
    }
    config.insert(listEnd, entry);
  }
  if (!writeWholeFile(run, path, config).ok()) return fail("cannot write " + path);
  std::printf("Area %u: added to %s in %s\n", unsigned(number), std::string(kAreaListKey).c_str(),
              path.c_str());
  return kBoardOk;
}

// Makes an empty JAM base at the DOS path base (its folder too, when
// missing), unless one is there. Says what it did.
int makeJamBase(RunContext& run, uint8_t number, const std::string& base) {
  if (isJamBase(run.disk, base)) {
    std::printf("Area %u: JAM base %s there already\n", unsigned(number),
                hostPathOf(run, base + ".JHR").c_str());
    return kBoardOk;
  }
  const std::string made = lowerCase(base);
  const size_t cut = made.find_last_of("\\");
  if (cut != std::string::npos && cut > 2 && !run.disk.makeFolder(made.substr(0, cut)).ok()) {
    return fail("cannot make the folder of the JAM base " + base + " (" +
                hostPathOf(run, made.substr(0, cut)) + ")");
  }
  if (int code = createJamBase(run.disk, made, jamDate(run.clock.localTime())).code()) {
    return fail("cannot make the JAM base " + base + " at " + hostPathOf(run, made + ".jhr") +
                " (DOS error " + std::to_string(code) + ")");
  }
  std::printf("Area %u: JAM base %s made\n", unsigned(number), hostPathOf(run, made + ".jhr").c_str());
  return kBoardOk;
}

}  // namespace

int writeArea(RunContext& run, const std::string& dir, uint8_t number, const AreaRecord& area, bool jam) {
  std::string root;
  openBoard(run, dir, false, root);
  std::vector<platform::DirEntry> found;
  const bool board =
      platform::findFiles(run.disk, root + "/" + std::string(kBoardConfigName), platform::kAttrAnyFile, found)
          .ok();
  const std::string path = (board ? std::string(kSystemFolder) : root) + "\\" + areaFileName(number);
  std::string bytes(kAreaFileRecordSize, '\0');
  encodeAreaFile(area, reinterpret_cast<uint8_t*>(bytes.data()));
  if (!writeWholeFile(run, path, bytes).ok()) return fail("cannot write " + hostPathOf(run, path));
  std::printf("Area %u: %s written\n", unsigned(number), hostPathOf(run, path).c_str());
  if (!board) {
    std::printf("Area %u: list it in SYSTEMDATNRSDEC_1 of the configuration and make its %s %s\n",
                unsigned(number), jam ? "JAM base" : "folder", area.msgFolder.c_str());
    return kBoardOk;
  }
  // The message folder, on the board's drive C; made in lower case, as Linux
  // tossers name their folders.
  std::string folder = area.msgFolder;
  dropTrailingBackslash(folder);
  if (jam) {
    if (int code = makeJamBase(run, number, folder)) return code;
    return listArea(run, root, number);
  }
  std::string host;
  const bool exists = run.disk.resolvePath(folder, host).ok() && std::filesystem::is_directory(host);
  if (!exists) {
    if (!run.disk.makeFolder(lowerCase(folder)).ok()) {
      return fail("cannot make the area's folder " + folder + " (" + hostPathOf(run, folder) + ")");
    }
    std::printf("Area %u: folder %s made\n", unsigned(number), hostPathOf(run, folder).c_str());
  }
  return listArea(run, root, number);
}
