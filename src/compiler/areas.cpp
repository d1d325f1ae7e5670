#include "compiler/areas.h"

#include <algorithm>
#include <cstdint>

#include "common/areafile.h"
#include "common/arealist.h"
#include "common/configfile.h"
#include "common/jambase.h"
#include "common/messagebase.h"
#include "common/msgfile.h"
#include "common/outputfilter.h"
#include "common/report.h"
#include "common/screen.h"
#include "common/text.h"
#include "common/words.h"
#include "compiler/compilerrun.h"
#include "compiler/exitcodes.h"
#include "compiler/indexlock.h"
#include "compiler/jamscan.h"
#include "compiler/messagenumber.h"
#include "platform/process.h"

namespace {

constexpr uint64_t kMaxAreaTableRecords = 256;

// Appends one record of the table; a write error is reported and ends the run.
void appendArea(const CompilerRun& run, platform::DosFile& table, const AreaTableRecord& area) {
  uint8_t bytes[kAreaTableRecordSize];
  encodeAreaTableRecord(area, bytes);
  run.run.report.reportFileError(table.write(bytes, sizeof bytes).code(), run.settings.areaTableFile);
}

// Names a listed area whose message folder does not exist, on the screen,
// in the log and with the host path on standard error; the area gets no
// record and the build goes on.
void reportMissingFolder(const CompilerRun& run, const std::string& entry, const std::string& folder) {
  const std::string text = "No Folder : " + folder + " of area " + entry + ", not compiled";
  compilerWarning(run, text);
  run.run.report.noteHostPath(folder, platform::kPathNotFound);
}

// Appends the record of a JAM area at basePath with its mark as it is now;
// a base that cannot be read is named, with no mail marked, and gives 1.
size_t addJamArea(const CompilerRun& run, platform::DosFile& table, const std::string& basePath,
                  uint16_t attributes, AreaTableRecord& area) {
  area.messageFolder = basePath;
  area.echoArea = (attributes & kAreaEcho) != 0 ? 1 : 0;
  JamMark mark;
  const platform::FileResult error = readJamMark(run.run.disk, basePath, mark);
  if (!error.ok()) reportUnlistedFolder(run, basePath, error);
  area.nextMessagePath = encodeJamMark(mark);
  appendArea(run, table, area);
  return error.ok() ? 0 : 1;
}

// Adds the areas of one list (its first word is the key itself, line its
// line in the configuration); returns the number of folders that could not
// be listed.
size_t addAreaList(const CompilerRun& run, platform::DosFile& table, const std::string& list, size_t line,
                   AreaListings& listings) {
  const CompilerSettings& s = run.settings;
  size_t unlisted = 0;
  for (const AreaListEntry& listed : areaListEntries(list)) {
    const std::string& entry = listed.text;
    AreaTableRecord area;
    std::string folder;
    uint16_t attributes = 0;
    if (!listed.area) {
      compilerLog(run, '!', entry + ": is no decimal number, check the CFG.");
      run.run.screen.line("Please check the log file!");
      run.run.report.noteToSysop(s.configPath + ", line " + std::to_string(line) + ": " +
                                 configLineKey(list) + " word " + listed.word + " is no area number");
      folder = std::string(kUnknownAreaFolder);
    } else {
      AreaRecord def = readAreaFile(run.run, *listed.area, s.systemDatPath, AreaFileReader::kCompiler,
                                    s.logEnabled ? s.logFilePath : std::string());
      folder = def.msgFolder.substr(0, kAreaFolderLimit);
      area.displayName = alignedDisplayName(entry, def.areaName);
      area.echoTag = def.echoTag;
      area.privilege = def.areaPriv;
      attributes = def.attributes;
    }
    dropTrailingBackslash(folder);
    if (folder != kUnknownAreaFolder && isJamBase(run.run.disk, folder)) {
      unlisted += addJamArea(run, table, folder, attributes, area);
      listings.emplace_back();
      continue;
    }
    if (!folderExists(run.run.disk, folder)) {
      // An area that was read but whose folder is missing gives no record,
      // as ever; the sysop learns which and where.
      if (folder != kUnknownAreaFolder) reportMissingFolder(run, entry, folder);
      continue;
    }
    area.messageFolder = folder;
    std::vector<platform::DirEntry> entries;
    const MessagePath next = nextMessageFile(run.run.disk, folder, entries, platform::FileOrder::kDirectory);
    area.nextMessagePath = next.path.substr(0, kAreaNextPathLimit);
    // A name that is no folder (a plain file) has no mail, as ever; a folder
    // that will not be listed holds mail that would be lost without a word.
    if (const platform::FileResult error = next.error; !error.ok() && error != platform::kPathNotFound) {
      reportUnlistedFolder(run, folder, error);
      ++unlisted;
    }
    area.echoArea = (attributes & kAreaEcho) != 0 ? 1 : 0;
    appendArea(run, table, area);
    MessageListing& listing = listings.emplace_back();
    for (const platform::DirEntry& entry : entries) {
      listing.names += entry.name;
      listing.names += '\0';
      listing.plain.push_back(entry.plainFile);
    }
  }
  return unlisted;
}

}  // namespace

void reportUnlistedFolder(const CompilerRun& run, const std::string& folder, platform::FileResult error) {
  compilerWarning(run, "Can't list : " + folder + ", error " + std::to_string(error.code()));
}

bool unreadableMessage(platform::FileResult status) {
  return !status.ok() && status != platform::kFileNotFound && status != platform::kPathNotFound &&
         status != platform::kAccessDenied && status != platform::kDiskReadError;
}

