#include "compiler/indexlock.h"

#include "common/mailindex.h"
#include "common/report.h"
#include "compiler/settings.h"
#include "platform/dosfile.h"
#include "platform/filelock.h"

namespace {

// Held until the program ends; the host lets it go on every way out, a
// kill included.
platform::FileLock indexLock;

}  // namespace

void lockIndexFiles() {
  const std::string path = compilerSettings.mailPath + "\\" + std::string(kIndexLockName);
  int error = indexLock.acquire(path, platform::FileLock::Mode::kExclusive,
                                platform::FileLock::Missing::kOwnFile, kIndexLockWaitMs);
  if (error != platform::kPathNotFound) reportFileError(error, path);
}

std::string buildName(const std::string& path) {
  if (!compilerSettings.fullCompile || path.empty()) return path;
  std::string name = path;
  name.back() = '$';
  return name;
}

bool putCompiledFilesInPlace() {
  const CompilerSettings& s = compilerSettings;
  for (const std::string* path : {&s.mailDataFile, &s.mailIndexFile, &s.areaTableFile}) {
    int error = platform::moveFileOver(buildName(*path), *path);
    platform::takeIoResult();
    if (error != 0 && path == &s.mailDataFile) return false;
    reportFileError(error, *path);
  }
  return true;
}
