#include "platform/counter.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <string>

#include "platform/clock.h"
#include "platform/dosdisk.h"
#include "platform/filesystem.h"

namespace platform {
namespace {

constexpr uint32_t kLockPollMs = 10;

// The DOS error of a failed host call; one without a DOS number of its own
// (a lock not had in time, a file that cannot be read at an offset) is
// access denied.
FileResult failure(int err) { return FileResult::fromErrno(err, kAccessDenied); }

// Waits for the exclusive lock of fd: 0, or the errno value of the failure
// (EWOULDBLOCK when it is not had in time).
int lockExclusive(FileSystem& fs, int fd, Clock& clock) {
  for (uint32_t waited = 0;; waited += kLockPollMs) {
    const int err = fs.lock(fd, LOCK_EX | LOCK_NB);
    if (err == 0) return 0;
    if (err != EWOULDBLOCK && err != EINTR) return err;
    if (waited >= kCounterLockWaitMs) return EWOULDBLOCK;
    clock.sleepMs(kLockPollMs);
  }
}

}  // namespace

FileResult takeCounterValue(DosDisk& disk, std::string_view dosPath, uint32_t floor, uint32_t* value,
                            Clock& clock) {
  std::string hostPath;
  if (FileResult r = disk.resolvePath(dosPath, hostPath, true); !r.ok()) return r;
  FileSystem& fs = disk.fileSystem();
  int fd;
  if (FileResult r = disk.openOwnFile(hostPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644, &fd); !r.ok())
    return r;
  FileResult code;
  uint8_t bytes[4] = {};
  size_t got;
  if (int err = lockExclusive(fs, fd, clock)) {
    code = failure(err);
  } else {
    if (int err = fs.readAt(fd, bytes, sizeof bytes, 0, &got)) {
      code = failure(err);
    } else {
      uint32_t last = 0;
      if (got == sizeof bytes) {
        last = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
               uint32_t(bytes[3]) << 24;
      }
      uint32_t next = last + 1 > floor ? last + 1 : floor;
      for (int i = 0; i < 4; ++i) bytes[i] = uint8_t(next >> (8 * i));
      size_t put;
      if (int err = fs.writeAt(fd, bytes, sizeof bytes, 0, &put)) {
        code = failure(err);
      } else if (put != sizeof bytes) {
        code = FileResult(kDiskWriteError);
      } else {
        *value = next;
      }
    }
  }
  (void)fs.close(fd);  // gives up the lock; the value is stored or the failure reported
  return code;
}

}  // namespace platform
