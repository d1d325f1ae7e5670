#include "door/offlinemail.h"

#include <memory>
#include <string_view>
#include <vector>

#include "common/charset.h"
#include "common/log.h"
#include "common/messagebase.h"
#include "common/msgfile.h"
#include "common/number.h"
#include "common/words.h"
#include "door/console.h"
#include "door/doorcall.h"
#include "door/foundlist.h"
#include "door/reppacket.h"
#include "door/saving.h"
#include "door/search.h"
#include "door/zmodem.h"
#include "platform/dosfile.h"
#include "platform/workfolder.h"

namespace {

// The work folder's name in the node's folder (or PATH_TO_QUILMAIL).
constexpr std::string_view kWorkFolderName = "QUILWORK";
constexpr std::string_view kContinue = " Press <ENTER> to continue. . .";

// "1 message", "2 messages".
std::string count(size_t n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

// One line to the caller in colour (foreground on black), then normal.
void say(Console& console, uint8_t colour, const std::string& text) {
  console.writeLine(console.colourCode(colour, 0) + text + console.colourCode(7, 0));
}

// The packet's log line: the caller's name and text.
void logPacket(const DoorCall& call, std::string_view code, const std::string& text) {
  if (call.settings.logEnabled)
    writeLogLine(call.run.report, call.settings.logFileName, code, call.callerName + text);
}

// Makes the work folder in the host folder of the node's found list.
platform::FileResult makeWorkFolder(platform::DosDisk& disk, const DoorSettings& settings,
                                    platform::WorkFolder& work) {
  const std::string& list = settings.foundListFile;
  std::string parent;
  const size_t slash = list.rfind('\\');
  platform::FileResult code =
      disk.resolvePath(slash == std::string::npos ? std::string(".") : list.substr(0, slash), parent);
  if (code.ok()) code = work.make(parent, kWorkFolderName);
  return code;
}

// The longest time a transfer may stand still: the caller's inactivity time-out.
uint32_t transferIdleMs(const DoorCall& call) { return uint32_t(call.console.state.inactivitySeconds) * 1000; }

// Builds the packet of the found mail and sends it; marks its mail
// received when it arrived whole.
void sendPacket(DoorCall& call) {
  Console& console = call.console;
  const DoorSettings& s = call.settings;
  const std::string name = s.qwkBbsId + ".QWK";
  QwkPacket packet({s.qwkBbsId, s.systemName, "", "", s.sysOpName}, call.callerName,
                   call.run.clock.localTime());
  FoundPacket found;
  platform::WorkFolder work;
  platform::FileResult code = packFoundMail(call.run.disk, s, call.foundList, packet, found);
  if (code.ok()) code = makeWorkFolder(call.run.disk, s, work);
  const std::string path = work.path() + "/" + name;
  if (code.ok()) code = packet.writeArchive(path);
  if (!code.ok()) {
    logPacket(call, "Q", " got no packet: error " + std::to_string(code.code()));
    say(console, 15, " Your packet could not be made (error " + std::to_string(code.code()) + ").");
    return;
  }
  const std::string messages = count(packet.messageCount(), "message", "messages");
  if (found.leftOut > 0) {
    say(console, 7, " " + count(found.leftOut, "message", "messages") + " could not be packed: read them online.");
  }
  say(console, 14, " Sending " + name + ", " + messages + ", by ZMODEM...");
  TransferEnd end = TransferEnd::kCut;
  // Only a console on a caller's line comes here; without one end stays kCut.
  (void)console.runTransfer(
      [&](platform::Line& line) { end = sendByZmodem(line, console.clock(), path, transferIdleMs(call)); });
  (void)work.remove();  // a folder left behind is emptied by the next make of it
  if (end == TransferEnd::kWhole) {
    // A mark that fails stops the call at the next key, as the reader's does.
    console.handOn(markPacketReceived(call.run.disk, found.toMark, console.clock()));
    logPacket(call, "Q", " got " + name + ": " + messages);
    say(console, 14, " " + name + " was sent whole: its mail is marked received.");
  } else {
    const std::string how(transferEndName(end));
    logPacket(call, "Q", " did not get " + name + ": " + how);
    say(console, 15, " The transfer was " + how + ": nothing is marked received.");
  }
}

// Saves reply as the door saves a reply to the message it answers, with
// the addressee and subject it names; true when it was written.
bool saveReply(DoorCall& call, const RepReply& reply) {
  MessageRecord& answered = call.messageRecord;
  const std::unique_ptr<MessageBase> base = messageBaseOf(call.run.disk, reply.target.msgPath);
  if (base->readMessage(reply.target.msgPath, answered).ok()) {
    call.answeredCharset = messageCharset(answered);
  } else if (base->readHeader(reply.target.msgPath, answered).ok()) {
    call.answeredCharset = kCp437Charset;  // a text too big to read names no charset
  } else {
    say(call.console, 15, " Message " + std::to_string(reply.reference) + " is gone: your reply to it is not saved.");
    return false;
  }
  int16_t openLine = reply.openLine;
  const ReplyHeader header{reply.toName, reply.subject};
  return saveMessage(call, reply.text, openLine, reply.target, answered, &header);
}

// Asks for a reply packet and takes it; false when the caller sends none.
bool receiveReplies(DoorCall& call) {
  Console& console = call.console;
  const DoorSettings& s = call.settings;
  console.write("\r\n" + console.colourCode(14, 0) + "Do you want to send a reply packet (y/N) ? " +
                console.colourCode(7, 0));
  const bool wanted = console.promptKey("\rNY") == 'Y';
  console.writeLine();
  if (!wanted) return false;

  const std::string name = repArchiveName(s.qwkBbsId);
  platform::WorkFolder work;
  if (platform::FileResult r = makeWorkFolder(call.run.disk, s, work); !r.ok()) {
    logPacket(call, "P", " sent no reply packet: error " + std::to_string(r.code()));
    say(console, 15, " No reply packet can be taken (error " + std::to_string(r.code()) + ").");
    return true;
  }
  say(console, 14, " Send " + name + " by ZMODEM now...");
  TransferEnd end = TransferEnd::kCut;
  // Only a console on a caller's line comes here; without one end stays kCut.
  (void)console.runTransfer([&](platform::Line& line) {
    end = receiveByZmodem(line, console.clock(), work.path(), kRepArchiveLimit, transferIdleMs(call));
  });
  if (end != TransferEnd::kWhole) {
    const std::string how(transferEndName(end));
    logPacket(call, "P", " sent no reply packet: " + how);
    say(console, 15, " The transfer was " + how + ": no replies were taken.");
    return true;
  }
  // Readers name the file in either case (MultiMail in lower case).
  std::string arrived;
  for (const std::string& file : work.files()) {
    if (upperCase(file) == name) arrived = work.path() + "/" + file;
  }
  if (arrived.empty()) {
    logPacket(call, "P", " sent no reply packet: no " + name);
    say(console, 15, " No " + name + " arrived: no replies were taken.");
    return true;
  }
  RepBoard board;
  board.bbsId = s.qwkBbsId;
  board.callerPrivilege = call.callerRecord.privilege;
  board.echoHighWater = s.echoHighWater;
  if (platform::FileResult r = readAreaTable(call.run.disk, s.areaTableFile, board.areas); !r.ok()) {
    logPacket(call, "P", " sent no reply packet: error " + std::to_string(r.code()));
    say(console, 15, " No reply packet can be taken (error " + std::to_string(r.code()) + ").");
    return true;
  }
  const RepOutcome out = readRepArchive(call.run.disk, arrived, board);
  (void)work.remove();  // a folder left behind is emptied by the next make of it
  for (const std::string& line : out.refused) say(console, 15, " " + line);
  if (!out.packetError.empty()) say(console, 15, " " + out.packetError);
  size_t saved = 0;
  for (const RepReply& reply : out.replies) saved += saveReply(call, reply) ? 1 : 0;
  const size_t refused = out.refused.size() + (out.replies.size() - saved);
  logPacket(call, "P",
            std::string(out.packetError.empty() ? " sent " : " sent a bad ") + name + ": " +
                std::to_string(saved) + " saved, " + std::to_string(refused) + " refused");
  say(console, 14, " " + count(saved, "reply", "replies") + " saved.");
  return true;
}

}  // namespace

platform::FileResult packFoundMail(platform::DosDisk& disk, const DoorSettings& settings, FoundList& list,
                                   QwkPacket& packet, FoundPacket& found) {
  uint64_t size = 0;
  if (platform::FileResult r = list.file.size(&size); !r.ok()) return r;
  const uint64_t records = std::min<uint64_t>(size / kFoundRecordSize, kFoundListLimit);
  MessageRecord msg;
  for (uint64_t r = 0; r < records; ++r) {
    FoundRecord record;
    if (platform::FileResult code = readFoundRecord(list, r, &record); !code.ok()) return code;
    if (!inAreaFolder(list, record.msgPath) ||
        !messageBaseOf(disk, record.msgPath)->readMessage(record.msgPath, msg).ok()) {
      ++found.leftOut;
      continue;
    }
    const uint16_t conference = areaNumberOf(record.areaName).value_or(0);
    int32_t number = 0;
    convertNumber(messageNumberText(record.msgPath), &number);
    packet.addConference(conference, areaTitleOf(record.areaName));
    const bool personal = upperCase(msg.toName) != settings.broadcastName;
    packet.addMessage(conference, uint32_t(number < 0 ? 0 : number), msg, personal);
    if (personal) found.toMark.push_back(record.msgPath);
  }
  return {};
}

platform::FileResult markPacketReceived(platform::DosDisk& disk, const std::vector<std::string>& paths,
                                        platform::Clock& clock) {
  platform::FileResult first;
  for (const std::string& path : paths) {
    first = platform::firstFailure(first, messageBaseOf(disk, path)->markReceived(path, clock));
  }
  return first;
}

platform::FileResult readAreaTable(platform::DosDisk& disk, const std::string& path,
                                   std::vector<AreaTableRecord>& areas) {
  platform::DosFile file;
  if (platform::FileResult r = file.open(disk, path, platform::DosFile::Access::kReadOwn); !r.ok()) return r;
  uint64_t size = 0;
  if (platform::FileResult r = file.size(&size); !r.ok()) return r;
  return readAreaRecords(file, size_t(size / kAreaTableRecordSize), areas);
}

void runOfflineMail(DoorCall& call) {
  Console& console = call.console;
  console.writeLine(console.colourCode(7, 0));
  console.writeLine();
  if (console.localOnly) {
    logPacket(call, "Q", " got no packet: no caller's line");
    say(console, 15, " Offline mail goes over a caller's line, and there is none: nothing is sent.");
  } else {
    sendPacket(call);
    if (!receiveReplies(call)) {
      console.endSession(false);
      return;
    }
  }
  console.write("\r\n" + console.bar(kContinue, 7));
  console.promptKey("\rQ");
  console.endSession(false);
}
