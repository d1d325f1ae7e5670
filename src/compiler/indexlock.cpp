#include "compiler/indexlock.h"

#include "common/mailindex.h"
#include "common/report.h"
#include "compiler/compilerrun.h"
#include "platform/dosfile.h"
#include "platform/filelock.h"

// The lock is held to the end of the run; the host lets it go on every way
// out of the program, a kill included.
void lockIndexFiles(CompilerRun& run) {
  const std::string path = mailFolderFile(run.settings.mailPath, kIndexLockName);
  const platform::FileResult error =
      run.indexLock.acquire(run.run.disk, path, platform::FileLock::Mode::kExclusive,
                            platform::FileLock::Missing::kOwnFile, kIndexLockWaitMs, run.run.clock);
  if (error == platform::kPathNotFound) return;
  run.run.report.reportFileError(error.code(), path);
  const IndexFiles files = compilerIndexFiles(run.settings);
  run.run.report.reportFileError(recoverIndex(run.run.disk, files).code(), files.journal);
}

void unlockIndexFiles(CompilerRun& run) { run.indexLock.release(); }

IndexFiles compilerIndexFiles(const CompilerSettings& s) {
  return indexFilesIn(s.mailPath, s.areaTableFile, s.mailDataFile, s.mailIndexFile);
}

std::string buildName(const CompilerSettings& s, const std::string& path) {
  if (!s.fullCompile) return path;
  return temporaryIndexName(path);
}