void reportUnreadableMessage(const CompilerRun& run, const std::string& folder, std::string_view name,
                             platform::FileResult status) {
  // A message of a JAM base is named by its reference, the base in it.
  const std::string path = isJamReference(name) ? blankControls(name) : folder + "\\" + blankControls(name);
  compilerWarning(run, "Can't read : " + path + ", error " + std::to_string(status.code()));
}

void reportTwoFiles(const CompilerRun& run, const std::string& folder, const TwoFiles& two) {
  compilerWarning(run, "Msg " + std::to_string(two.number) + " twice : " + blankControls(two.taken) +
                  " indexed, " + blankControls(two.other) + " not, in " + folder);
}

void NumberedFiles::add(int32_t number, std::string_view name) {
  auto [it, first] = taken_.try_emplace(number, name);
  if (first) return;
  std::string_view other = name;
  if (takenBefore(name, it->second, number)) std::swap(it->second, other);
  others_[number].push_back(other);
}

std::vector<TwoFiles> NumberedFiles::twice() const {
  std::vector<TwoFiles> twice;
  for (const auto& [number, passed] : others_) {
    for (std::string_view other : passed)
      twice.push_back({number, std::string(taken_.at(number)), std::string(other)});
  }
  return twice;
}

std::string alignedDisplayName(std::string_view entryText, std::string_view areaName) {
  std::string text = entryText.size() == 1 ? "  " : entryText.size() == 2 ? " " : "";
  text += "(";
  text += entryText;
  text += "), ";
  text += areaName;
  return text.substr(0, kAreaDisplayNameLimit);
}

bool folderExists(platform::DosDisk& disk, std::string_view folder) {
  // A plain last name (no wildcard, no dot, no trailing blank) is there when
  // the path resolves: one lstat where its case matches, instead of a
  // listing of the folder above it.
  const size_t cut = folder.find_last_of("\\/:");
  const std::string_view last = folder.substr(cut == std::string_view::npos ? 0 : cut + 1);
  if (!last.empty() && last.find_first_of("*?. ") == std::string_view::npos) {
    std::string host;
    return disk.resolvePath(folder, host).ok();
  }
  std::vector<platform::DirEntry> found;
  return platform::findFiles(disk, folder, platform::kAttrAnyFile, found).ok();
}

size_t buildAreaTable(const CompilerRun& run, AreaListings& listings) {
  const CompilerSettings& s = run.settings;
  Screen& screen = run.run.screen;
  Report& report = run.run.report;
  listings.clear();
  platform::DosFile table;
  report.reportFileError(table.create(run.run.disk, buildName(s, s.areaTableFile)).code(), s.areaTableFile);
  screen.line("Reading " + capitaliseAfterBlanks(s.configPath) + ".");
  screen.line("Writing " + capitaliseAfterBlanks(s.areaTableFile) + ".");
  size_t unlisted = addAreaList(run, table, s.areaList1, s.areaList1Line, listings);
  unlisted += addAreaList(run, table, s.areaList2, s.areaList2Line, listings);
  report.reportFileError(table.close().code(), s.areaTableFile);
  screen.line("Processed " + std::to_string(listings.size()) + " areas.");
  screen.line();
  // Lists that name areas but give none are a mistake, not a board without
  // mail: an empty index would take every caller's mail away.
  if (listings.empty() && !(areaListEntries(s.areaList1).empty() && areaListEntries(s.areaList2).empty())) {
    const std::string text = "No area compiled from SYSTEMDATNRSDEC_1/_2, old index kept";
    compilerWarning(run, text);
    report.noteToSysop(text + ": check the area numbers of " + s.configPath);
    platform::endRun(kExitNoAreas);
  }
  return unlisted;
}

void readAreaTable(const CompilerRun& run, platform::DosFile& file, bool forWriting,
                   std::vector<AreaTableRecord>& areas) {
  const std::string path = buildName(run.settings, run.settings.areaTableFile);
  areas.clear();
  platform::FileResult error =
      file.open(run.run.disk, path,
                forWriting ? platform::DosFile::Access::kReadWrite : platform::DosFile::Access::kReadOwn);
  uint64_t size = 0;
  if (error.ok()) error = file.size(&size);
  // A mail index record names its area in 8 bits, so a table of more records
  // (which no compile writes) is as damaged as one with a broken record.
  if (error.ok() && (size % kAreaTableRecordSize != 0 || size > kMaxAreaTableRecords * kAreaTableRecordSize))
    error = platform::kDiskReadError;
  std::vector<uint8_t> bytes(error.ok() ? static_cast<size_t>(size) : 0);
  if (error.ok() && size > 0) error = file.readExact(bytes.data(), bytes.size());
  // An update on a board that was never compiled: say what to do first.
  if (forWriting && error == platform::kFileNotFound) {
    const std::string text = "Not compiled yet : run 'quilcomp " + run.settings.configPath + " C' first";
    run.run.screen.line(text);
    run.run.report.noteToSysop(text);
  }
  run.run.report.reportFileError(error.code(), path);
  areas.resize(bytes.size() / kAreaTableRecordSize);
  for (size_t r = 0; r < areas.size(); ++r)
    decodeAreaTableRecord(&bytes[r * kAreaTableRecordSize], &areas[r]);
}

void writeAreaTableRecord(const CompilerRun& run, platform::DosFile& file, size_t r, const AreaTableRecord& area) {
  uint8_t bytes[kAreaTableRecordSize];
  encodeAreaTableRecord(area, bytes);
  platform::FileResult error = file.seek(uint64_t(r) * kAreaTableRecordSize);
  if (error.ok()) error = file.write(bytes, sizeof bytes);
  run.run.report.reportFileError(error.code(), run.settings.areaTableFile);
}
