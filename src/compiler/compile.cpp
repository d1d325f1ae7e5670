#include "compiler/compile.h"

#include <algorithm>
#include <string>
#include <vector>

#include "common/indexjournal.h"
#include "common/mailindex.h"
#include "common/messagebase.h"
#include "common/msgfile.h"
#include "common/outputfilter.h"
#include "common/report.h"
#include "common/screen.h"
#include "common/words.h"
#include "compiler/areas.h"
#include "compiler/compilerrun.h"
#include "compiler/exitcodes.h"
#include "compiler/indexlock.h"
#include "compiler/jamscan.h"
#include "compiler/messagenumber.h"
#include "platform/process.h"

namespace {

// Whether the full compile indexes a message with this header: not
// received, and to a known user or to the broadcast name.
bool compileIndexes(const CompilerRun& run, const HeaderRead& header) {
  if ((header.attribute & kMsgReceived) != 0) return false;
  return run.userKeys.contains(header.nameKey) || upperCase(header.toName) == run.settings.broadcastName;
}

class CompileScan : public AreaScan {
 public:
  CompileScan(const CompilerRun& run, const std::vector<AreaTableRecord>& areas, AreaListings& listings,
              MailIndex& mail)
      : run_(run),
        areas_(areas),
        listings_(listings),
        mail_(mail),
        leftOut_(areas.size()),
        unopened_(areas.size()),
        twice_(areas.size()) {}

  void prepare(size_t r, ScanArea& scan) override {
    const AreaTableRecord& area = areas_[r];
    if (JamMark mark; decodeJamMark(area.nextMessagePath, mark)) {
      prepareJam(r, mark, scan);
      return;
    }
    MessageListing listing;
    if (listings_.size() == areas_.size()) {
      std::swap(listing, listings_[r]);
    } else {
      std::vector<platform::DirEntry> entries;
      // Only the listing is wanted: a folder that cannot be listed has no names.
      (void)nextMessageFile(run_.run.disk, area.messageFolder, entries, platform::FileOrder::kDirectory);
      for (const platform::DirEntry& entry : entries) {
        listing.names += entry.name + '\0';
        listing.plain.push_back(entry.plainFile);
      }
    }
    const std::string& names = listing.names;
    if (names.empty()) return;
    // Each file is opened in the folder opened once, by its name as listed;
    // a folder listed but not opened is named at its turn.
    if (platform::FileResult error = scan.folder.open(run_.run.disk, area.messageFolder); !error.ok()) {
      unopened_[r] = error;
      return;
    }
    // Of two files of one number only the one the door opens is read.
    NumberedFiles numbered;
    for (size_t at = 0, end; at < names.size(); at = end + 1) {
      end = names.find('\0', at);
      const std::string_view name(names.data() + at, end - at);
      if (const int32_t number = numberedMessageName(name); number >= 0) numbered.add(number, name);
    }
    twice_[r] = numbered.twice();
    const auto& taken = numbered.taken();
    // Message 1 of an echo area is the tosser's high-water mark: not read.
    const bool echoArea = area.echoArea != 0;
    for (size_t at = 0, end, i = 0; at < names.size(); at = end + 1, ++i) {
      end = names.find('\0', at);
      std::string name = names.substr(at, end - at);
      if (auto it = taken.find(numberedMessageName(name)); it != taken.end() && it->second != name) continue;
      const int32_t number = messageNumberOf(name);
      if (!fitsMailIndex(number)) {
        ++leftOut_[r];
        continue;
      }
      if (isHighWaterMark(run_.settings.echoHighWater, echoArea, number)) continue;
      ScanFile& file = scan.files.emplace_back();
      file.name = std::move(name);
      file.messageNumber = int16_t(number);
      file.listedPlain = i < listing.plain.size() && listing.plain[i];
    }
    if (scan.files.empty()) scan.folder.close();
  }

  void begin(size_t r) override {
    const std::string name = blankControls(areas_[r].displayName);
    run_.run.screen.line("Compiling Area : " + name);
    if (!unopened_[r].ok()) reportUnlistedFolder(run_, areas_[r].messageFolder, unopened_[r]);
    for (const TwoFiles& two : twice_[r]) reportTwoFiles(run_, areas_[r].messageFolder, two);
    if (leftOut_[r] > 0) reportMessagesLeftOut(run_, name, leftOut_[r]);
  }

  void header(size_t r, const ScanFile& file, const HeaderRead& read) override {
    if (unreadableMessage(read.status)) {
      reportUnreadableMessage(run_, areas_[r].messageFolder, file.name, read.status);
      ++unread_;
    }
    if (!read.status.ok() || !compileIndexes(run_, read)) return;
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

  // The message files that could not be read.
  size_t unread() const { return unread_; }

  // The folders that were listed but could not be opened.
  size_t unopened() const {
    return size_t(
        std::count_if(unopened_.begin(), unopened_.end(), [](platform::FileResult e) { return !e.ok(); }));
  }

 private:
  // A JAM area: its messages up to the mark that the area table keeps,
  // where the update goes on. A base that could not be read when the table
  // was built (no mark) was named then.
  void prepareJam(size_t r, const JamMark& mark, ScanArea& scan) {
    if (mark.next == 0) return;
    JamAreaScan base;
    platform::FileResult error = base.open(run_.run.disk, areas_[r].messageFolder);
    const auto indexed = [this](const HeaderRead& read) { return compileIndexes(run_, read); };
    if (error.ok()) error = base.read(base.firstNumber(), mark.next, indexed, scan, leftOut_[r]);
    if (!error.ok()) unopened_[r] = error;
  }

  const CompilerRun& run_;
  const std::vector<AreaTableRecord>& areas_;
  AreaListings& listings_;
  MailIndex& mail_;
  std::vector<size_t> leftOut_;  // per area: files numbered beyond the index's field
  std::vector<platform::FileResult> unopened_;  // per area: the DOS error of a folder that would not open
  std::vector<std::vector<TwoFiles>> twice_;  // per area: numbers of more than one file
  size_t unread_ = 0;
};

}  // namespace

ScanOutcome compileAll(CompilerRun& run, AreaListings& listings) {
  const CompilerSettings& s = run.settings;
  std::vector<AreaTableRecord> areas;
  {
    platform::DosFile table;
    readAreaTable(run, table, false, areas);
  }
  const auto cannotCreate = [&run](const std::string& path) {
    run.run.screen.clear();
    run.run.screen.line("Can't create : " + path + " check you .CFG file");
    platform::endRun(kExitCannotCreateMail);
  };
  // Whether the three files can be put in place is known before any area
  // is compiled: a folder or a file that may not be written in the way.
  for (const std::string* path : {&s.mailDataFile, &s.mailIndexFile, &s.areaTableFile}) {
    if (!canPutInPlace(run.run.disk, *path)) cannotCreate(*path);
  }
  MailIndex mail;
  if (!createMailIndex(run.run, mail, buildName(s, s.mailDataFile), buildName(s, s.mailIndexFile)).ok())
    cannotCreate(s.mailDataFile);
  CompileScan scan(run, areas, listings, mail);
  runAreaScan(scan, areas.size(), scanThreadCount());
  closeMailIndex(mail);
  std::string failed;
  if (platform::FileResult error = commitCompile(run.journal, failed); !error.ok()) {
    if (failed == s.mailDataFile) cannotCreate(failed);
    run.run.report.reportFileError(error.code(), failed);
  }
  return {scan.leftOut(), scan.unread(), scan.unopened()};
}
