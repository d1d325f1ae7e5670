#include "door/search.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "common/charset.h"
#include "common/indexjournal.h"
#include "common/log.h"
#include "common/mailindex.h"
#include "common/msgfile.h"
#include "common/namekey.h"
#include "common/report.h"
#include "common/words.h"
#include "door/console.h"
#include "door/doorcall.h"
#include "door/foundlist.h"
#include "door/settings.h"
#include "platform/dosfile.h"
#include "platform/filelock.h"
#include "platform/process.h"

namespace {

// How a run decides whether an indexed message is listed.
struct RunRule {
  uint32_t nameKey;     // the name searched: the caller's or the broadcast name's
  bool skipReceived;    // the caller's own run only
  bool checkPrivilege;  // the area's privilege must not lie above the caller's
};

// The open files of one search, with the area records that index records
// can name (read once, at the start) and the found records not yet written
// (the list is written a block at a time).
struct SearchFiles {
  SearchFiles(Console& console, platform::DosFile& foundList) : console(console), foundList(foundList) {}
  Console& console;  // where a failure stops the run
  platform::DosFile areaTable;
  uint64_t areaCount = 0;  // records of the area table
  platform::DosFile& foundList;  // the call's, left open for the reader
  std::vector<AreaTableRecord> areas;  // the first 256 of the table at most
  std::string unwritten;
  // The message base of each area, made at its first message.
  std::vector<std::unique_ptr<MessageBase>> bases;
  MessageBase& baseOf(platform::DosDisk& disk, size_t r) {
    if (bases.size() < areas.size()) bases.resize(areas.size());
    if (!bases[r]) bases[r] = openMessageBase(disk, areas[r].messageFolder, isJamArea(areas[r]));
    return *bases[r];
  }
  int32_t found = 0;  // messages that passed, listed or not
  bool cutNoted = false;  // a message path cut to the found list's field was named
};

// The found list's path field holds 72 characters: a path cut to it names
// no file. The sysop hears of the first such path of a search.
void noteCutPath(RunContext& run, SearchFiles& files, const std::string& path) {
  if (path.size() <= kFoundPathLimit || files.cutNoted) return;
  files.cutNoted = true;
  run.report.noteToSysop(path + " is longer than the " + std::to_string(kFoundPathLimit) +
                         " characters QUILFND.DAT holds of a message path: cut, it names no file");
}

constexpr size_t kFoundListBlock = 64 * 1024;
// Index records name an area by a one-byte record number.
constexpr size_t kIndexedAreaLimit = 256;

// Writes the found records not yet written; a failure is the run-time's stop.
void writeFoundRecords(SearchFiles& files) {
  const platform::FileResult code = files.foundList.write(files.unwritten.data(), files.unwritten.size());
  if (!code.ok()) files.console.runtimeError(code);
  files.unwritten.clear();
}

// The message folders of the areas that index records can name (the first
// 256 of QUILAREA.DAT), read in one go; each record is kept for the run.
std::vector<std::string> readAreaFolders(SearchFiles& files) {
  const size_t count = size_t(std::min<uint64_t>(files.areaCount, kIndexedAreaLimit));
  if (platform::FileResult r = readAreaRecords(files.areaTable, count, files.areas); !r.ok())
    files.console.runtimeError(r);
  std::vector<std::string> folders;
  for (const AreaTableRecord& area : files.areas) folders.push_back(area.messageFolder);
  return folders;
}

// Counts a message that passed and adds it to the found list while the list
// has room for it.
void appendFoundRecord(SearchFiles& files, const FoundRecord& found) {
  if (files.found++ >= kFoundListLimit) return;
  uint8_t bytes[kFoundRecordSize];
  encodeFoundRecord(found, bytes);
  files.unwritten.append(reinterpret_cast<const char*>(bytes), sizeof bytes);
  if (files.unwritten.size() >= kFoundListBlock) writeFoundRecords(files);
}

// The caller is told that there is no index to search; the sysop what is
// wrong with the file at path (note, after the path) and what to do.
[[noreturn]] void pleaseCompile(DoorCall& call, const std::string& path, std::string_view note) {
  call.console.clearScreen();
  call.console.writeLine("Can't find " + path + " Please Compile with QUILCOMP.");
  call.run.report.noteToSysop(path + " " + std::string(note));
  platform::endRun(1);
}

constexpr std::string_view kNotOfOneCompile =
    "is not of one compile with the other index files: run quilcomp C to compile the mail index";

// A mail file of the index that could not be opened (error: the open's DOS
// error, 0 for a file of no whole records): a missing or damaged file is
// one to compile; any other failure (a file the door may not read) is the
// file error it is, with the host path and the reason.
[[noreturn]] void indexFileUnusable(DoorCall& call, const std::string& path, int error) {
  if (error == 0)
    pleaseCompile(call, path, "is no whole number of records: run quilcomp C to compile it anew");
  if (error != platform::kFileNotFound && error != platform::kPathNotFound)
    call.run.report.reportFileError(error, path);
  call.run.report.noteHostPath(path, error);
  pleaseCompile(call, path, "is missing: run quilcomp C to compile the mail index");
}

// How long a search waits for a running compile.
constexpr uint32_t kIndexWaitMs = 60000;

// One name's run of the index: every message of it that passes rule is
// appended to the found list. An index whose two files, or whose records
// and area table, are not of one compile is treated as missing: its runs
// cannot be trusted.
void searchRun(DoorCall& call, SearchFiles& files, const RunRule& rule) {
  const CallerRecord& caller = call.callerRecord;
  const DoorSettings& s = call.settings;
  MailIndexRecord record;
  MailRun step = firstMailRecord(call.mailIndex, rule.nameKey, record);
  for (; step == MailRun::kRecord; step = nextMailRecord(call.mailIndex, rule.nameKey, record)) {
    if (record.areaRecord >= files.areaCount) pleaseCompile(call, s.areaTableFile, kNotOfOneCompile);
    // areaRecord is one byte: below areaCount, it is a record read.
    const AreaTableRecord& area = files.areas[record.areaRecord];
    // An index made before the rule was on may still name the tosser's mark
    // (which a JAM base does not keep in a message).
    if (isHighWaterMark(call.settings.echoHighWater, area.echoArea != 0 && !isJamArea(area),
                        record.messageNumber))
      continue;
    FoundRecord found;
    MessageBase& base = files.baseOf(call.run.disk, record.areaRecord);
    noteCutPath(call.run, files, base.reference(record.messageNumber));
    found.areaName = area.displayName;
    if (area.echoArea != 0) found.echoTag = area.echoTag;

    if (platform::FileResult code = base.findMessage(record.messageNumber, found.msgPath, call.messageRecord);
        !code.ok()) {
      logUnreadableMessage(call.run, s, found.msgPath, code.code());
      continue;
    }
    const std::string toName =
        keyedName(call.messageRecord.toName, [&] { return base.charsetOf(found.msgPath); });
    if (nameKey(toName) != rule.nameKey) continue;
    if (rule.skipReceived && (call.messageRecord.attribute & kMsgReceived) != 0) continue;
    if (rule.checkPrivilege && caller.privilege < area.privilege) continue;
    appendFoundRecord(files, found);
    call.mailFound = true;
  }
  if (step == MailRun::kMismatch) pleaseCompile(call, s.mailIndexFile, kNotOfOneCompile);
}

// Takes the shared index lock for the search. While a compile holds it the
// door waits (the wait text stays on the caller's screen); after
// kIndexWaitMs it treats the index as missing. A lock file that cannot be
// made is reported: no search runs on an index that may be changing. What a
// compile or an update that was cut off left is finished or undone first,
// under the lock held exclusively for that moment; a recovery that fails is
// reported with the journal's path.
void lockIndexForSearch(DoorCall& call, platform::FileLock& lock) {
  const DoorSettings& s = call.settings;
  const std::string path = mailFolderFile(s.mailPath, kIndexLockName);
  const auto take = [&](platform::FileLock::Mode mode) {
    const platform::FileResult code = lock.acquire(
        call.run.disk, path, mode, platform::FileLock::Missing::kOwnFile, kIndexWaitMs, call.console.clock());
    if (code == platform::kLockViolation)
      pleaseCompile(call, s.mailDataFile, "stayed locked by a quilcomp run for a minute");
    call.run.report.reportFileError(code.code(), path);
  };
  const IndexFiles files = indexFilesIn(s.mailPath, s.areaTableFile, s.mailDataFile, s.mailIndexFile);
  take(platform::FileLock::Mode::kShared);
  // A recovery either clears what it finds or reports why not; a run cut
  // off again meanwhile gets a few more rounds, never an endless wait.
  for (int round = 0; indexLeftoversExist(call.run.disk, files); ++round) {
    if (round == 3)
      pleaseCompile(call, s.mailDataFile, "was left half changed by quilcomp runs cut off again and again");
    take(platform::FileLock::Mode::kExclusive);
    call.run.report.reportFileError(recoverIndex(call.run.disk, files).code(), files.journal);
    take(platform::FileLock::Mode::kShared);
  }
}

}  // namespace

