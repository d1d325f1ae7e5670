#include "compiler/update.h"

#include <algorithm>
#include <string>
#include <vector>

#include "common/areatable.h"
#include "common/indexjournal.h"
#include "common/mailindex.h"
#include "common/messagebase.h"
#include "common/msgfile.h"
#include "common/outputfilter.h"
#include "common/report.h"
#include "common/screen.h"
#include "common/words.h"
#include "compiler/areas.h"
#include "compiler/areascan.h"
#include "compiler/compilerrun.h"
#include "compiler/exitcodes.h"
#include "compiler/indexlock.h"
#include "compiler/jamscan.h"
#include "compiler/messagenumber.h"
#include "compiler/tosserlog.h"
#include "platform/process.h"

namespace {

// Whether the tosser filter lets an area through: always, unless the filter
// is on (tosser log in use, mode U) and the area is an echo area whose tag is
// not in tags.
bool passesTosserFilter(bool filterOn, bool echoArea, std::string_view echoTag, const TagList& tags) {
  return !filterOn || !echoArea || tags.contains(echoTag);
}

[[noreturn]] void cannotRead(RunContext& run, const std::string& path) {
  run.screen.clear();
  run.screen.line("Can't read : " + path + " please do a full compile");
  run.report.noteHostPath(path, platform::kFileNotFound);
  platform::endRun(kExitCannotReadMail);
}

// The update's scan: in each area that passes the filter and exists, the
// unreceived messages from the stored next message file up to the current
// one, whoever they are addressed to; missing or unreadable files are
// skipped.
class UpdateScan : public AreaScan {
 public:
  UpdateScan(CompilerRun& run, std::vector<AreaTableRecord>& areas, platform::DosFile& table, MailIndex& mail,
             bool filterOn, const TagList& tags)
      : run_(run),
        areas_(areas),
        table_(table),
        mail_(mail),
        filterOn_(filterOn),
        tags_(tags),
        plans_(areas.size()) {}

  void prepare(size_t r, ScanArea& scan) override {
    const AreaTableRecord& area = areas_[r];
    Plan& plan = plans_[r];
    if (!passesTosserFilter(filterOn_, area.echoArea != 0, area.echoTag, tags_)) return;
    if (JamMark stored; decodeJamMark(area.nextMessagePath, stored)) {
      prepareJam(r, stored, scan);
      return;
    }
    if (!folderExists(run_.run.disk, area.messageFolder)) return;
    plan.shown = true;
    std::vector<platform::DirEntry> entries;
    const MessagePath next =
        nextMessageFile(run_.run.disk, area.messageFolder, entries, platform::FileOrder::kAny);
    std::string current = next.path.substr(0, kAreaNextPathLimit);
    // A folder that cannot be listed tells nothing of its next file: storing
    // the 1.MSG given then would index the whole area again on the next run.
    if (!next.error.ok() && next.error != platform::kPathNotFound) {
      plan.unlistedError = next.error;
      return;
    }
    if (!next.error.ok() || current == area.nextMessagePath) return;
    plan.changed = true;
    const int32_t first = messageNumberOf(messageNumberText(area.nextMessagePath));
    const int32_t last = messageNumberOf(messageNumberText(current)) - 1;
    if (first > last) {
      plan.current = std::move(current);
      return;
    }
    // Message k is its file by the rule that the door and the full compile
    // follow too (msgfile.h). One that is not listed is not there.
    NumberedFiles numbered;
    for (const platform::DirEntry& entry : entries) {
      const int32_t k = numberedMessageName(entry.name);
      if (k >= first && k <= last) numbered.add(k, entry.name);
    }
    plan.twice = numbered.twice();
    const auto& byNumber = numbered.taken();
    const bool echoArea = area.echoArea != 0;
    for (const auto& [k, name] : byNumber) {
      if (!fitsMailIndex(k)) ++plan.leftOut;
    }
    const int32_t lowest = std::max<int32_t>(first, INT16_MIN), highest = std::min<int32_t>(last, INT16_MAX);
    for (int32_t k = lowest; k <= highest; ++k) {
      if (isHighWaterMark(run_.settings.echoHighWater, echoArea, k)) continue;
      auto it = byNumber.find(k);
      if (it == byNumber.end()) continue;
      ScanFile& file = scan.files.emplace_back();
      file.name = it->second;
      file.messageNumber = int16_t(k);
    }
    plan.current = std::move(current);
    // A folder listed but not opened: named at its turn, its mark kept.
    if (platform::FileResult error =
            scan.files.empty() ? platform::FileResult() : scan.folder.open(run_.run.disk, area.messageFolder);
        !error.ok()) {
      scan.files.clear();
      plan.unlistedError = error;
      plan.changed = false;
    }
  }

  void begin(size_t r) override {
    if (!plans_[r].shown) return;
    const std::string name = blankControls(areas_[r].displayName);
    run_.run.screen.line("Updating Area : " + name);
    if (!plans_[r].unlistedError.ok())
      reportUnlistedFolder(run_, areas_[r].messageFolder, plans_[r].unlistedError);
    for (const TwoFiles& two : plans_[r].twice) reportTwoFiles(run_, areas_[r].messageFolder, two);
    if (plans_[r].leftOut > 0) reportMessagesLeftOut(run_, name, plans_[r].leftOut);
  }

