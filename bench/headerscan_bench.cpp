// headerscan_bench: the floor of a full compile. For the board of a
// configuration file it reads USER.IDX and the area table that a compile
// wrote, then, per area, lists the folder's *.msg files and for each one
// opens it, reads its 190-byte header, closes it, makes the name key of the
// to-name and looks it up; nothing is written. It prints the number of
// headers read and of hits.
//
//   headerscan_bench CONFIG [--raw | --list | --update | --drop]
//
// By default files are opened through the system's file layer, by name in
// the folder opened once, as the compiler does; --raw opens them with openat() on the listed host folder,
// the least that any program can do on this host. --list only finds the
// next free message file of every area (one listing per folder, as an update
// with no new mail must do) and opens nothing: the floor of an update.
// --update is the floor of an update with new mail, with raw host calls:
// per area it lists the folder (the next free file) and reads the headers of
// the files from the area's stored next file on, then appends a 15-byte
// record for each unreceived one to a scratch file beside the index
// (FLOOR.TMP, made anew each run) and syncs that file and its folder.
// --drop reads no header: it writes the file system's dirty pages out and
// then drops the cached pages of every *.msg file of the table's areas
// (posix_fadvise DONTNEED), so that the next run meets data-cold files; the
// folders themselves stay cached.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/msgfile.h"
#include "common/namekey.h"
#include "common/report.h"
#include "common/words.h"
#include "compiler/areas.h"
#include "compiler/compilerrun.h"
#include "compiler/messagenumber.h"
#include "platform/dosfile.h"
#include "platform/process.h"

namespace {

bool isMsgName(const char* n) {
  size_t len = std::strlen(n);
  return len > 4 && strcasecmp(n + len - 4, ".msg") == 0;
}

// Reads the header of the file name in the host folder dfd into msg with
// raw host calls; false when it is shorter than a header or cannot be read.
bool readRawHeader(int dfd, const char* name, MessageRecord& msg) {
  uint8_t buf[kMessageHeaderSize];
  int fd = ::openat(dfd, name, O_RDONLY);
  if (fd < 0) return false;
  ssize_t got = ::read(fd, buf, sizeof buf);
  ::close(fd);
  if (got != ssize_t(sizeof buf)) return false;
  decodeMessageHeader(buf, msg, NoNul::kEmpty);
  return true;
}

int runBench(CompilerRun& run, int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s CONFIG [--raw | --list | --update | --drop]\n", argv[0]);
    return 2;
  }
  bool raw = argc > 2 && std::strcmp(argv[2], "--raw") == 0;
  bool listOnly = argc > 2 && std::strcmp(argv[2], "--list") == 0;
  bool drop = argc > 2 && std::strcmp(argv[2], "--drop") == 0;
  bool update = argc > 2 && std::strcmp(argv[2], "--update") == 0;
  run.run.report.setWording(ReportWording::kCompiler);
  CompilerSettings& s = run.settings;
  s.configPath = argv[1];
  readCompilerConfig(run.run, s);

  platform::DosDisk& disk = run.run.disk;
  std::string userIdx;
  {
    platform::DosFile f;
    uint64_t size = 0;
    if (!f.open(disk, s.boardPath + "\\USER.IDX", platform::DosFile::Access::kRead).ok() ||
        !f.size(&size).ok()) {
      std::fprintf(stderr, "cannot read USER.IDX\n");
      return 1;
    }
    userIdx.resize(size_t(size));
    if (!f.readExact(userIdx.data(), userIdx.size()).ok()) {
      std::fprintf(stderr, "cannot read USER.IDX\n");
      return 1;
    }
  }
  run.userKeys.set(decodeUserKeys(userIdx));

