#include "door/reader.h"

#include <cstdint>
#include <memory>
#include <string>

#include "common/charset.h"
#include "common/messagebase.h"
#include "common/msgfile.h"
#include "common/outputfilter.h"
#include "common/text.h"
#include "common/words.h"
#include "door/console.h"
#include "door/doorcall.h"
#include "door/editor.h"
#include "door/foundlist.h"
#include "door/quoting.h"
#include "door/search.h"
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

std::string inverse(const Console& console) { return console.colourCode(0, 7); }

// A number as the title shows it: decimal, cut to its first three characters.
std::string titleNumber(int n) { return std::to_string(n).substr(0, 3); }

// A header field of a message in charset as the header lines show it.
std::string headerField(std::string_view field, Charset charset) {
  return doorText(blankControls(field), charset);
}

// The top of a message screen: title in inverse, then the By, To, Re and Dt
// lines and an empty line, the fields in the message's charset. The
// private and received marks are left out for a gone message; last adds
// the last-message mark.
std::string messageHeader(const Console& console, std::string_view title, const MessageRecord& msg,
                          Charset charset, bool gone, bool last) {
  std::string out = inverse(console) + padRight(title, kBarWidth) + std::string(kLineEnd);
  out += console.colourCode(11, 0) + " By : " + padShown(headerField(msg.fromName, charset), 25);
  if (!gone && (msg.attribute & kMsgPrivate)) out += console.colourCode(14, 0) + "  (Private Msg)";
  out += kLineEnd;
  out += console.colourCode(11, 0) + " To : " + padShown(headerField(msg.toName, charset), 25);
  if (!gone && (msg.attribute & kMsgReceived)) out += console.colourCode(14, 0) + "  (Received)";
  if (last) out += console.colourCode(14, 0) + "  (Last Message)";
  out += kLineEnd;
  out += console.colourCode(11, 0) + " Re : " + headerField(msg.subject, charset) + std::string(kLineEnd);
  out += console.colourCode(11, 0) + " Dt : " + headerField(msg.dateText, charset) + console.colourCode(7, 0) +
         std::string(kLineEnd) + std::string(kLineEnd);
  return out;
}

// The rule drawn above a message's text.
std::string textRule(const Console& console) {
  return "\r" + console.colourCode(14, 0) + std::string(kBarWidth, console.ruleChar) + "\r" +
         std::string(kLineEnd);
}

// The end of the option bar after "<Q>uit": the link keys that the message
// has, in the five columns left of the 79.
std::string_view linkKeys(const MessageRecord& msg) {
  if (msg.replyTo != 0 && msg.nextReply != 0) return " <[]>";
  if (msg.replyTo != 0) return " <[> ";
  if (msg.nextReply != 0) return " <]> ";
  return "     ";
}

// The link keys a prompt takes for msg: "[" with an original, "]" with a
// reply. Without the link the key is ignored, as every key a screen does
// not use.
std::string linkKeysAccepted(const MessageRecord& msg) {
  std::string keys;
  if (msg.replyTo != 0) keys += '[';
  if (msg.nextReply != 0) keys += ']';
  return keys;
}

class Reader {
 public:
  explicit Reader(DoorCall& call)
      : call_(call), console_(call.console), list_(call.foundList.file), cursor_(call.foundCursor) {}
  void run();

 private:
  void countRecords();
  FoundRecord readRecord(int number);
  void showList();
  void showMessage();
  void act(char key);
  void readText();
  // Writes out and the lines of msg as reading shows them, with a pause
  // every 18 lines; returns what is left to write after the last line.
  // The text is in the message's charset.
  std::string showLines(const MessageRecord& msg, Charset charset, std::string out);
  // The linked message number (0: none) and the links from it, until the
  // caller returns to the found message.
  void followLinks(uint32_t number);
  // Reads message number of the found message's folder into msg; false,
  // with msg unchanged, when there is no such link or no readable file.
  bool readLinked(uint32_t number, MessageRecord& msg);
  void noLinkedMessage();
  void showHelp();
  void showCredits();
  bool confirm(std::string_view title);
  void markReceived();
  void next() {
    if (cursor_.current < cursor_.total) ++cursor_.current;
  }
  // The to-name compared as names are keyed, in code page 437.
  bool toBroadcast() const {
    return upperCase(toCp437(call_.messageRecord.toName, charset_)) == call_.settings.broadcastName;
  }
  // Keeps the first code that must reach the next key prompt.
  void handOn(int16_t code) {
    if (pending_ == 0) pending_ = code;
  }
  // A key prompt that first puts the pending code into the status word, so
  // that getKey shows its notice, or stops the door, whatever ran between.
  char prompt(std::string_view accepted) {
    console_.handOn(pending_);
    pending_ = 0;
    return console_.promptKey(accepted);
  }

