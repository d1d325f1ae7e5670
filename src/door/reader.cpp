#include "door/reader.h"

#include <cstdint>
#include <string>

#include "common/msgfile.h"
#include "common/outputfilter.h"
#include "common/status.h"
#include "common/text.h"
#include "common/words.h"
#include "door/call.h"
#include "door/console.h"
#include "door/editor.h"
#include "door/foundlist.h"
#include "door/quoting.h"
#include "door/settings.h"
#include "platform/dosfile.h"

namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kContinue = " Press <ENTER> to continue. . .";
// The help and credits screens end with this bar, a blank after the dots.
constexpr std::string_view kContinueBlank = " Press <ENTER> to continue. . . ";
// Numbers of the list: a row holds 13 (5 columns each); the screen holds 21 rows.
constexpr int kColumnLimit = 60;
constexpr int kRowLimit = 21;
// The text pauses before every 18th line.
constexpr int kLinesPerPage = 18;

std::string inverse() { return colourCode(0, 7); }

// A number as the title shows it: decimal, cut to its first three characters.
std::string titleNumber(int n) { return std::to_string(n).substr(0, 3); }

// The path of message number in the folder of msgPath.
std::string linkedPath(std::string_view msgPath, uint16_t number) {
  size_t slash = msgPath.find_last_of("\\/:");
  std::string_view folder =
      slash == std::string_view::npos ? std::string_view() : msgPath.substr(0, slash + 1);
  return std::string(folder) + std::to_string(number) + ".MSG";
}

// The top of a message screen: title in inverse, then the By, To, Re and Dt
// lines and an empty line. The private and received marks are left out for
// a gone message; last adds the last-message mark.
std::string messageHeader(std::string_view title, const MessageRecord& msg, bool gone, bool last) {
  std::string out = inverse() + padRight(title, kBarWidth) + std::string(kLineEnd);
  out += colourCode(11, 0) + " By : " + padRight(blankControls(msg.fromName), 25);
  if (!gone && (msg.attribute & kMsgPrivate)) out += colourCode(14, 0) + "  (Private Msg)";
  out += kLineEnd;
  out += colourCode(11, 0) + " To : " + padRight(blankControls(msg.toName), 25);
  if (!gone && (msg.attribute & kMsgReceived)) out += colourCode(14, 0) + "  (Received)";
  if (last) out += colourCode(14, 0) + "  (Last Message)";
  out += kLineEnd;
  out += colourCode(11, 0) + " Re : " + blankControls(msg.subject) + std::string(kLineEnd);
  out += colourCode(11, 0) + " Dt : " + blankControls(msg.dateText) + colourCode(7, 0) +
         std::string(kLineEnd) + std::string(kLineEnd);
  return out;
}

// The rule drawn above a message's text.
std::string textRule() {
  return "\r" + colourCode(14, 0) + std::string(kBarWidth, ruleChar) + "\r" + std::string(kLineEnd);
}

// The end of the option bar after "<Q>uit": the link keys that the message
// has, in the five columns left of the 79.
std::string_view linkKeys(const MessageRecord& msg) {
  if (msg.replyTo != 0 && msg.nextReply != 0) return " <[]>";
  if (msg.replyTo != 0) return " <[> ";
  if (msg.nextReply != 0) return " <]> ";
  return "     ";
}

class Reader {
 public:
  void run();

 private:
  void openList();
  FoundRecord readRecord(int number);
  void showList();
  void showMessage();
  void act(char key);
  void readText();
  // Writes out and the lines of msg as reading shows them, with a pause
  // every 18 lines; returns what is left to write after the last line.
  std::string showLines(const MessageRecord& msg, std::string out);
  // The linked message number (0: none) and the links from it, until the
  // caller returns to the found message.
  void followLinks(uint16_t number);
  // Reads message number of the found message's folder into msg; false,
  // with msg unchanged, when there is no such link or no readable file.
  bool readLinked(uint16_t number, MessageRecord& msg);
  void noLinkedMessage();
  void showHelp();
  void showCredits();
  bool confirm(std::string_view title);
  void markReceived();
  void next() {
    if (current_ < total_) ++current_;
  }
  bool toBroadcast() const { return upperCase(messageRecord.toName) == doorSettings.broadcastName; }
  // Keeps the first code that must reach the next key prompt.
  void handOn(int16_t code) {
    if (pending_ == 0) pending_ = code;
  }
  // A key prompt that first puts the pending code into the status word, so
  // that getKey shows its notice, or stops the door, whatever ran between.
  char prompt(std::string_view accepted) {
    setStatus(pending_);
    pending_ = 0;
    return promptKey(accepted);
  }

