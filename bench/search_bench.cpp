// search_bench: the door's mail search against a plain scan of the board.
// For the board of a configuration file (with the door's keys) that quilcomp
// has compiled, it picks the first user "USER n" with exactly MAIL entries
// in the mail index (on a small board, the nearest count) and times, best of
// REPEAT runs and as a new program each time (nothing cached in the
// container), two ways of finding that user's unreceived mail:
//
// - the search: searchMail from opening QUILAREA.DAT to the synced found
//   list QUILFND.DAT, through the index;
// - the scan: every area of QUILAREA.DAT listed and every message header
//   read (by name in the folder opened once, as quilcomp reads them), the
//   to-name's key compared with the user's: what the index saves.
//
//   search_bench CONFIG [USERS [MAIL [REPEAT]]]     defaults: 20000 50 5
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/areatable.h"
#include "common/container.h"
#include "common/mailindex.h"
#include "common/msgfile.h"
#include "common/namekey.h"
#include "common/runcontext.h"
#include "door/console.h"
#include "door/doorcall.h"
#include "door/foundlist.h"
#include "door/search.h"
#include "door/settings.h"
#include "platform/clock.h"
#include "platform/dosfile.h"
#include "platform/filesystem.h"
#include "platform/process.h"

namespace {

double secondsSince(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// The entries of each name key in the whole index (not timed).
std::unordered_map<uint32_t, int> entriesPerName(RunContext& run, const DoorSettings& settings,
                                                 int32_t& total) {
  std::unordered_map<uint32_t, int> counts;
  MailIndex mail;
  if (openMailIndex(run, mail, settings.mailDataFile, settings.mailIndexFile) != MailIndexOpen::kOpened)
    platform::endRun(1);
  uint8_t bytes[kMailIndexRecordLength];
  total = 0;
  for (int32_t n = 1; n < mail.recordFile.nextRecord; ++n) {
    readRecord(mail.recordFile, n, bytes);
    ++counts[decodeMailIndexRecord(bytes).nameKey];
    ++total;
  }
  closeMailIndex(mail);
  return counts;
}

std::vector<AreaTableRecord> readAreas(platform::DosDisk& disk, const DoorSettings& settings) {
  std::vector<AreaTableRecord> areas;
  platform::DosFile table;
  if (!table.open(disk, settings.areaTableFile, platform::DosFile::Access::kRead).ok()) platform::endRun(1);
  uint8_t bytes[kAreaTableRecordSize];
  size_t got = 0;
  while (table.read(bytes, sizeof bytes, &got).ok() && got == sizeof bytes)
    decodeAreaTableRecord(bytes, &areas.emplace_back());
  return areas;
}

// The plain scan: the number of unreceived messages to key on the board.
int scanBoard(platform::DosDisk& disk, const std::vector<AreaTableRecord>& areas, uint32_t key) {
  int found = 0;
  std::vector<platform::DirEntry> entries;
  for (const AreaTableRecord& area : areas) {
    if (!platform::findFiles(disk, area.messageFolder + "\\*.msg", platform::kAttrAnyFile, entries).ok())
      continue;
    platform::DosFolder folder;
    if (!folder.open(disk, area.messageFolder).ok()) continue;
    for (const platform::DirEntry& e : entries) {
      MessageRecord message;
      if (!readHeader(folder, e.name, message).ok()) continue;
      if (nameKey(message.toName) == key && (message.attribute & kMsgReceived) == 0) ++found;
    }
  }
  return found;
}

int runBench(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s CONFIG [USERS [MAIL [REPEAT]]]\n", argv[0]);
    return 2;
  }
  const int users = argc > 2 ? std::atoi(argv[2]) : 20000;
  const int mail = argc > 3 ? std::atoi(argv[3]) : 50;
  const int repeat = argc > 4 ? std::atoi(argv[4]) : 5;
  // The console of a local search: the host's clock (the search waits on it
  // for the index lock), no line and no local screen.
  RunContext run{platform::hostClock()};
  Console console(run);
  ConsoleDevices devices;
  devices.clock = &run.clock;
  console.attach(devices);
  DoorCall call(run, console);
  readConfig(run, call.settings, argv[1]);
  run.disk.cacheSearchedFolders(true);  // as the door keeps the listings of a call

  int32_t entries = 0;
  std::unordered_map<uint32_t, int> counts = entriesPerName(run, call.settings, entries);
  // The first user with exactly MAIL entries, or else with the nearest count.
  std::string name;
  int nameEntries = 0;
  for (int n = 1; n <= users; ++n) {
    std::string candidate = "USER " + std::to_string(n);
    const int count = counts[nameKey(candidate)];
    if (name.empty() || std::abs(count - mail) < std::abs(nameEntries - mail)) {
      name = candidate;
      nameEntries = count;
    }
    if (nameEntries == mail) break;
  }
  if (name.empty()) {
    std::fprintf(stderr, "no users\n");
    return 1;
  }
  call.callerRecord = {nameKey(name), 255};
  const std::vector<AreaTableRecord> areas = readAreas(run.disk, call.settings);

  double search = 1e9, scan = 1e9;
  int listed = 0, scanned = 0;
  for (int r = 0; r < repeat; ++r) {
    // A new program: nothing cached, in the container nor in the file
    // layer (its listings and resolved folders).
    startContainer(run.container);
    run.disk.useFileSystem(platform::hostFileSystem());
    auto t = std::chrono::steady_clock::now();
    searchMail(call);
    search = std::min(search, secondsSince(t));
    platform::DosFile list;
    uint64_t size = 0;
    if (list.open(run.disk, call.settings.foundListFile, platform::DosFile::Access::kRead).ok()) {
      (void)list.size(&size);  // a size that cannot be had counts no entries
    }
    listed = int(size / kFoundRecordSize);

    t = std::chrono::steady_clock::now();
    scanned = scanBoard(run.disk, areas, call.callerRecord.nameKey);
    scan = std::min(scan, secondsSince(t));
  }
  std::printf("index: %d entries in %zu areas; caller %s with %d entries\n", entries, areas.size(),
              name.c_str(), nameEntries);
  std::printf("search to the found list %10.3f ms  (%d listed)\n", search * 1000, listed);
  std::printf("plain scan of the headers %9.3f ms  (%d found)\n", scan * 1000, scanned);
  std::printf("scan / search             %9.0f\n", scan / search);
  std::printf("search / scan             %9.2f\n", search / scan);
  return listed == scanned ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  platform::handleTerminationSignals(1);
  platform::exitProgram(platform::runToEnd([&] { return runBench(argc, argv); }));
}