  DoorCall& call_;
  Console& console_;
  platform::DosFile& list_;
  FoundListCursor& cursor_;
  bool gone_ = false;
  bool textRead_ = false;  // the current message's text was read whole
  Charset charset_;        // of the current message
  bool quit_ = false;
  FoundRecord record_;
  std::unique_ptr<MessageBase> base_;  // of the current message
  // The linked message on screen; never the found message's record.
  MessageRecord linked_;
  // A code for the next key prompt: the message read's notice
  // (kMessageTooBig, kMessageTooManyLines) or a DOS error of the read or of
  // a header rewrite.
  int16_t pending_ = 0;
};

void Reader::countRecords() {
  uint64_t size = 0;
  if (platform::FileResult r = list_.size(&size); !r.ok()) console_.runtimeError(r);
  uint64_t records = size / kFoundRecordSize;
  cursor_ = FoundListCursor{int16_t(records > INT16_MAX ? INT16_MAX : records), 1};
}

FoundRecord Reader::readRecord(int number) {
  FoundRecord record;
  const platform::FileResult code = readFoundRecord(call_.foundList, uint64_t(number - 1), &record);
  if (!code.ok()) console_.runtimeError(code);
  return record;
}

void Reader::showList() {
  std::string out;
  console_.clearScreen();
  out += console_.bar(" QuilMail v3.15 Message List (rbml)");
  std::string lastArea;
  int row = 1;
  if (cursor_.total >= kFoundListLimit) {
    out += std::string(kLineEnd) + console_.colourCode(14, 0) + "Only the first " +
           std::to_string(kFoundListLimit) + " messages are listed.";
    ++row;
  }
  int column = 0;
  for (int n = 1; n <= cursor_.total; ++n) {
    FoundRecord record = readRecord(n);
    if (record.areaName != lastArea) {
      lastArea = record.areaName;
      out += std::string(kLineEnd) + std::string(kLineEnd) + console_.colourCode(3, 0) +
             "Area: " + console_.colourCode(15, 0) + capitaliseAfterBlanks(blankControls(record.areaName)) +
             std::string(kLineEnd) + console_.colourCode(3, 0) + "Msg. Nr.(s): ";
      column = 0;
      row += 4;
    }
    if (column != 0) out += console_.colourCode(7, 0) + ", ";
    out += console_.colourCode(14, 0) + blankControls(messageNumberText(record.msgPath));
    column += 5;
    if (column > kColumnLimit) {
      out += std::string(kLineEnd) + console_.colourCode(3, 0) + std::string(13, ' ');
      column = 0;
      row += 1;
    }
    if (row > kRowLimit) {
      row = 1;
      out += std::string(kLineEnd) + console_.bar(kContinue);
      console_.write(out);
      out.clear();
      console_.promptKey("\r");
      out += console_.colourCode(3, 0) + std::string(kBarWidth, ' ') + console_.colourCode(3, 0) + "\r";
      if (column != 0) {
        out += console_.colourCode(3, 0) + std::string(13, ' ');
        column = 0;
        row += 1;
      }
    }
  }
  out += std::string(kLineEnd) + std::string(kLineEnd) + console_.bar(kContinue);
  console_.write(out);
  console_.promptKey("\r");
}

