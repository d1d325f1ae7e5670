#include "compiler/indexlock.h"

#include "common/mailindex.h"
#include "common/report.h"
#include "compiler/settings.h"
#include "platform/dosfile.h"
#include "platform/filelock.h"

namespace {

// Held to the end of the run; the host lets it go on every way out of the
// program, a kill included.
platform::FileLock indexLock;

}  // namespace

void lockIndexFiles() {
  const std::string path = mailFolderFile(compilerSettings.mailPath, kIndexLockName);
  int error = indexLock.acquire(path, platform::FileLock::Mode::kExclusive,
                                platform::FileLock::Missing::kOwnFile, kIndexLockWaitMs);
  if (error == platform::kPathNotFound) return;
  reportFileError(error, path);
  const IndexFiles files = compilerIndexFiles();
  reportFileError(recoverIndex(files), files.journal);
}

void unlockIndexFiles() { indexLock.release(); }

IndexFiles compilerIndexFiles() {
  const CompilerSettings& s = compilerSettings;
  return indexFilesIn(s.mailPath, s.areaTableFile, s.mailDataFile, s.mailIndexFile);
}

std::string buildName(const std::string& path) {
  if (!compilerSettings.fullCompile) return path;
  return temporaryIndexName(path);
}