  platform::DosFile list_;
  int16_t total_ = 0;
  int16_t current_ = 1;
  bool gone_ = false;
  bool textRead_ = false;  // the current message's text was read whole
  bool quit_ = false;
  FoundRecord record_;
  // The linked message on screen; never the found message's record.
  MessageRecord linked_;
  // A code for the next key prompt: the message read's notice (210, 211) or
  // a DOS error of the read or of a header rewrite.
  int16_t pending_ = 0;
};

void Reader::openList() {
  if (int code = list_.open(doorSettings.foundListFile, platform::DosFile::Access::kRead))
    runtimeError(int16_t(code));
  uint64_t size = 0;
  if (int code = list_.size(&size)) runtimeError(int16_t(code));
  uint64_t records = size / kFoundRecordSize;
  total_ = int16_t(records > INT16_MAX ? INT16_MAX : records);
}

FoundRecord Reader::readRecord(int number) {
  uint8_t bytes[kFoundRecordSize];
  int code = list_.seek(uint64_t(number - 1) * kFoundRecordSize);
  if (code == 0) code = list_.readExact(bytes, sizeof bytes);
  if (code != 0) runtimeError(int16_t(code));
  FoundRecord record;
  decodeFoundRecord(bytes, &record);
  return record;
}

void Reader::showList() {
  std::string out;
  clearScreen();
  out += bar(" QuilMail v3.15 Message List (rbml)");
  std::string lastArea;
  int row = 1;
  if (total_ >= kFoundListLimit) {
    out += std::string(kLineEnd) + colourCode(14, 0) + "Only the first " + std::to_string(kFoundListLimit) +
           " messages are listed.";
    ++row;
  }
  int column = 0;
  for (int n = 1; n <= total_; ++n) {
    FoundRecord record = readRecord(n);
    if (record.areaName != lastArea) {
      lastArea = record.areaName;
      out += std::string(kLineEnd) + std::string(kLineEnd) + colourCode(3, 0) + "Area: " + colourCode(15, 0) +
             capitalizeWords(blankControls(record.areaName)) + std::string(kLineEnd) + colourCode(3, 0) +
             "Msg. Nr.(s): ";
      column = 0;
      row += 4;
    }
    if (column != 0) out += colourCode(7, 0) + ", ";
    out += colourCode(14, 0) + blankControls(messageNumberText(record.msgPath));
    column += 5;
    if (column > kColumnLimit) {
      out += std::string(kLineEnd) + colourCode(3, 0) + std::string(13, ' ');
      column = 0;
      row += 1;
    }
    if (row > kRowLimit) {
      row = 1;
      out += std::string(kLineEnd) + bar(kContinue);
      consoleWrite(out);
      out.clear();
      promptKey("\r");
      out += colourCode(3, 0) + std::string(kBarWidth, ' ') + colourCode(3, 0) + "\r";
      if (column != 0) {
        out += colourCode(3, 0) + std::string(13, ' ');
        column = 0;
        row += 1;
      }
    }
  }
  out += std::string(kLineEnd) + std::string(kLineEnd) + bar(kContinue);
  consoleWrite(out);
  promptKey("\r");
}

