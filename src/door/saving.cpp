#include "door/saving.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <utility>

#include "common/log.h"
#include "common/number.h"
#include "common/outputfilter.h"
#include "common/report.h"
#include "common/text.h"
#include "common/textfile.h"
#include "common/words.h"
#include "door/console.h"
#include "door/doorcall.h"
#include "door/replykludges.h"
#include "door/settings.h"
#include "door/version.h"
#include "platform/dosfile.h"
#include "platform/filelock.h"
#include "platform/process.h"

namespace {

constexpr size_t kOriginLineLimit = 81;
constexpr size_t kEchoTagLimit = 32;
// How long a save waits for another node's (or the compiler's) turn at the
// EchoToss log.
constexpr uint32_t kEchoTossLockWaitMs = 10000;
// A text this long or longer gives up its last lines to the closing lines.
constexpr int16_t kLongTextLines = 95;
constexpr int16_t kClosingLines = 4;
constexpr uint32_t kSavePauseMs = 1000;
constexpr uint32_t kNotSavedPauseMs = 3000;

// The title bar of the header screens, in inverse, and a line end.
void titleBar(Console& console) {
  console.writeLine(console.colourCode(0, 7) + padRight(kBanner, kBarWidth) + console.colourCode(7, 0));
}

// The header screen's first part and the subject, asked until it is given
// or the caller aborts; true when aborted.
bool askSubject(DoorCall& call, const FoundRecord& target) {
  Console& console = call.console;
  const std::string number = blankControls(messageNumberText(target.msgPath));
  console.clearScreen();
  titleBar(console);
  console.writeLine();
  console.writeLine(console.colourCode(15, 0) +
                    "This will be a new message in MessagArea : " + call.settings.sysOpAreaText + ".");
  console.writeLine(console.colourCode(3, 0) + "MessageArea Name : " + blankControls(target.areaName) + ".");
  console.writeLine(console.colourCode(3, 0) + "Message Number   : " + number + ".");
  console.writeLine();
  console.writeLine(console.colourCode(14, 0) + "By : " + call.callerName + ".");
  console.writeLine(console.colourCode(14, 0) + "To : " + call.settings.sysOpName + ".");
  console.writeLine();
  for (;;) {
    console.write(console.colourCode(3, 0) + "Enter subject of message : " + console.colourCode(14, 0));
    call.newSubject = console.readLine(kNewSubjectLimit);
    if (!call.newSubject.empty()) return false;
    console.write("\r\n" + console.colourCode(14, 0) + "Do you want to abort this message (y/N) ? " +
                  console.colourCode(7, 0));
    if (console.promptKey("\rNY") == 'Y') {
      console.write("\r\n\r\n" + console.colourCode(15, 0) + "Message aborted." + console.colourCode(7, 0) +
                    "\r\n\r\n\r\n");
      console.write(console.bar(" Press <ENTER> to continue. . .", 7));
      console.getKey();
      console.writeLine(console.colourCode(7, 0));
      return true;
    }
    console.write("\r\n\r\n");
  }
}

// The header screen of the finished dialogue.
void showMessageHeader(DoorCall& call, const FoundRecord& target) {
  Console& console = call.console;
  const std::string rule(1, console.ruleChar);
  console.clearScreen();
  titleBar(console);
  console.writeLine();
  console.writeLine();
  console.writeLine(console.colourCode(15, 0) +
                    padRight(rule + "Message Header Info", kBarWidth, console.ruleChar) +
                    console.colourCode(7, 0));
  console.writeLine(" By : " + call.callerName);
  console.writeLine(" To : " + call.settings.sysOpName);
  console.writeLine(" Re : " + call.newSubject);
  if (call.newPrivate) console.writeLine(" St : Private");
  console.writeLine(console.colourCode(15, 0) +
                    padRight(rule + "Msg Area: " + call.settings.sysOpAreaText + " (" +
                                 blankControls(target.areaName) +
                                 "), Msg Nr: " + blankControls(messageNumberText(target.msgPath)),
                             kBarWidth, console.ruleChar) +
                    console.colourCode(7, 0));
  console.writeLine();
  console.writeLine();
}

// Door text (the board's names, the caller's typing) as a field of a message
// in charset, cut to limit bytes without cutting a character.
std::string cutField(std::string_view text, Charset charset, size_t limit) {
  return charset == kUtf8Charset ? cutUtf8(text, limit) : std::string(text.substr(0, limit));
}

std::string fieldIn(std::string_view text, Charset charset, size_t limit) {
  return cutField(fromDoorText(text, charset), charset, limit);
}

// The author, date and counters of the new message.
void stampMessage(const DoorCall& call, MessageRecord& message, const DateTimeFields& now) {
  message.fromName = fieldIn(call.callerName, replyCharset(call.settings), kMaxMessageName);
  message.dateText = messageDateTime(now).substr(0, kMaxMessageDate);
  message.timesRead = 1;
  message.cost = 1;
  message.dateWritten = packDosDateTime(now);
  message.dateArrived = message.dateWritten;
}

// Lines 1 to openLine of the text and the four closing lines.
void fillText(const DoorSettings& settings, const EditorBuffer& buffer, int16_t& openLine,
              MessageRecord& message) {
  if (openLine >= kLongTextLines) openLine = int16_t(openLine - kClosingLines);
  message.lines.resize(std::max(message.lines.size(), size_t(openLine + kClosingLines)));
  size_t count = 0;
  for (int16_t i = 1; i <= openLine; ++i) message.lines[count++] = buffer.line(i);
  message.lines[count++] = " ";
  message.lines[count++] = "--- " + std::string(kBanner);
  std::string origin = " * Origin: " + settings.originLine + " (" + settings.nodeAddress + ")";
  message.lines[count++] = origin.substr(0, kOriginLineLimit);
  message.lines[count++].clear();
  message.lineCount = uint16_t(count);
  const Charset charset = replyCharset(settings);
  for (size_t i = 0; i < count; ++i) message.lines[i] = fromDoorText(message.lines[i], charset);
}

// The one line that tells the caller a message was not stored.
void tellNotSaved(Console& console, int16_t code) {
  console.writeLine(console.colourCode(15, 0) + " Your message was NOT saved (error " + std::to_string(code) +
                    ")." + console.colourCode(7, 0));
  console.delayMs(kNotSavedPauseMs);
}

// Where the text of the log ends: at its first Ctrl-Z, after which no
// reader of it looks (DOS tools write one at the end), or at its end.
struct LogTextEnd {
  uint64_t at = 0;
  bool marked = false;    // at is the offset of a Ctrl-Z
  bool lineEnded = true;  // the text is empty or its last byte is a line end
};

LogTextEnd logTextEnd(platform::DosDisk& disk, std::string_view path) {
  LogTextEnd end;
  platform::DosFile file;
  if (file.open(disk, path, platform::DosFile::Access::kRead).ok()) {
    char buf[4096];
    size_t got = 0;
    char last = '\n';
    while (!end.marked && file.read(buf, sizeof buf, &got).ok() && got > 0) {
      const char* mark = static_cast<const char*>(std::memchr(buf, '\x1a', got));
      const size_t text = mark == nullptr ? got : size_t(mark - buf);
      if (text > 0) last = buf[text - 1];
      end.at += text;
      end.marked = mark != nullptr;
    }
    end.lineEnded = last == '\n' || last == '\r';
  }
  (void)file.close();  // read only
  return end;
}

// The one line that tells the caller a reply was stored but its area is
// not in the EchoToss log, so the tosser may not send it on.
void tellNotRecorded(Console& console, int code) {
  console.writeLine(console.colourCode(15, 0) +
                    " Your message was saved, but its area was NOT recorded for export (error " +
                    std::to_string(code) + ")." + console.colourCode(7, 0));
  console.delayMs(kNotSavedPauseMs);
}

// The steps of adding a tag to the EchoToss log; the first DOS error ends
// the addition.
platform::FileResult addTagUnderLock(RunContext& run, std::string_view logName, std::string_view tag) {
  TextFileReader reader;
  if (platform::FileResult r = reader.open(run.disk, logName); !r.ok()) return r;
  bool listed = false;
  std::string line;
  while (!listed && reader.readLine(line, kEchoTagLimit)) listed = line == tag;
  platform::FileResult code = reader.error();
  (void)reader.close();  // read only: its read error is the one that counts
  if (!code.ok() || listed) return code;
  // The tag goes where the text ends; a Ctrl-Z there moves behind it, so
  // that the readers of the log, which stop at one, see the tag.
  const LogTextEnd end = logTextEnd(run.disk, logName);
  std::string text = end.lineEnded ? std::string() : std::string("\r\n");
  text += tag;
  text += "\r\n";
  platform::DosFile file;
  if (end.marked) {
    text += '\x1a';
    if ((code = file.open(run.disk, logName, platform::DosFile::Access::kReadWrite)).ok() &&
        (code = file.seek(end.at)).ok()) {
      code = file.write(text.data(), text.size());
    }
  } else if ((code = file.openAppend(run.disk, logName)).ok()) {
    size_t partLeft = 0;
    code = file.appendWhole(text.data(), text.size(), &partLeft);
    if (partLeft > 0) {
      run.report.noteToSysop("the EchoToss log " + std::string(logName) + " keeps " +
                             std::to_string(partLeft) + " of " + std::to_string(text.size()) +
                             " bytes of the tag " + std::string(tag) + " it could not take back");
    }
  }
  // Synced, with its folder (the lock may have just made the log), so that
  // a reply that survives a power cut is still exported.
  const std::string host = file.hostPath();
  if (code.ok()) code = file.sync();
  if (file.isOpen() && !file.close().ok() && code.ok()) code = platform::kDiskWriteError;
  if (code.ok()) code = run.disk.syncFolderHolding(host);
  return code;
}

}  // namespace