void Reader::showMessage() {
  record_ = readRecord(cursor_.current);
  gone_ = false;
  textRead_ = false;
  charset_ = kCp437Charset;
  base_ = messageBaseOf(call_.run.disk, record_.msgPath);
  const platform::FileResult error = inAreaFolder(call_.foundList, record_.msgPath)
                                         ? base_->readHeader(record_.msgPath, call_.messageRecord)
                                         : platform::kFileNotFound;
  if (!error.ok()) {
    logUnreadableMessage(call_.run, call_.settings, record_.msgPath, error.code());
    gone_ = true;
    call_.messageRecord.fromName = " ";
    call_.messageRecord.toName = " You've deleted this Msg";
    call_.messageRecord.subject = " ";
    call_.messageRecord.dateText.clear();
    call_.messageRecord.replyTo = 0;
    call_.messageRecord.nextReply = 0;
  } else {
    const int16_t code = Console::statusOf(base_->readMessage(record_.msgPath, call_.messageRecord));
    textRead_ = code == 0;
    charset_ = messageCharset(call_.messageRecord);
    handOn(code);
  }

  const MessageRecord& msg = call_.messageRecord;
  std::string title = " Message : " + titleNumber(cursor_.current) + " of " + titleNumber(cursor_.total) +
                      "  Area : " + capitaliseAfterBlanks(blankControls(record_.areaName));
  console_.clearScreen();
  std::string out = messageHeader(console_, title, msg, charset_, gone_, cursor_.current == cursor_.total);

  const bool personal = !gone_ && !toBroadcast();
  out += inverse(console_);
  out += gone_ ? std::string(8, ' ') : " <R>ead ";
  if (cursor_.total == 1) {
    out += std::string(18, ' ');
  } else if (cursor_.current == 1) {
    out += "<N>ext            ";
  } else if (cursor_.current == cursor_.total) {
    out += "       <P>revious ";
  } else {
    out += "<N>ext <P>revious ";
  }
  out += gone_ ? std::string(9, ' ') : "<+>Reply ";
  out += personal && call_.settings.deleteMessages ? "<D>elete " : std::string(9, ' ');
  out += personal ? "<M>ark " : std::string(7, ' ');
  out += "<H>elp <C>redits <Q>uit";
  out += linkKeys(msg);
  out += console_.colourCode(7, 0) + "\r";
  console_.write(out);
}

void Reader::readText() {
  console_.write(textRule(console_));
  // The mark is on disk before the text is shown; a message whose text could
  // not be read (too large, too many lines, a read error) is not marked, nor
  // is mail to the broadcast name.
  if (textRead_ && !toBroadcast()) markReceived();

  std::string out = showLines(call_.messageRecord, charset_, "");
  out += cursor_.current < cursor_.total
             ? console_.bar(" <R>eply to this message <N>ext Message ")
             : console_.bar(" This was the last message, <R>eply to this message, <M>enu or <Q>uit ");
  console_.write(out);
  char key = prompt("\rMNQR");
  if (key == 'R') runEditor(call_, record_, call_.messageRecord);
  if (key == 'Q') quit_ = true;
  next();
}

std::string Reader::showLines(const MessageRecord& msg, Charset charset, std::string out) {
  // One filter for the whole text: a sequence cut at a line's end or
  // across a pause is still recognised as one.
  TextFilter filter;
  for (int i = 1; i <= msg.lineCount; ++i) {
    if (i % kLinesPerPage == 0) {
      out += console_.bar(" Press <ENTER> to continue, or <Q> to quit reading. . .");
      console_.write(out);
      out.clear();
      if (prompt("\rQ") == 'Q') break;
      out += std::string(kBarWidth, ' ') + "\r";
    }
    const std::string& line = msg.lines[size_t(i - 1)];
    if (line.find('\x01') != std::string::npos) continue;  // a kludge line
    out += isQuotedLine(line) ? console_.colourCode(15, 0) : console_.colourCode(3, 0);
    if (line.find("SEEN-BY") == std::string::npos) {
      out += doorText(filter.pass(line), charset);
      out += kLineEnd;
    }
  }
  return out;
}

bool Reader::readLinked(uint32_t number, MessageRecord& msg) {
  if (number == 0) return false;
  const std::string path = base_->linkedReference(record_.msgPath, number);
  MessageRecord read;
  if (!base_->readHeader(path, read).ok()) return false;
  // A text that reading cannot show (too big, too many lines, a DOS error)
  // is no message to follow.
  if (!base_->readMessage(path, read).ok()) return false;
  msg = std::move(read);
  return true;
}

void Reader::noLinkedMessage() {
  console_.write("\r\n\r\n" + console_.colourCode(7, 0) + "No linked message.");
  console_.delayMs(1000);
}