  std::vector<AreaTableRecord> areas;
  {
    platform::DosFile table;
    readAreaTable(run, table, false, areas);
  }
  if (drop) {
    long dropped = 0;
    bool synced = false;
    for (const AreaTableRecord& area : areas) {
      std::string host;
      if (!disk.resolvePath(area.messageFolder, host).ok()) continue;
      DIR* d = ::opendir(host.c_str());
      if (d == nullptr) continue;
      if (!synced) synced = ::syncfs(::dirfd(d)) == 0;  // dirty pages cannot be dropped
      while (struct dirent* e = ::readdir(d)) {
        if (!isMsgName(e->d_name)) continue;
        int fd = ::openat(::dirfd(d), e->d_name, O_RDONLY);
        if (fd < 0) continue;
        if (::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) == 0) ++dropped;
        ::close(fd);
      }
      ::closedir(d);
    }
    std::printf("%ld files dropped from the page cache\n", dropped);
    return 0;
  }
  long headers = 0, hits = 0;
  MessageRecord msg;
  uint8_t buf[kMessageHeaderSize];
  if (update) {
    std::vector<uint8_t> records;
    long nextFiles = 0;  // the sum of the areas' next free numbers
    std::string index;
    if (!disk.resolvePath(s.mailDataFile, index).ok()) return 1;
    const std::string indexFolder = index.substr(0, index.rfind('/') + 1);
    for (const AreaTableRecord& area : areas) {
      std::string host;
      if (!disk.resolvePath(area.messageFolder, host).ok()) continue;
      const long first = messageNumberOf(messageNumberText(area.nextMessagePath));
      int dfd = ::open(host.c_str(), O_RDONLY | O_DIRECTORY);
      DIR* d = ::fdopendir(dfd);
      if (d == nullptr) continue;
      long next = 1;
      while (struct dirent* e = ::readdir(d)) {
        if (!isMsgName(e->d_name)) continue;
        const long number = std::atol(e->d_name);
        next = std::max(next, number + 1);
        if (number < first) continue;
        if (!readRawHeader(dfd, e->d_name, msg)) continue;
        ++headers;
        if ((msg.attribute & kMsgReceived) != 0) continue;
        ++hits;
        records.resize(records.size() + 15);
        const uint32_t key = nameKey(msg.toName);
        std::memcpy(records.data() + records.size() - 11, &key, sizeof key);
      }
      ::closedir(d);
      nextFiles += next;
    }
    int fd = ::open((indexFolder + "FLOOR.TMP").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int folder = ::open(indexFolder.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0 || folder < 0 || ::write(fd, records.data(), records.size()) != ssize_t(records.size()) ||
        ::fsync(fd) != 0 || ::fsync(folder) != 0) {
      std::perror("FLOOR.TMP");
      return 1;
    }
    ::close(fd);
    ::close(folder);
    std::printf("%ld new headers, %ld unreceived, next files summing to %ld\n", headers, hits, nextFiles);
    return 0;
  }
  std::vector<platform::DirEntry> entries;
  for (const AreaTableRecord& area : areas) {
    if (listOnly) {
      headers += nextMessageFile(disk, area.messageFolder).path.size() > 0;
    } else if (raw) {
      std::string host;
      if (!disk.resolvePath(area.messageFolder, host).ok()) continue;
      int dfd = ::open(host.c_str(), O_RDONLY | O_DIRECTORY);
      DIR* d = ::fdopendir(dfd);
      if (d == nullptr) continue;
      while (struct dirent* e = ::readdir(d)) {
        if (!isMsgName(e->d_name)) continue;
        if (!readRawHeader(dfd, e->d_name, msg)) continue;
        ++headers;
        if (run.userKeys.contains(nameKey(msg.toName))) ++hits;
      }
      ::closedir(d);
    } else {
      // A folder without messages leaves the list empty.
      (void)platform::findFiles(disk, area.messageFolder + "\\*.msg", platform::kAttrAnyFile, entries);
      platform::DosFolder folder;
      if (!folder.open(disk, area.messageFolder).ok()) continue;
      for (const platform::DirEntry& e : entries) {
        platform::DosFile f;
        if (!f.openIn(folder, e.name).ok()) continue;
        const platform::FileResult error = f.readExact(buf, sizeof buf);
        (void)f.close();  // read only
        if (!error.ok()) continue;
        decodeMessageHeader(buf, msg, NoNul::kEmpty);
        ++headers;
        if (run.userKeys.contains(nameKey(msg.toName))) ++hits;
      }
    }
  }
  std::printf("%ld headers, %ld to known users\n", headers, hits);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  platform::handleTerminationSignals(1);
  RunContext context{platform::hostClock()};
  CompilerRun run(context);
  platform::exitProgram(platform::runToEnd([&] { return runBench(run, argc, argv); }));
}