void Reader::showMessage() {
  record_ = readRecord(current_);
  gone_ = false;
  textRead_ = false;
  if (readHeader(record_.msgPath, messageRecord) != 0) {
    gone_ = true;
    messageRecord.fromName = " ";
    messageRecord.toName = " You've deleted this Msg";
    messageRecord.subject = " ";
    messageRecord.dateText.clear();
    messageRecord.replyTo = 0;
    messageRecord.nextReply = 0;
  } else {
    const int16_t code = int16_t(readMessage(record_.msgPath, messageRecord));
    textRead_ = code == 0;
    handOn(code);
  }

  const MessageRecord& msg = messageRecord;
  std::string title = " Message : " + titleNumber(current_) + " of " + titleNumber(total_) +
                      "  Area : " + capitalizeWords(blankControls(record_.areaName));
  clearScreen();
  std::string out = messageHeader(title, msg, gone_, current_ == total_);

  const bool personal = !gone_ && !toBroadcast();
  out += inverse();
  out += gone_ ? std::string(8, ' ') : " <R>ead ";
  if (total_ == 1) {
    out += std::string(18, ' ');
  } else if (current_ == 1) {
    out += "<N>ext            ";
  } else if (current_ == total_) {
    out += "       <P>revious ";
  } else {
    out += "<N>ext <P>revious ";
  }
  out += gone_ ? std::string(9, ' ') : "<+>Reply ";
  out += personal && doorSettings.deleteMessages ? "<D>elete " : std::string(9, ' ');
  out += personal ? "<M>ark " : std::string(7, ' ');
  out += "<H>elp <C>redits <Q>uit";
  out += linkKeys(msg);
  out += colourCode(7, 0) + "\r";
  consoleWrite(out);
}

void Reader::readText() {
  consoleWrite(textRule());
  // The mark is on disk before the text is shown; a message whose text could
  // not be read (too large, too many lines, a read error) is not marked, nor
  // is mail to the broadcast name.
  if (textRead_ && !toBroadcast()) markReceived();

  std::string out = showLines(messageRecord, "");
  out += current_ < total_ ? bar(" <R>eply to this message <N>ext Message ")
                           : bar(" This was the last message, <R>eply to this message, <M>enu or <Q>uit ");
  consoleWrite(out);
  char key = prompt("\rMNQR");
  if (key == 'R') runEditor(record_, messageRecord);
  if (key == 'Q') quit_ = true;
  next();
}

std::string Reader::showLines(const MessageRecord& msg, std::string out) {
  // One filter for the whole text: a sequence cut at a line's end or
  // across a pause is still recognised as one.
  TextFilter filter;
  for (int i = 1; i <= msg.lineCount; ++i) {
    if (i % kLinesPerPage == 0) {
      out += bar(" Press <ENTER> to continue, or <Q> to quit reading. . .");
      consoleWrite(out);
      out.clear();
      if (prompt("\rQ") == 'Q') break;
      out += std::string(kBarWidth, ' ') + "\r";
    }
    const std::string& line = msg.lines[size_t(i - 1)];
    if (line.find('\x01') != std::string::npos) continue;  // a kludge line
    out += isQuotedLine(line) ? colourCode(15, 0) : colourCode(3, 0);
    if (line.find("SEEN-BY") == std::string::npos) {
      filter.pass(line, out);
      out += kLineEnd;
    }
  }
  return out;
}

bool Reader::readLinked(uint16_t number, MessageRecord& msg) {
  if (number == 0) return false;
  const std::string path = linkedPath(record_.msgPath, number);
  MessageRecord read;
  if (readHeader(path, read) != 0) return false;
  // A text that reading cannot show (too big, too many lines, a DOS error)
  // is no message to follow.
  if (readMessage(path, read) != 0) return false;
  msg = std::move(read);
  return true;
}

void Reader::noLinkedMessage() {
  consoleWrite("\r\n\r\n" + colourCode(7, 0) + "No linked message.");
  delayMs(1000);
}

void Reader::followLinks(uint16_t number) {
  if (!readLinked(number, linked_)) {
    noLinkedMessage();
    return;
  }
  for (;;) {
    // Header and text at once: a linked message is no message of the found
    // list, so it has no read key and is never marked.
    const MessageRecord& msg = linked_;
    std::string title = " Linked Message : Nr. " + std::to_string(number) +
                        "  Area : " + capitalizeWords(blankControls(record_.areaName));
    clearScreen();
    std::string out = showLines(msg, messageHeader(title, msg, false, false) + textRule());
    std::string closing = std::string(" ") + (msg.replyTo != 0 ? "<[>Original " : "            ") +
                          (msg.nextReply != 0 ? "<]>Reply " : "         ") +
                          "<ENTER>/<M>/<Q> Back to your mail ";
    consoleWrite(out + bar(closing));
    for (;;) {
      char key = prompt("\r[]MQ");
      if (key != '[' && key != ']') return;
      uint16_t link = key == '[' ? msg.replyTo : msg.nextReply;
      if (readLinked(link, linked_)) {
        number = link;
        break;
      }
      noLinkedMessage();
      consoleWrite("\r\n" + bar(closing));
    }
  }
}

