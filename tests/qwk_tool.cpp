// The door's offline-mail packets for the end-to-end tests with a real
// offline reader:
//
//   qwk_tool pack OUT.QWK BBSID CALLER DRIVE_C AREA:NUMBER:NAME...
//     packs message NUMBER of each area (C:\AREA<area>\NUMBER.MSG under the
//     host folder DRIVE_C, read as the door reads it) into the packet OUT.QWK
//     of board BBSID for CALLER, the area named NAME;
//   qwk_tool replies IN.REP BBSID DRIVE_C AREA...
//     reads the reply packet IN.REP against the areas C:\AREA<area> (echo
//     areas, tag ECHO<area>) and prints each reply: its target, addressee,
//     subject and lines, then each refusal and the packet's error.
// Exit code 0, or 2 for a wrong call or a message that cannot be read.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/msgfile.h"
#include "door/qwkpacket.h"
#include "door/reppacket.h"
#include "platform/dosfile.h"
#include "platform/filesystem.h"

namespace {

std::string areaFolder(const std::string& area) { return "C:\\AREA" + area; }

int pack(int argc, char** argv) {
  if (argc < 7) return 2;
  platform::DosDisk disk(platform::hostFileSystem());
  disk.setDriveRoot('C', argv[5]);
  QwkPacket packet({argv[3], "THE QUIET BOARD", "Springfield", "555-0100", "SAM SYSOP"}, argv[4],
                   {2027, 1, 3, 10, 30, 0});
  for (int i = 6; i < argc; ++i) {
    const std::string message = argv[i];  // AREA:NUMBER:NAME
    const size_t a = message.find(':'), b = message.find(':', a + 1);
    if (a == std::string::npos || b == std::string::npos) return 2;
    const std::string area = message.substr(0, a), number = message.substr(a + 1, b - a - 1);
    MessageRecord msg;
    if (!readMessage(disk, areaFolder(area) + "\\" + number + ".MSG", msg).ok()) return 2;
    packet.addConference(uint16_t(std::stoi(area)), message.substr(b + 1));
    packet.addMessage(uint16_t(std::stoi(area)), uint32_t(std::stoul(number)), msg, true);
  }
  return packet.writeArchive(argv[2]).ok() ? 0 : 2;
}

int replies(int argc, char** argv) {
  if (argc < 5) return 2;
  platform::DosDisk disk(platform::hostFileSystem());
  disk.setDriveRoot('C', argv[4]);
  RepBoard board;
  board.bbsId = argv[3];
  board.callerPrivilege = 80;
  for (int i = 5; i < argc; ++i) {
    const std::string area = argv[i];
    std::string name = std::string(area.size() < 2 ? "  " : area.size() < 3 ? " " : "") + "(" + area + "), Area";
    board.areas.push_back({areaFolder(area), name, "ECHO" + area, "", 0, 1});
  }
  const RepOutcome out = readRepArchive(disk, argv[2], board);
  for (const RepReply& r : out.replies) {
    std::printf("reply %s to=%s subject=%s\n", r.target.msgPath.c_str(), r.toName.c_str(), r.subject.c_str());
    for (int16_t n = 1; n < r.openLine; ++n) std::printf("| %s\n", r.text.line(n).c_str());
  }
  for (const std::string& line : out.refused) std::printf("refused %s\n", line.c_str());
  if (!out.packetError.empty()) std::printf("packet %s\n", out.packetError.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string mode = argv[1];
  if (mode == "pack") return pack(argc, argv);
  if (mode == "replies") return replies(argc, argv);
  return 2;
}
