#include "platform/counter.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/clock.h"
#include "platform/dosfile.h"

namespace platform {
namespace {

constexpr uint32_t kLockPollMs = 10;

// The DOS error of a failed host call; one without a DOS number of its own
// (a lock not had in time, a file that cannot be read at an offset) is
// access denied.
int failure(int err) {
  int code = dosErrorFromErrno(err);
  return code != kDosOk ? code : kAccessDenied;
}

// Waits for the exclusive lock of fd; false when it is not had in time.
bool lockExclusive(int fd) {
  for (uint32_t waited = 0;; waited += kLockPollMs) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK && errno != EINTR) return false;
    if (waited >= kCounterLockWaitMs) return false;
    sleepMs(kLockPollMs);
  }
}

}  // namespace

int takeCounterValue(std::string_view dosPath, uint32_t floor, uint32_t* value) {
  std::string hostPath;
  if (int code = resolvePath(dosPath, hostPath, true)) return noteIoError(code);
  int fd = ::open(hostPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return noteIoError(failure(errno));
  int code = kDosOk;
  uint8_t bytes[4] = {};
  if (!lockExclusive(fd)) {
    code = failure(errno);
  } else {
    ssize_t got = ::pread(fd, bytes, sizeof bytes, 0);
    if (got < 0) {
      code = failure(errno);
    } else {
      uint32_t last = 0;
      if (got == ssize_t(sizeof bytes)) {
        last = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
               uint32_t(bytes[3]) << 24;
      }
      uint32_t next = last + 1 > floor ? last + 1 : floor;
      for (int i = 0; i < 4; ++i) bytes[i] = uint8_t(next >> (8 * i));
      ssize_t put = ::pwrite(fd, bytes, sizeof bytes, 0);
      if (put != ssize_t(sizeof bytes)) {
        code = put < 0 ? failure(errno) : kDiskWriteError;
      } else {
        *value = next;
      }
    }
  }
  ::close(fd);  // also gives up the lock
  return code == kDosOk ? kDosOk : noteIoError(code);
}

}  // namespace platform