void Reader::followLinks(uint32_t number) {
  if (!readLinked(number, linked_)) {
    noLinkedMessage();
    return;
  }
  for (;;) {
    // Header and text at once: a linked message is no message of the found
    // list, so it has no read key and is never marked.
    const MessageRecord& msg = linked_;
    std::string title = " Linked Message : Nr. " + std::to_string(number) +
                        "  Area : " + capitaliseAfterBlanks(blankControls(record_.areaName));
    console_.clearScreen();
    const Charset charset = messageCharset(msg);
    std::string out =
        showLines(msg, charset, messageHeader(console_, title, msg, charset, false, false) + textRule(console_));
    std::string closing = std::string(" ") + (msg.replyTo != 0 ? "<[>Original " : "            ") +
                          (msg.nextReply != 0 ? "<]>Reply " : "         ") +
                          "<ENTER>/<M>/<Q> Back to your mail ";
    console_.write(out + console_.bar(closing));
    for (;;) {
      char key = prompt("\rMQ" + linkKeysAccepted(msg));
      if (key != '[' && key != ']') return;
      uint32_t link = key == '[' ? msg.replyTo : msg.nextReply;
      if (readLinked(link, linked_)) {
        number = link;
        break;
      }
      noLinkedMessage();
      console_.write("\r\n" + console_.bar(closing));
    }
  }
}

void Reader::markReceived() {
  call_.messageRecord.attribute |= kMsgReceived;
  handOn(Console::statusOf(base_->markReceived(record_.msgPath, call_.console.clock())));
}

bool Reader::confirm(std::string_view title) {
  std::string yellow = console_.colourCode(14, 0);
  std::string grey = console_.colourCode(7, 0);
  std::string out = grey + "\r\n\r\n" + yellow + std::string(title) + grey + "\r\n\r\n";
  out += " <" + yellow + "C" + grey + ">urrent message\r\n";
  out += " <" + yellow + "N" + grey + ">o messages (quit)\r\n";
  out += "\r\n" + yellow + " Your choice (C/n) ? : " + grey;
  console_.write(out);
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
    out += " <" + console_.colourCode(14, 0) + entry.key + console_.colourCode(7, 0) +
           std::string(entry.text) + "\r\n";
  }
  out += "\r\n";
  out += "  Most of the time you can use the <ENTER> key to select an option\r\n";
  out += "  In this menu pressing the <ENTER> key means : <R>ead the message\r\n";
  out += "  Also you can use the 'Q' key to quit in almost every menu\r\n";
  out += "\r\n" + console_.bar(kContinueBlank);
  console_.write(out);
  if (prompt("\rQ") == 'Q') {
    console_.write("\r\n\r\n\r\nRight! \r\n");
    console_.delayMs(500);
  }
}

void Reader::showCredits() {
  std::string out = "\r\n\r\n" + console_.colourCode(14, 0) + std::string(11, ' ') + "QuilMail\r\n" +
                    console_.colourCode(7, 0);
  out += "\r\n";
  out += "  With thanks to the authors of the FidoNet technical standards and\r\n";
  out += "  documents, whose message and file structures this program is built on,\r\n";
  out += "  and to the testers, who called in again and again and found the bugs.\r\n";
  out += "\r\n" + console_.bar(kContinueBlank);
  console_.write(out);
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
        runEditor(call_, record_, call_.messageRecord);
        next();
      }
      break;
    case 'N':
      if (cursor_.current < cursor_.total) {
        ++cursor_.current;
      } else {
        console_.write("\r\n\r\n" + console_.colourCode(7, 0) + " (Last Message) ");
        console_.delayMs(1000);
      }
      break;
    case 'P':
      if (cursor_.current > 1) {
        --cursor_.current;
      } else {
        console_.write("\r\n\r\n" + console_.colourCode(7, 0) + " (First Message) ");
        console_.delayMs(1000);
      }
      break;
    case 'D':
      if (!call_.settings.deleteMessages) {
        console_.write("\r\nDelete Option not available\r\n");
        console_.delayMs(2000);
      } else if (gone_) {
        console_.write("\r\nSo you want to delete this message twice? Ok it's done.. \r\n");
        console_.delayMs(3000);
      } else if (!toBroadcast() && confirm(" Delete Message(s)")) {
        if (platform::FileResult r = base_->deleteMessage(record_.msgPath, call_.console.clock()); !r.ok())
          console_.runtimeError(r);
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
      followLinks(call_.messageRecord.replyTo);
      break;
    case ']':
      followLinks(call_.messageRecord.nextReply);
      break;
    case 'Q':
      quit_ = true;
      break;
  }
}

void Reader::run() {
  countRecords();
  showList();
  while (!quit_) {
    showMessage();
    act(prompt("\r+?CDHMNPQR" + linkKeysAccepted(call_.messageRecord)));
  }
  (void)list_.close();  // the found list is only read here
}

}  // namespace

void readFoundMail(DoorCall& call) {
  Reader reader(call);
  reader.run();
}
