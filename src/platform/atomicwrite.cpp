#include "platform/atomicwrite.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "platform/dosdisk.h"
#include "platform/filesystem.h"
#include "platform/process.h"

namespace platform {

namespace {

// Writes bytes to a new temporary file in the folder of host and syncs it;
// tmp receives its name. Fails with the DOS error (no file is left then).
FileResult writeTemporaryBeside(FileSystem& fs, const std::string& host, std::string_view bytes,
                                std::string& tmp, FileReaders readers = FileReaders::kAll) {
  size_t slash = host.rfind('/');
  tmp = (slash == std::string::npos ? std::string() : host.substr(0, slash + 1)) + ".quil-XXXXXX";
  int fd;
  if (int err = fs.createTemporary(tmp, &fd)) return FileResult::fromErrno(err, kAccessDenied);  // mode 0600
  if (readers == FileReaders::kAll) {
    mode_t mask = ::umask(0);
    ::umask(mask);
    // Left at 0600 the file is still whole, only readable by fewer.
    (void)fs.setMode(fd, 0666 & ~mask);
  }
  size_t done = 0;
  FileResult result;
  while (done < bytes.size()) {
    size_t w;
    const int err = fs.write(fd, bytes.data() + done, bytes.size() - done, &w);
    if (err == EINTR) continue;
    if (err != 0 || w == 0) {
      result = FileResult(kDiskWriteError, err);
      break;
    }
    done += w;
  }
  if (result.ok()) {
    if (int err = fs.sync(fd)) result = FileResult(kDiskWriteError, err);
  }
  if (int err = fs.close(fd); err != 0 && result.ok()) result = FileResult(kDiskWriteError, err);
  // The temporary file goes; should it stay, no search lists its hidden name.
  if (!result.ok()) (void)fs.unlink(tmp.c_str());
  return result;
}

// Puts the file tmp in place as host unless a file of that name exists: a
// rename that never replaces, or, where the file system has none, a hard
// link. 80 when the name is taken.
FileResult moveIntoFreeName(FileSystem& fs, const std::string& tmp, const std::string& host) {
  int err = fs.renameNoReplace(tmp.c_str(), host.c_str());
  if (err == 0) return {};
  if (err == EEXIST) return FileResult(kFileExists, err);
  if (err != EINVAL && err != ENOSYS) return FileResult::fromErrno(err, kAccessDenied);
  if ((err = fs.link(tmp.c_str(), host.c_str())) != 0)
    return err == EEXIST ? FileResult(kFileExists, err) : FileResult::fromErrno(err, kAccessDenied);
  // The file has its name now; a temporary name left over is hidden from every search.
  (void)fs.unlink(tmp.c_str());
  return {};
}

}  // namespace

FileResult replaceFileAtomically(DosDisk& disk, std::string_view dosPath, std::string_view bytes,
                                 FileReaders readers) {
  // Whole or not at all, and no temporary file left behind.
  TerminationSignalsHeld held;
  std::string host;
  if (FileResult r = disk.resolvePath(dosPath, host, true); !r.ok()) return r;
  FileSystem& fs = disk.fileSystem();
  std::string tmp;
  FileResult result = writeTemporaryBeside(fs, host, bytes, tmp, readers);
  if (result.ok()) {
    if (int err = fs.rename(tmp.c_str(), host.c_str())) {
      result = FileResult::fromErrno(err, kAccessDenied);
      (void)fs.unlink(tmp.c_str());  // the failure reported is the rename's
    }
  }
  disk.forgetFolderOf(host);
  return result;
}

FileResult moveFileOver(DosDisk& disk, std::string_view fromDosPath, std::string_view toDosPath) {
  std::string from, to;
  if (FileResult r = disk.resolvePath(fromDosPath, from); !r.ok()) return r;
  if (FileResult r = disk.resolvePath(toDosPath, to, true); !r.ok()) return r;
  if (int err = disk.fileSystem().rename(from.c_str(), to.c_str()))
    return FileResult::fromErrno(err, kAccessDenied);
  disk.forgetFolderOf(to);
  return {};
}

FileResult createNewFile(DosDisk& disk, std::string_view dosPath, std::string_view bytes) {
  // Whole or not at all, and no temporary file left behind.
  TerminationSignalsHeld held;
  std::string host;
  if (FileResult r = disk.resolvePath(dosPath, host, true); !r.ok()) return r;
  FileSystem& fs = disk.fileSystem();
  std::string tmp;
  FileResult result = writeTemporaryBeside(fs, host, bytes, tmp);
  if (result.ok()) {
    result = moveIntoFreeName(fs, tmp, host);
    if (!result.ok()) (void)fs.unlink(tmp.c_str());  // the failure reported is the move's
  }
  // A folder that cannot be synced (a failing disk) takes the file out
  // again: no caller reports a file written that may not last.
  if (result.ok() && !(result = disk.syncFolderHolding(host)).ok()) {
    (void)fs.unlink(host.c_str());  // the failure reported is the sync's
  }
  disk.forgetFolderOf(host);
  return result;
}

}  // namespace platform
