#include "compiler/compile.h"

#include <string>
#include <vector>

#include "common/indexjournal.h"
#include "common/mailindex.h"
#include "common/msgfile.h"
#include "common/outputfilter.h"
#include "common/report.h"
#include "common/screen.h"
#include "common/words.h"
#include "compiler/exitcodes.h"
#include "compiler/indexlock.h"
#include "compiler/number.h"
#include "compiler/settings.h"
#include "compiler/userkeys.h"
#include "platform/process.h"

namespace {

// Whether the full compile indexes a message with this header: not
// received, and to a known user or to the broadcast name.
bool compileIndexes(const HeaderRead& header) {
  if ((header.attribute & kMsgReceived) != 0) return false;
  return isKnownUser(header.nameKey) || upperCase(header.toName) == compilerSettings.broadcastName;
}

class CompileScan : public AreaScan {
 public:
  CompileScan(const std::vector<AreaTableRecord>& areas, AreaListings& listings, MailIndex& mail)
      : areas_(areas), listings_(listings), mail_(mail), leftOut_(areas.size()) {}

  void prepare(size_t r, ScanArea& scan) override {
    const AreaTableRecord& area = areas_[r];
    MessageListing listing;
    if (listings_.size() == areas_.size()) {
      std::swap(listing, listings_[r]);
    } else {
      std::vector<platform::DirEntry> entries;
      // Only the listing is wanted: a folder that cannot be listed has no names.
      (void)nextMessageFile(area.messageFolder, entries, platform::FileOrder::kDirectory);
      for (const platform::DirEntry& entry : entries) {
        listing.names += entry.name + '\0';
        listing.plain.push_back(entry.plainFile);
      }
    }
    const std::string& names = listing.names;
    if (names.empty()) return;
    // Each file is opened in the folder opened once, by its name as listed.
    if (scan.folder.open(area.messageFolder) != 0) return;
    // Message 1 of an echo area is the tosser's high-water mark: not read.
    const bool echoArea = area.echoArea != 0;
    for (size_t at = 0, end, i = 0; at < names.size(); at = end + 1, ++i) {
      end = names.find('\0', at);
      std::string name = names.substr(at, end - at);
      const int32_t number = messageNumberOf(name);
      if (!fitsMailIndex(number)) {
        ++leftOut_[r];
        continue;
      }
      if (isHighWaterMark(compilerSettings.echoHighWater, echoArea, number)) continue;
      ScanFile& file = scan.files.emplace_back();
      file.name = std::move(name);
      file.messageNumber = int16_t(number);
      file.listedPlain = i < listing.plain.size() && listing.plain[i];
    }
    if (scan.files.empty()) scan.folder.close();
  }

  void begin(size_t r) override {
    const std::string name = blankControls(areas_[r].displayName);
    screenLine("Compiling Area : " + name);
    if (leftOut_[r] > 0) reportMessagesLeftOut(name, leftOut_[r]);
  }

  void header(size_t r, const ScanFile& file, const HeaderRead& read) override {
    if (read.status != 0 || !compileIndexes(read)) return;
    MailIndexRecord record;
    record.nameKey = read.nameKey;
    record.areaRecord = uint8_t(r);
    record.messageNumber = file.messageNumber;
    addMailRecord(mail_, record);
  }

  void end(size_t) override {}

  // The message files left out in all areas.
  size_t leftOut() const {
    size_t sum = 0;
    for (size_t n : leftOut_) sum += n;
    return sum;
  }

 private:
  const std::vector<AreaTableRecord>& areas_;
  AreaListings& listings_;
  MailIndex& mail_;
  std::vector<size_t> leftOut_;  // per area: files numbered beyond the index's field
};

}  // namespace

size_t compileAll(AreaListings& listings) {
  const CompilerSettings& s = compilerSettings;
  std::vector<AreaTableRecord> areas;
  {
    platform::DosFile table;
    readAreaTable(table, false, areas);
  }
  const auto cannotCreate = [](const std::string& path) {
    screenClear();
    screenLine("Can't create : " + path + " check you .CFG file");
    platform::endRun(kExitCannotCreateMail);
  };
  // Whether the three files can be put in place is known before any area
  // is compiled: a folder or a file that may not be written in the way.
  for (const std::string* path : {&s.mailDataFile, &s.mailIndexFile, &s.areaTableFile}) {
    if (!canPutInPlace(*path)) cannotCreate(*path);
  }
  MailIndex mail;
  if (!createMailIndex(mail, buildName(s.mailDataFile), buildName(s.mailIndexFile)))
    cannotCreate(s.mailDataFile);
  CompileScan scan(areas, listings, mail);
  runAreaScan(scan, areas.size(), scanThreadCount());
  closeMailIndex(mail);
  std::string failed;
  if (int error = commitCompile(failed)) {
    if (failed == s.mailDataFile) cannotCreate(failed);
    reportFileError(error, failed);
  }
  return scan.leftOut();
}
