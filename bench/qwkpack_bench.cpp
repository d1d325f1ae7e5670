// qwkpack_bench: the cost of packing a caller's found mail as a QWK packet
// against the floor of reading the same message files once. It writes
// MESSAGES message files (default 5,000, of about 1.5 KB: 25 lines and two
// kludge lines each) into AREAS folders (default 20) of a temporary folder,
// then, best of REPEAT runs (default 5):
//   floor  readMessage of every file, as the search's caller reads them
//   pack   readMessage of every file into the packet, and the ZIP archive
//          written to disk (MESSAGES.DAT, CONTROL.DAT, the index files)
// and prints both times, their ratio, the archive's share, the packet's size
// and the process's peak resident memory.
//
//   qwkpack_bench [MESSAGES [AREAS [REPEAT]]]
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/msgfile.h"
#include "door/qwkpacket.h"
#include "platform/filesystem.h"
#include "platform/process.h"

namespace {

long peakKb() {
  struct rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

double seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

int runBench(int argc, char** argv) {
  platform::DosDisk disk(platform::hostFileSystem());  // host paths: no drive is mapped
  const int messages = argc > 1 ? std::atoi(argv[1]) : 5000;
  const int areas = argc > 2 ? std::atoi(argv[2]) : 20;
  const int repeat = argc > 3 ? std::atoi(argv[3]) : 5;
  if (messages < 1 || areas < 1 || repeat < 1) {
    std::fprintf(stderr, "usage: %s [MESSAGES [AREAS [REPEAT]]]\n", argv[0]);
    return 2;
  }
  char folder[] = "/tmp/qwkpack_bench.XXXXXX";
  if (::mkdtemp(folder) == nullptr) return 1;
  const std::string root = folder;

  std::vector<std::string> paths;
  MessageRecord m;
  m.fromName = "Mary Jones";
  m.toName = "John Smith";
  m.subject = "A subject of a message that is longer than a QWK field";
  m.dateWritten = packDosDateTime({2026, 12, 23, 4, 0, 0});
  m.lines.push_back("\x01MSGID: 1:2/3 1234abcd");
  for (int i = 0; i < 25; ++i)
    m.lines.push_back("A line of the letter, of a common length, with words and blanks " + std::to_string(i));
  m.lines.push_back("SEEN-BY: 1/2 3/4 5/6");
  m.lineCount = uint16_t(m.lines.size());
  for (int a = 1; a <= areas; ++a) ::mkdir((root + "/AREA" + std::to_string(a)).c_str(), 0755);
  for (int i = 0; i < messages; ++i) {
    const std::string path =
        root + "/AREA" + std::to_string(i % areas + 1) + "/" + std::to_string(i / areas + 1) + ".MSG";
    if (!writeMessage(disk, path, m).ok()) return 1;
    paths.push_back(path);
  }

  double floorBest = 1e9, packBest = 1e9, archiveBest = 1e9;
  uintmax_t packetSize = 0;
  MessageRecord msg;
  for (int r = 0; r < repeat; ++r) {
    auto start = std::chrono::steady_clock::now();
    size_t lines = 0;
    for (const std::string& path : paths) {
      if (!readMessage(disk, path, msg).ok()) return 1;
      lines += msg.lineCount;
    }
    floorBest = std::min(floorBest, seconds(start));

    const std::string packet = root + "/BENCH.QWK";
    std::filesystem::remove(packet);
    start = std::chrono::steady_clock::now();
    QwkPacket pack({"BENCH", "THE BENCH BOARD", "", "", "SYSOP"}, "John Smith", {2027, 1, 3, 10, 0, 0});
    for (int a = 1; a <= areas; ++a) pack.addConference(uint16_t(a), "Area " + std::to_string(a));
    for (size_t i = 0; i < paths.size(); ++i) {
      if (!readMessage(disk, paths[i], msg).ok()) return 1;
      pack.addMessage(uint16_t(i % areas + 1), uint32_t(i / areas + 1), msg, true);
    }
    const auto archiveStart = std::chrono::steady_clock::now();
    if (!pack.writeArchive(packet).ok()) return 1;
    archiveBest = std::min(archiveBest, seconds(archiveStart));
    packBest = std::min(packBest, seconds(start));
    packetSize = std::filesystem::file_size(packet);
    if (lines == 0) return 1;
  }
  std::printf("messages %d in %d areas, best of %d\n", messages, areas, repeat);
  std::printf("floor (read each file once): %.3f s\n", floorBest);
  std::printf("pack (read, pack, write the archive): %.3f s (%.2f x the floor)\n", packBest,
              packBest / floorBest);
  std::printf("  of which the archive written: %.3f s\n", archiveBest);
  std::printf("packet %ju bytes; peak resident memory %ld KiB\n", packetSize, peakKb());
  std::filesystem::remove_all(root);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  platform::handleTerminationSignals(1);
  platform::exitProgram(platform::runToEnd([&] { return runBench(argc, argv); }));
}
