#include "compiler/tosserlog.h"

#include "common/report.h"
#include "common/screen.h"
#include "common/text.h"
#include "common/textfile.h"
#include "compiler/compilerrun.h"
#include "platform/dosfile.h"
#include "platform/filelock.h"

namespace {

// How long the compiler waits for a door that is adding a tag to the log.
constexpr uint32_t kEchoTossLockWaitMs = 10000;

}  // namespace

bool TagList::contains(std::string_view tag) const {
  for (int i = 0; i < count; ++i) {
    if (tags[i] == tag) return true;
  }
  return false;
}

void readTosserLog(const CompilerRun& run, TagList& tags) {
  const CompilerSettings& s = run.settings;
  tags.count = 0;
  run.run.screen.line();
  run.run.screen.line("Update using: " + capitaliseLetterRuns(s.echoTossLogName));
  // Any log that cannot be opened (missing, no folder, an unmapped drive,
  // no permission, a folder in its place) leaves the update to the local
  // areas. The doors of all nodes append to a log that opened under its
  // lock: it is held from the first read to the erase, so that no tag added
  // meanwhile is lost.
  TextFileReader file;
  platform::DosDisk& disk = run.run.disk;
  platform::FileResult error = file.open(disk, s.echoTossLogName);
  platform::FileLock lock;
  if (error.ok()) {
    error = lock.acquire(disk, s.echoTossLogName, platform::FileLock::Mode::kExclusive,
                         platform::FileLock::Missing::kFail, kEchoTossLockWaitMs, run.run.clock);
    if (error == platform::kLockViolation) run.run.report.reportFileError(error.code(), s.echoTossLogName);
  }
  if (!error.ok()) {
    tags.tags[0].clear();
    tags.count = 1;
    run.run.screen.line();
    run.run.screen.line("EchoToss file: " + s.echoTossLogName + " not found. UpDate Only Local Areas.");
    run.run.screen.line();
    compilerLog(run, '!', s.echoTossLogName + " not found. Upd. Only Local Areas");
    return;
  }
  std::string line;
  while (tags.count < kMaxTosserTags && file.readLine(line, kTosserTagLength)) tags.tags[tags.count++] = line;
  run.run.report.reportFileError(file.error().code(), s.echoTossLogName);
  error = file.close();
  if (error.ok() && s.deleteEchoToss) error = disk.eraseFile(s.echoTossLogName);
  run.run.report.reportFileError(error.code(), s.echoTossLogName);
}
