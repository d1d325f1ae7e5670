// Fuzzes the reply packet reader: bytes taken as BBSID.MSG (first byte
// even) or as the whole archive BBSID.REP (odd), read against a board of
// two areas, C:\MAIL (area 1, an echo area) holding messages 1, 2 and 5,
// and C:\MAIL (area 2) above the caller. Every reply that passes must name
// a message of its area and carry lines that saving keeps whole and that
// hold no control character; every line of refusal is one printable line.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "common/msgfile.h"
#include "door/reppacket.h"
#include "harness.h"

namespace {

bool printable(std::string_view s) {
  for (char c : s) {
    if (uint8_t(c) < 32 || c == 127) return false;
  }
  return true;
}

std::string messageFile() {
  MessageRecord m;
  m.fromName = "Mary Jones";
  m.toName = "John Smith";
  m.subject = "Coffee";
  std::string bytes(kMessageHeaderSize, '\0');
  encodeMessageHeader(m, reinterpret_cast<uint8_t*>(bytes.data()));
  return bytes + "Hello" + std::string(1, '\0');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  DoorRun run;
  for (const char* name : {"MAIL/1.MSG", "MAIL/2.MSG", "MAIL/5.MSG"}) run.write(name, messageFile());
  RepBoard board;
  board.bbsId = "QUIETBBS";
  board.callerPrivilege = 80;
  board.areas.push_back({"C:\\MAIL", "  (1), Echo", "ECHO", "C:\\MAIL\\6.MSG", 48, 1});
  board.areas.push_back({"C:\\MAIL", "  (2), High", "", "C:\\MAIL\\6.MSG", 200, 0});

  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  RepOutcome out;
  if ((data[0] & 1) == 0) {
    out = readRepMessages(run.call.run.disk, bytes, board);
  } else {
    static const std::string path = "/tmp/reppacket_fuzz." + std::to_string(::getpid()) + ".rep";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return 0;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    out = readRepArchive(run.call.run.disk, path, board);
  }

  if (!printable(out.packetError)) finding("a packet's refusal holds a control character");
  for (const std::string& line : out.refused) {
    if (line.empty() || !printable(line)) finding("a reply's refusal is no printable line");
  }
  for (const RepReply& r : out.replies) {
    if (r.conference != 1) finding("a reply passed in an area the caller may not write in");
    if (r.reference != 2 && r.reference != 5) finding("a reply answers no message of its area");
    if (r.openLine < 2 || r.openLine > kRepLineLimit + 1) finding("a reply's text is empty or too long");
    if (r.toName.size() > kMaxMessageName || r.subject.size() > kMaxMessageSubject) finding("a field too long");
    if (!printable(r.toName) || !printable(r.subject)) finding("a header field holds a control character");
    for (int16_t i = 1; i < r.openLine; ++i) {
      if (r.text.line(i).size() > kMaxLineLength || !printable(r.text.line(i))) finding("a bad reply line");
    }
  }
  return 0;
}
