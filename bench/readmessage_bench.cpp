// readmessage_bench: the cost of reading the largest message the reader
// shows in full. It writes one message file of SIZE bytes in LINES lines
// (default 1 MiB in 20,000 lines, the limits) to a temporary folder, reads
// it REPEAT times with readMessage into one MessageRecord, as the reader
// does for every message screen, and prints the time per read and the
// process's peak resident memory before the first read and after the last.
//
//   readmessage_bench [SIZE [LINES [REPEAT]]]
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/msgfile.h"
#include "platform/filesystem.h"
#include "platform/process.h"

namespace {

long peakKb() {
  struct rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

int runBench(int argc, char** argv) {
  platform::DosDisk disk(platform::hostFileSystem());  // host paths: no drive is mapped
  const size_t size = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : kMaxMessageFileSize;
  const size_t lines = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : kMaxMessageLines;
  const int repeat = argc > 3 ? std::atoi(argv[3]) : 20;
  if (lines == 0 || size < kMessageHeaderSize + 2 * lines || repeat < 1) {
    std::fprintf(stderr, "usage: %s [SIZE [LINES [REPEAT]]] (SIZE at least 190 + 2 * LINES)\n", argv[0]);
    return 2;
  }

  // The text: LINES lines of the same length (at most 79), each ended by
  // CR, then its NUL; NULs after it make the file SIZE bytes, which are read
  // with it.
  const size_t lineLength = std::min<size_t>((size - kMessageHeaderSize - 1) / lines - 1, kMaxLineLength);
  std::string file(kMessageHeaderSize, '\0');
  for (size_t i = 0; i < lines; ++i) {
    std::string line(lineLength, 'w');
    for (size_t j = 8; j < line.size(); j += 9) line[j] = ' ';
    file += line + "\r";
  }
  file.resize(size, '\0');

  char folder[] = "/tmp/readmessage_bench.XXXXXX";
  if (::mkdtemp(folder) == nullptr) return 1;
  const std::string path = std::string(folder) + "/1.MSG";
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr || std::fwrite(file.data(), 1, file.size(), f) != file.size()) return 1;
  std::fclose(f);
  file = std::string();

  const long before = peakKb();
  MessageRecord msg;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < repeat; ++i) {
    if (int code = readMessage(disk, path, msg).code()) {
      std::fprintf(stderr, "readMessage: status %d\n", code);
      return 1;
    }
  }
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  std::printf("%zu bytes, %u lines: %.2f ms per read; peak memory %ld KB before, %ld KB after\n", size,
              unsigned(msg.lineCount), ms / repeat, before, peakKb());
  ::unlink(path.c_str());
  ::rmdir(folder);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  platform::handleTerminationSignals(1);
  platform::exitProgram(platform::runToEnd([&] { return runBench(argc, argv); }));
}