Charset replyCharset(const DoorSettings& settings) {
  return settings.replyUtf8 ? kUtf8Charset : kCp437Charset;
}

std::string replySubject(std::string_view subject) {
  if (upperCase(subject).find("RE:") != std::string::npos) return std::string(subject);
  return ("Re: " + std::string(subject)).substr(0, kMaxMessageSubject);
}

bool askSysOpMessage(DoorCall& call) {
  Console& console = call.console;
  console.write("\r\n" + console.colourCode(14, 0) + "Do you want to leave a message to the SysOp (" +
                call.settings.sysOpName + ") (Y/n) ? " + console.colourCode(7, 0));
  bool declined = console.promptKey("\rNY") == 'N';
  console.writeLine(console.colourCode(7, 0));
  return declined;
}

bool enterMessageHeader(DoorCall& call, const FoundRecord& target) {
  Console& console = call.console;
  for (;;) {
    if (askSubject(call, target)) return true;
    console.write("\r\n" + console.colourCode(14, 0) + "Is this a private message (Y/n) ? " +
                  console.colourCode(7, 0));
    call.newPrivate = console.promptKey("\rNY") != 'N';
    showMessageHeader(call, target);
    console.write(console.colourCode(14, 0) + "Is this ok (Y/n) ? ");
    if (console.promptKey("\rNY") != 'N') return false;
  }
}

