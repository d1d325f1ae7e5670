#include "compiler/areas.h"

#include <cstdint>

#include "common/areafile.h"
#include "common/msgfile.h"
#include "common/report.h"
#include "common/screen.h"
#include "common/text.h"
#include "common/words.h"
#include "compiler/indexlock.h"
#include "compiler/number.h"
#include "compiler/settings.h"

namespace {

constexpr size_t kEntryLength = 3;
constexpr uint64_t kMaxAreaTableRecords = 256;

// Appends one record of the table; a write error is reported and ends the run.
void appendArea(platform::DosFile& table, const AreaTableRecord& area) {
  uint8_t bytes[kAreaTableRecordSize];
  encodeAreaTableRecord(area, bytes);
  int error = table.write(bytes, sizeof bytes);
  reportFileError(error, compilerSettings.areaTableFile);
}

// Names a folder that exists but cannot be listed, on the screen and in the
// log: the run goes on without its mail and ends with an exit code of its own.
void reportUnlistedFolder(const std::string& folder, int16_t error) {
  const std::string text = "Can't list : " + folder + ", error " + std::to_string(error);
  screenLine(text);
  compilerLog('!', text);
}

// Names a listed area whose message folder does not exist, on the screen,
// in the log and with the host path on standard error; the area gets no
// record and the build goes on.
void reportMissingFolder(const std::string& entry, const std::string& folder) {
  const std::string text = "No Folder : " + folder + " of area " + entry + ", not compiled";
  screenLine(text);
  compilerLog('!', text);
  noteHostPath(folder, platform::kPathNotFound);
}

// Adds the areas of one list (its first word is the key itself); returns
// the number of folders that could not be listed.
size_t addAreaList(platform::DosFile& table, const std::string& list, AreaListings& listings) {
  size_t unlisted = 0;
  unsigned words = wordCount(list);
  for (unsigned w = 2; w <= words; ++w) {
    std::string entry = extractWords(list, w, 1).substr(0, kEntryLength);
    AreaTableRecord area;
    std::string folder;
    uint16_t attributes = 0;
    int32_t value = 0;
    if (!convertNumber(entry, &value)) {
      compilerLog('!', entry + ": is no decimal number, check the CFG.");
      screenLine("Please check the log file!");
      folder = std::string(kUnknownAreaFolder);
    } else {
      AreaRecord def =
          readAreaFile(uint8_t(value & 0xFF), compilerSettings.systemDatPath, AreaFileReader::kCompiler,
                       compilerSettings.logEnabled ? compilerSettings.logFilePath : std::string());
      folder = def.msgFolder.substr(0, kAreaFolderLimit);
      area.displayName = alignedDisplayName(entry, def.areaName);
      area.echoTag = def.echoTag;
      area.privilege = def.areaPriv;
      attributes = def.attributes;
    }
    dropTrailingBackslash(folder);
    if (!folderExists(folder)) {
      // An area that was read but whose folder is missing gives no record,
      // as ever; the sysop learns which and where.
      if (folder != kUnknownAreaFolder) reportMissingFolder(entry, folder);
      continue;
    }
    area.messageFolder = folder;
    std::vector<platform::DirEntry> entries;
    const MessagePath next = nextMessageFile(folder, entries, platform::FileOrder::kDirectory);
    area.nextMessagePath = next.path.substr(0, kAreaNextPathLimit);
    // A name that is no folder (a plain file) has no mail, as ever; a folder
    // that will not be listed holds mail that would be lost without a word.
    if (const int error = next.error; error != 0 && error != platform::kPathNotFound) {
      reportUnlistedFolder(folder, error);
      ++unlisted;
    }
    area.echoArea = (attributes & kAreaEcho) != 0 ? 1 : 0;
    appendArea(table, area);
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

std::string alignedDisplayName(std::string_view entryText, std::string_view areaName) {
  std::string text = entryText.size() == 1 ? "  " : entryText.size() == 2 ? " " : "";
  text += "(";
  text += entryText;
  text += "), ";
  text += areaName;
  return text.substr(0, kAreaDisplayNameLimit);
}

bool folderExists(std::string_view folder) {
  // A plain last name (no wildcard, no dot, no trailing blank) is there when
  // the path resolves: one lstat where its case matches, instead of a
  // listing of the folder above it.
  const size_t cut = folder.find_last_of("\\/:");
  const std::string_view last = folder.substr(cut == std::string_view::npos ? 0 : cut + 1);
  if (!last.empty() && last.find_first_of("*?. ") == std::string_view::npos) {
    std::string host;
    return platform::resolvePath(folder, host) == 0;
  }
  std::vector<platform::DirEntry> found;
  return platform::findFiles(folder, platform::kAttrAnyFile, found) == 0;
}

size_t buildAreaTable(AreaListings& listings) {
  const CompilerSettings& s = compilerSettings;
  listings.clear();
  platform::DosFile table;
  int error = table.create(buildName(s.areaTableFile));
  reportFileError(error, s.areaTableFile);
  screenLine("Reading " + capitalizeWords(s.configPath) + ".");
  screenLine("Writing " + capitalizeWords(s.areaTableFile) + ".");
  size_t unlisted = addAreaList(table, s.areaList1, listings);
  unlisted += addAreaList(table, s.areaList2, listings);
  error = table.close();
  reportFileError(error, s.areaTableFile);
  screenLine("Processed " + std::to_string(listings.size()) + " areas.");
  screenLine();
  return unlisted;
}

void readAreaTable(platform::DosFile& file, bool forWriting, std::vector<AreaTableRecord>& areas) {
  const std::string path = buildName(compilerSettings.areaTableFile);
  areas.clear();
  int error =
      file.open(path, forWriting ? platform::DosFile::Access::kReadWrite : platform::DosFile::Access::kReadOwn);
  uint64_t size = 0;
  if (error == 0) error = file.size(&size);
  // A mail index record names its area in 8 bits, so a table of more records
  // (which no compile writes) is as damaged as one with a broken record.
  if (error == 0 && (size % kAreaTableRecordSize != 0 || size > kMaxAreaTableRecords * kAreaTableRecordSize))
    error = platform::kDiskReadError;
  std::vector<uint8_t> bytes(error == 0 ? static_cast<size_t>(size) : 0);
  if (error == 0 && size > 0) error = file.readExact(bytes.data(), bytes.size());
  reportFileError(error, path);
  areas.resize(bytes.size() / kAreaTableRecordSize);
  for (size_t r = 0; r < areas.size(); ++r)
    decodeAreaTableRecord(&bytes[r * kAreaTableRecordSize], &areas[r]);
}

void writeAreaTableRecord(platform::DosFile& file, size_t r, const AreaTableRecord& area) {
  uint8_t bytes[kAreaTableRecordSize];
  encodeAreaTableRecord(area, bytes);
  int error = file.seek(uint64_t(r) * kAreaTableRecordSize);
  if (error == 0) error = file.write(bytes, sizeof bytes);
  reportFileError(error, compilerSettings.areaTableFile);
}
