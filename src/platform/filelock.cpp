#include "platform/filelock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "platform/clock.h"
#include "platform/dosfile.h"
#include "platform/filesystem.h"

namespace platform {

namespace {

// How long a waiting lock sleeps between two tries.
constexpr uint32_t kRetryMs = 10;

// The descriptor is still the file that host names.
bool stillNamed(int fd, const std::string& host) {
  struct stat held, named;
  FileSystem& fs = fileSystem();
  return fs.status(fd, &held) == 0 && fs.pathStatus(host.c_str(), &named) == 0 &&
         held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

}  // namespace

FileLock::~FileLock() { release(); }

void FileLock::release() {
  if (fd_ < 0) return;
  fileSystem().close(fd_);  // closing the last descriptor of the open file lets the lock go
  fd_ = -1;
}

int FileLock::acquire(std::string_view dosPath, Mode mode, Missing missing, uint32_t waitMs, Clock& clock) {
  release();
  const uint64_t deadline = clock.nowMs() + waitMs;
  const int operation = (mode == Mode::kShared ? LOCK_SH : LOCK_EX) | LOCK_NB;
  FileSystem& fs = fileSystem();
  for (;;) {
    std::string host;
    const bool create = missing != Missing::kFail;
    if (int e = resolvePath(dosPath, host, create)) return e;
    const int flags = (mode == Mode::kFirstByte ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NONBLOCK | (create ? O_CREAT : 0);
    int fd;
    // A lock file of the program's own is never made or taken through a link.
    if (int err = missing == Missing::kOwnFile ? openOwnFile(host.c_str(), flags, 0666, &fd)
                                                : fs.open(host.c_str(), flags, 0666, &fd)) {
      int code = dosErrorFromErrno(err);
      return code != 0 ? code : kAccessDenied;
    }
    for (;;) {
      const int err = mode == Mode::kFirstByte ? fs.lockBytes(fd, F_WRLCK, 0, 1) : fs.lock(fd, operation);
      if (err == 0) break;
      if (err != EWOULDBLOCK && err != EINTR) {  // EAGAIN is EWOULDBLOCK
        int code = dosErrorFromErrno(err);
        fs.close(fd);
        return code != 0 ? code : kAccessDenied;
      }
      if (clock.nowMs() >= deadline) {
        fs.close(fd);
        return kLockViolation;
      }
      clock.sleepMs(kRetryMs);
    }
    if (stillNamed(fd, host)) {
      fd_ = fd;
      return kDosOk;
    }
    fs.close(fd);  // erased or replaced while we waited: lock what the name gives now
  }
}

}  // namespace platform
