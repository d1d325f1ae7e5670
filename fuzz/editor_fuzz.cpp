// Fuzzes QuilEd with what a caller sends over a telnet line: the input goes
// through the socket line's telnet filter in reads of a size the first byte
// chooses, and the data that comes out is typed into the editor, followed by
// the keys that end text entry and save. The editor answers a message (its
// + command quotes it) or, with bit 7 of the first byte, writes the SysOp a
// message in editor mode. Whatever the caller sent, the message answered
// keeps its text, and every message written reads back whole.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/msgfile.h"
#include "door/doorcall.h"
#include "door/editor.h"
#include "door/settings.h"
#include "harness.h"
#include "platform/telnet.h"

namespace {

constexpr std::string_view kAnsweredText =
    "\x01MSGID: 2:280/1 5f3e\rHello John,\r\r> can you help?\rMJ> sure\r"
    "A line that is long enough to be reflowed when it is quoted in the reply.\r"
    "--- tosser\rSEEN-BY: 280/1 2\r";

std::string answeredMessage() {
  MessageRecord m;
  m.fromName = "Mary Jones";
  m.toName = "John Smith";
  m.subject = "Coffee";
  m.dateText = " 4 Apr 90  9:05:07";
  std::string bytes(kMessageHeaderSize, '\0');
  encodeMessageHeader(m, reinterpret_cast<uint8_t*>(bytes.data()));
  return bytes + std::string(kAnsweredText) + std::string(1, '\0');
}

// The bytes that come out of the telnet filter, read in pieces of size piece.
std::string throughTelnet(std::string_view sent, size_t piece) {
  platform::Telnet telnet;
  std::string received, replies;
  for (size_t at = 0; at < sent.size(); at += piece)
    telnet.receive(sent.substr(at, piece), received, replies);
  return received;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool sysOpMessage = (data[0] & 0x80) != 0;
  const size_t piece = size_t(data[0] % 17) + 1;
  const std::string answered = answeredMessage();

  DoorRun run;
  run.write("MAIL/1.MSG", answered);
  FoundRecord target{"C:\\MAIL\\1.MSG", "  (1), Local Chat", ""};
  if (sysOpMessage) {
    run.call.editorMode = true;
    run.call.settings.sysOpName = "SAM SYSOP";
    run.call.settings.sysOpAreaText = "1";
    target = FoundRecord{"C:\\MAIL\\2.MSG", "SysOp Mail", ""};
  } else {
    if (!readMessage(run.call.run.disk, target.msgPath, run.call.messageRecord).ok())
      finding("the message answered does not read");
  }
  // An empty line ends text entry; S saves; a subject and the answers of the
  // SysOp dialogue.
  run.callerTypes(throughTelnet(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1), piece) +
                  "\r\rS\rsubject\r\r\r\r");
  endsProgram([&] { runEditor(run.call, target, run.call.messageRecord); });

  if (run.read("MAIL/1.MSG").substr(kMessageHeaderSize) != answered.substr(kMessageHeaderSize))
    finding("the message answered changed beyond its header");
  for (int n = 2; n <= 3; ++n) {
    const std::string name = "MAIL/" + std::to_string(n) + ".MSG";
    const std::string written = run.read(name);
    if (written.empty()) continue;
    MessageRecord back;
    if (!readMessage(run.call.run.disk, "C:\\" + name, back).ok())
      finding(name + " was written but does not read back");
    if (written.size() <= kMessageHeaderSize || written.back() != '\0')
      finding(name + " ends without its NUL");
  }
  return 0;
}
