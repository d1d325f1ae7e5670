#include "platform/filelock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "platform/clock.h"
#include "platform/dosdisk.h"
#include "platform/filesystem.h"

namespace platform {

namespace {

// How long a waiting lock sleeps between two tries.
constexpr uint32_t kRetryMs = 10;

// The descriptor is still the file that host names.
bool stillNamed(FileSystem& fs, int fd, const std::string& host) {
  struct stat held, named;
  return fs.status(fd, &held) == 0 && fs.pathStatus(host.c_str(), &named) == 0 &&
         held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

}  // namespace

FileLock::~FileLock() { release(); }

void FileLock::release() {
  if (fd_ < 0) return;
  // Closing the last descriptor of the open file lets the lock go; nothing
  // was written through it.
  (void)fs_->close(fd_);
  fd_ = -1;
  fs_ = nullptr;
}

FileResult FileLock::acquire(DosDisk& disk, std::string_view dosPath, Mode mode, Missing missing,
                             uint32_t waitMs, Clock& clock) {
  release();
  const uint64_t deadline = clock.nowMs() + waitMs;
  const int operation = (mode == Mode::kShared ? LOCK_SH : LOCK_EX) | LOCK_NB;
  FileSystem& fs = disk.fileSystem();
  for (;;) {
    std::string host;
    const bool create = missing != Missing::kFail;
    if (FileResult r = disk.resolvePath(dosPath, host, create); !r.ok()) return r;
    const int flags =
        (mode == Mode::kFirstByte ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NONBLOCK | (create ? O_CREAT : 0);
    int fd;
    // A lock file of the program's own is never made or taken through a link.
    if (FileResult r = missing == Missing::kOwnFile
                           ? disk.openOwnFile(host.c_str(), flags, 0666, &fd)
                           : FileResult::fromErrno(fs.open(host.c_str(), flags, 0666, &fd), kAccessDenied);
        !r.ok()) {
      return r;
    }
    for (;;) {
      const int err = mode == Mode::kFirstByte ? fs.lockBytes(fd, F_WRLCK, 0, 1) : fs.lock(fd, operation);
      if (err == 0) break;
      if (err != EWOULDBLOCK && err != EINTR) {  // EAGAIN is EWOULDBLOCK
        (void)fs.close(fd);                      // opened for the lock alone, which failed
        return FileResult::fromErrno(err, kAccessDenied);
      }
      if (clock.nowMs() >= deadline) {
        (void)fs.close(fd);  // opened for the lock alone, not had in time
        return FileResult(kLockViolation, err);
      }
      clock.sleepMs(kRetryMs);
    }
    if (stillNamed(fs, fd, host)) {
      fs_ = &fs;
      fd_ = fd;
      return {};
    }
    (void)fs.close(fd);  // erased or replaced while we waited: lock what the name gives now
  }
}

}  // namespace platform