void Reader::markReceived() {
  messageRecord.attribute |= kMsgReceived;
  // The header as it is on disk now: another node may have linked a reply
  // to this message since it was shown.
  MessageRecord header;
  const int marked =
      updateHeader(record_.msgPath, header, [](MessageRecord& m) { m.attribute |= kMsgReceived; });
  handOn(int16_t(marked));
}

bool Reader::confirm(std::string_view title) {
  std::string yellow = colourCode(14, 0);
  std::string grey = colourCode(7, 0);
  std::string out = grey + "\r\n\r\n" + yellow + std::string(title) + grey + "\r\n\r\n";
  out += " <" + yellow + "C" + grey + ">urrent message\r\n";
  out += " <" + yellow + "N" + grey + ">o messages (quit)\r\n";
  out += "\r\n" + yellow + " Your choice (C/n) ? : " + grey;
  consoleWrite(out);
  char key = prompt("\rCNQ");
  return key == '\r' || key == 'C';
}

void Reader::showHelp() {
  static constexpr struct {
    char key;
    std::string_view text;
  } kHelp[] = {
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
  std::string out = "\r\n\r\n";
  for (const auto& entry : kHelp) {
    out += " <" + colourCode(14, 0) + entry.key + colourCode(7, 0) + std::string(entry.text) + "\r\n";
  }
  out += "\r\n";
  out += "  Most of the time you can use the <ENTER> key to select an option\r\n";
  out += "  In this menu pressing the <ENTER> key means : <R>ead the message\r\n";
  out += "  Also you can use the 'Q' key to quit in almost every menu\r\n";
  out += "\r\n" + bar(kContinueBlank);
  consoleWrite(out);
  if (prompt("\rQ") == 'Q') {
    consoleWrite("\r\n\r\n\r\nRight! \r\n");
    delayMs(500);
  }
}

void Reader::showCredits() {
  std::string out = "\r\n\r\n" + colourCode(14, 0) + std::string(11, ' ') + "QuilMail\r\n" + colourCode(7, 0);
  out += "\r\n";
  out += "  With thanks to the authors of the FidoNet technical standards and\r\n";
  out += "  documents, whose message and file structures this program is built on,\r\n";
  out += "  and to the testers, who called in again and again and found the bugs.\r\n";
  out += "\r\n" + bar(kContinueBlank);
  consoleWrite(out);
  prompt("\rQ");
}

void Reader::act(char key) {
  switch (key) {
    case '\r':
    case 'R':
      if (!gone_) readText();
      break;
    case '+':
      if (!gone_) {
        runEditor(record_, messageRecord);
        next();
      }
      break;
    case 'N':
      if (current_ < total_) {
        ++current_;
      } else {
        consoleWrite("\r\n\r\n" + colourCode(7, 0) + " (Last Message) ");
        delayMs(1000);
      }
      break;
    case 'P':
      if (current_ > 1) {
        --current_;
      } else {
        consoleWrite("\r\n\r\n" + colourCode(7, 0) + " (First Message) ");
        delayMs(1000);
      }
      break;
    case 'D':
      if (!doorSettings.deleteMessages) {
        consoleWrite("\r\nDelete Option not available\r\n");
        delayMs(2000);
      } else if (gone_) {
        consoleWrite("\r\nSo you want to delete this message twice? Ok it's done.. \r\n");
        delayMs(3000);
      } else if (!toBroadcast() && confirm(" Delete Message(s)")) {
        if (int code = platform::eraseFile(record_.msgPath)) runtimeError(int16_t(code));
      }
      break;
    case 'M':
      if (!gone_ && !toBroadcast() && confirm(" Mark Message(s) as Received")) markReceived();
      break;
    case '?':
    case 'H':
      showHelp();
      break;
    case 'C':
      showCredits();
      break;
    case '[':
      followLinks(messageRecord.replyTo);
      break;
    case ']':
      followLinks(messageRecord.nextReply);
      break;
    case 'Q':
      quit_ = true;
      break;
  }
}

void Reader::run() {
  openList();
  showList();
  while (!quit_) {
    showMessage();
    act(prompt("\r+?CDHMNPQR[]"));
  }
  list_.close();
}

}  // namespace

void readFoundMail() {
  Reader reader;
  reader.run();
}
