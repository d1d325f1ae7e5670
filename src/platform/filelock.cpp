#include "platform/filelock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/clock.h"
#include "platform/dosfile.h"

namespace platform {

namespace {

// How long a waiting lock sleeps between two tries.
constexpr uint32_t kRetryMs = 10;

// The descriptor is still the file that host names.
bool stillNamed(int fd, const std::string& host) {
  struct stat held, named;
  return ::fstat(fd, &held) == 0 && ::stat(host.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
         held.st_ino == named.st_ino;
}

}  // namespace

FileLock::~FileLock() { release(); }

void FileLock::release() {
  if (fd_ < 0) return;
  ::close(fd_);  // closing the last descriptor of the open file lets the lock go
  fd_ = -1;
}

int FileLock::acquire(std::string_view dosPath, Mode mode, Missing missing, uint32_t waitMs) {
  release();
  const uint64_t deadline = monotonicMs() + waitMs;
  const int operation = (mode == Mode::kShared ? LOCK_SH : LOCK_EX) | LOCK_NB;
  for (;;) {
    std::string host;
    const bool create = missing != Missing::kFail;
    if (int e = resolvePath(dosPath, host, create)) return e;
    const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | (create ? O_CREAT : 0) |
                      (missing == Missing::kOwnFile ? O_NOFOLLOW : 0);
    int fd = ::open(host.c_str(), flags, 0666);
    if (fd < 0) {
      if (errno == ELOOP && missing == Missing::kOwnFile) return kAccessDenied;
      int code = dosErrorFromErrno(errno);
      return code != 0 ? code : kAccessDenied;
    }
    for (;;) {
      if (::flock(fd, operation) == 0) break;
      if (errno != EWOULDBLOCK && errno != EINTR) {
        int code = dosErrorFromErrno(errno);
        ::close(fd);
        return code != 0 ? code : kAccessDenied;
      }
      if (monotonicMs() >= deadline) {
        ::close(fd);
        return kLockViolation;
      }
      sleepMs(kRetryMs);
    }
    if (stillNamed(fd, host)) {
      fd_ = fd;
      return kDosOk;
    }
    ::close(fd);  // erased or replaced while we waited: lock what the name gives now
  }
}

}  // namespace platform