  // What the update met in all areas besides the mail it indexed.
  ScanOutcome outcome() const {
    ScanOutcome sum;
    for (const Plan& plan : plans_) {
      sum.leftOut += plan.leftOut;
      sum.unread += plan.unread ? 1 : 0;
      sum.unlisted += plan.unlistedError.ok() ? 0 : 1;
    }
    return sum;
  }

  // From the first file of an area that cannot be read on, nothing of the
  // area is indexed and its mark stays before that file, so that the next
  // update reads it and what follows it again, each indexed once.
  void header(size_t r, const ScanFile& file, const HeaderRead& read) override {
    Plan& plan = plans_[r];
    if (plan.unread) return;
    if (unreadableMessage(read.status)) {
      reportUnreadableMessage(run_, areas_[r].messageFolder, file.name, read.status);
      plan.unread = true;
      plan.current = isJamArea(areas_[r])
                         ? encodeJamMark({uint32_t(file.messageNumber), 0})
                         : areas_[r].messageFolder + "\\" + std::to_string(file.messageNumber) + ".MSG";
      plan.current.resize(std::min(plan.current.size(), kAreaNextPathLimit));
      return;
    }
    if (!read.status.ok() || (read.attribute & kMsgReceived) != 0) return;
    MailIndexRecord record;
    record.nameKey = read.nameKey;
    record.areaRecord = uint8_t(r);
    record.messageNumber = file.messageNumber;
    addMailRecord(mail_, record);
  }

  void end(size_t r) override {
    Plan& plan = plans_[r];
    if (plan.changed) areas_[r].nextMessagePath = std::move(plan.current);
  }

  // Writes the next file of every area whose next file changed; after the
  // mail files, so that no mark stands for mail that is not in the index.
  void writeMarks() {
    bool journaled = false;
    for (size_t r = 0; r < areas_.size(); ++r) {
      if (!plans_[r].changed) continue;
      if (!journaled) journalAreaTableWrites(run_.journal);
      journaled = true;
      writeAreaTableRecord(run_, table_, r, areas_[r]);
    }
  }

 private:
  // A JAM area: what the base's next number and ModCounter say since the
  // mark stored. Nothing changed: nothing is read. New numbers: those are
  // read. A base renumbered meanwhile (its next number below the mark, as
  // after a pack that counts from 1 again) is read whole. A base that is
  // gone is an area without mail, as a folder that is; one that cannot be
  // read keeps its mark and is named.
  void prepareJam(size_t r, const JamMark& stored, ScanArea& scan) {
    Plan& plan = plans_[r];
    JamAreaScan base;
    platform::FileResult error = base.open(run_.run.disk, areas_[r].messageFolder);
    if (error == platform::kFileNotFound || error == platform::kPathNotFound) return;
    plan.shown = true;
    JamMark now;
    if (error.ok()) error = base.mark(now);
    if (!error.ok()) {
      plan.unlistedError = error;
      return;
    }
    if (now.next == stored.next && now.modCounter == stored.modCounter) return;
    uint32_t first = std::max(stored.next, base.firstNumber());
    if (now.next < stored.next) first = base.firstNumber();
    // An update indexes what is new whoever it is for.
    const auto every = [](const HeaderRead&) { return true; };
    if (platform::FileResult read = base.read(first, now.next, every, scan, plan.leftOut); !read.ok()) {
      scan.files.clear();
      scan.headers.clear();
      plan.unlistedError = read;
      return;
    }
    plan.changed = true;
    plan.current = encodeJamMark(now);
  }

  // What prepare found for an area.
  struct Plan {
    bool shown = false;    // its line is written
    bool changed = false;  // its next file is stored anew
    std::string current;   // the next file found (or the first one unread)
    size_t leftOut = 0;    // new files numbered beyond the index's field
    bool unread = false;   // a new file could not be read
    platform::FileResult unlistedError;  // the folder could not be listed: its DOS error
    std::vector<TwoFiles> twice;  // new numbers of more than one file
  };

  CompilerRun& run_;
  std::vector<AreaTableRecord>& areas_;
  platform::DosFile& table_;
  MailIndex& mail_;
  const bool filterOn_;
  const TagList& tags_;
  std::vector<Plan> plans_;
};

}  // namespace

ScanOutcome updateAll(CompilerRun& run) {
  const CompilerSettings& s = run.settings;
  platform::DosFile table;
  std::vector<AreaTableRecord> areas;
  readAreaTable(run, table, true, areas);
  bool filterOn = s.useEchoToss && !s.ignoreTosserLog;
  TagList tags;
  if (filterOn) readTosserLog(run, tags);
  MailIndex mail;
  switch (openMailIndex(run.run, mail, s.mailDataFile, s.mailIndexFile)) {
    case MailIndexOpen::kOpened:
      break;
    case MailIndexOpen::kDataMissing:
      cannotRead(run.run, s.mailDataFile);
    case MailIndexOpen::kIndexMissing:
      cannotRead(run.run, s.mailIndexFile);
  }
  const IndexFiles files = compilerIndexFiles(s);
  beginUpdateJournal(run.journal, files, mail);
  UpdateScan scan(run, areas, table, mail, filterOn, tags);
  runAreaScan(scan, areas.size(), scanThreadCount());
  closeMailIndex(mail);
  scan.writeMarks();
  run.run.report.reportFileError(table.close().code(), s.areaTableFile);
  run.run.report.reportFileError(commitUpdate(run.journal).code(), files.journal);
  return scan.outcome();
}