platform::FileResult readAreaRecords(platform::DosFile& file, size_t count,
                                     std::vector<AreaTableRecord>& areas) {
  std::string bytes(count * kAreaTableRecordSize, '\0');
  platform::FileResult code = file.seek(0);
  if (code.ok() && count > 0) code = file.readExact(bytes.data(), bytes.size());
  if (!code.ok()) return code;
  areas.assign(count, {});
  for (size_t n = 0; n < count; ++n) {
    decodeAreaTableRecord(reinterpret_cast<const uint8_t*>(bytes.data()) + n * kAreaTableRecordSize, &areas[n]);
  }
  return {};
}

void logUnreadableMessage(RunContext& run, const DoorSettings& settings, std::string_view path, int code) {
  if (code == 0 || code == platform::kFileNotFound || code == platform::kPathNotFound) return;
  if (settings.logEnabled) {
    writeLogLine(run.report, settings.logFileName, "!",
                 "Can't read : " + std::string(path) + ", error " + std::to_string(code));
  }
}

void searchMail(DoorCall& call) {
  const DoorSettings& s = call.settings;
  platform::FileLock indexLock;
  lockIndexForSearch(call, indexLock);
  SearchFiles files(call.console, call.foundList.file);
  platform::DosDisk& disk = call.run.disk;
  call.run.report.reportFileError(
      files.areaTable.open(disk, s.areaTableFile, platform::DosFile::Access::kReadOwn).code(),
      s.areaTableFile);
  uint64_t tableSize = 0;
  call.run.report.reportFileError(files.areaTable.size(&tableSize).code(), s.areaTableFile);
  files.areaCount = tableSize / kAreaTableRecordSize;
  call.run.report.reportFileError(files.foundList.create(disk, s.foundListFile).code(), s.foundListFile);
  call.foundList.areaFolders = readAreaFolders(files);
  call.mailFound = false;

  // The door only reads the index: files that the board's user may read serve.
  platform::FileResult openError;
  switch (
      openMailIndex(call.run, call.mailIndex, s.mailDataFile, s.mailIndexFile, OpenFor::kRead, &openError)) {
    case MailIndexOpen::kOpened:
      break;
    case MailIndexOpen::kDataMissing:
      indexFileUnusable(call, s.mailDataFile, openError.code());
    case MailIndexOpen::kIndexMissing:
      indexFileUnusable(call, s.mailIndexFile, openError.code());
  }

  searchRun(call, files, {call.callerRecord.nameKey, true, s.checkPrivAlways});
  if (call.scanBroadcast) searchRun(call, files, {nameKey(s.broadcastName), false, true});

  writeFoundRecords(files);
  if (files.found >= kFoundListLimit && s.logEnabled) {
    writeLogLine(call.run.report, s.logFileName, "!",
                 "Listed " + std::to_string(kFoundListLimit) + " of " + std::to_string(files.found) +
                     " msgs: " + call.callerName);
  }
  (void)files.areaTable.close();  // read only
  // The list is written in place under the node's lock (holdNodeFiles), so
  // no other door reads it half-written. It stays open: the reader reads
  // these records, whatever the name gives. It is not synced: only this
  // call reads it, and a power cut ends the call too (the next call
  // searches anew).
  closeMailIndex(call.mailIndex);
}