bool saveMessage(DoorCall& call, const EditorBuffer& buffer, int16_t& openLine, const FoundRecord& target,
                 MessageRecord& message, const ReplyHeader* header) {
  Console& console = call.console;
  console.write("\r\n Saving your message in Area: " + target.areaName + "\r\n");
  const DateTimeFields now = call.run.clock.localTime();
  // The author of the message answered, before the caller takes the field,
  // and the fields of the message answered in the reply's charset.
  const Charset charset = replyCharset(call.settings);
  const Charset answered = call.answeredCharset;
  const std::string answeredFrom = message.fromName;
  const auto answeredField = [&](std::string_view text, size_t limit) {
    return fieldIn(doorText(text, answered), charset, limit);
  };

  if (call.editorMode) {
    message.toName = fieldIn(call.settings.sysOpName, charset, kMaxMessageName);
    message.subject = fieldIn(call.newSubject, charset, kMaxMessageSubject);
    message.destNode = message.origNode = message.destNet = message.origNet = 0;
    message.replyTo = 0;
    message.nextReply = 0;
    message.attribute = uint16_t(kMsgLocal | (call.newPrivate ? kMsgPrivate : 0));
  } else {
    // Back to the author and the address of the message answered.
    const bool namedTo = header != nullptr && !header->toName.empty();
    const bool namedSubject = header != nullptr && !header->subject.empty();
    message.toName =
        namedTo ? fieldIn(header->toName, charset, kMaxMessageName) : answeredField(answeredFrom, kMaxMessageName);
    message.subject = cutField(replySubject(namedSubject ? fieldIn(header->subject, charset, kMaxMessageSubject)
                                                         : answeredField(message.subject, kMaxMessageSubject)),
                               charset, kMaxMessageSubject);
    std::swap(message.destNode, message.origNode);
    std::swap(message.destNet, message.origNet);
    message.replyTo = referenceNumber(target.msgPath);
    message.attribute = uint16_t(kMsgLocal | (message.attribute & kMsgPrivate));
  }
  stampMessage(call, message, now);
  fillText(call.settings, buffer, openLine, message);
  if (call.settings.replyKludges && !call.editorMode)
    addReplyKludges(call.run, call.settings, target.msgPath, now, message);
  // A UTF-8 message always names its charset; a code page 437 one with the
  // other kludges, when it holds a letter beyond ASCII.
  if (call.settings.replyKludges || charset == kUtf8Charset) addCharsetKludge(message, charset);

  if (call.editorMode) {
    console.delayMs(kSavePauseMs);
    int16_t code = 0;
    {
      // The message and its log line are one step: a signal waits for both.
      platform::TerminationSignalsHeld held;
      NewMessage how;
      how.target = target.msgPath;
      how.originAddress = call.settings.nodeAddress;
      how.written = now;
      code = Console::statusOf(
          messageBaseOf(call.run.disk, target.msgPath)->saveMessage(message, how, console.clock()).error);
      if (code == 0 && call.settings.logEnabled) {
        writeLogLine(call.run.report, call.settings.logFileName, "W",
                     "QE: " + call.callerName + " wrote a message to : " + call.settings.sysOpName);
      }
    }
    if (code != 0) tellNotSaved(console, code);
    return code == 0;
  }

  // A reply is the next message of its base; in an echo area of a *.MSG
  // folder never 1, the tosser's high-water mark, which it would not export.
  const std::unique_ptr<MessageBase> base = messageBaseOf(call.run.disk, target.msgPath);
  NewMessage how;
  how.answered = target.msgPath;
  how.afterHighWater = call.settings.echoHighWater && !target.echoTag.empty();
  how.echo = !target.echoTag.empty();
  how.originAddress = call.settings.nodeAddress;
  how.written = now;
  int16_t code = 0;
  int tagCode = 0;
  {
    // The reply, its EchoToss tag, the link and the log line are one step:
    // a signal (a caller hanging up) waits until all are written, and then
    // ends the call as it would have.
    platform::TerminationSignalsHeld held;
    const SavedMessage written = base->saveMessage(message, how, console.clock());
    code = Console::statusOf(written.error);
    if (code == 0 && call.settings.useEchoToss && !target.echoTag.empty()) {
      tagCode =
          addEchoTossTag(call.run, call.settings.echoTossLogName, target.echoTag, console.clock()).code();
    }

    // The message answered comes back into message; it is linked to the
    // reply only when the reply exists and its header was read whole, under
    // the file's lock so that a node marking it received meanwhile keeps its
    // mark.
    if (code != 0) {
      // Nothing is linked: a header that does not read is no loss.
      (void)base->readHeader(target.msgPath, message);
    } else {
      const platform::FileResult linked = base->linkReply(target.msgPath, written, message, console.clock());
      if (call.settings.logEnabled) {
        writeLogLine(call.run.report, call.settings.logFileName, "R",
                     call.callerName + " replied on a message from " + toCp437(answeredFrom, answered));
        if (tagCode != 0) {
          writeLogLine(call.run.report, call.settings.logFileName, "!",
                       "Can't write " + call.settings.echoTossLogName + ", error " + std::to_string(tagCode) +
                           ", tag " + target.echoTag);
        }
      } else {
        // Without a log line, a link that failed is told at the next key prompt.
        console.handOn(linked);
      }
    }
  }
  if (code != 0) {
    tellNotSaved(console, code);
  } else if (tagCode != 0) {
    tellNotRecorded(console, tagCode);
  }
  return code == 0;
}

platform::FileResult addEchoTossTag(RunContext& run, std::string_view logName, std::string_view tag,
                                    platform::Clock& clock) {
  // The test for the tag and the append are one step under the log's lock,
  // so two nodes saving in one area list its tag once; the file is made
  // (empty) by the lock when it is missing.
  platform::FileLock lock;
  platform::FileResult code = lock.acquire(run.disk, logName, platform::FileLock::Mode::kExclusive,
                                           platform::FileLock::Missing::kCreate, kEchoTossLockWaitMs, clock);
  if (code.ok()) code = addTagUnderLock(run, logName, tag);
  return code;
}
