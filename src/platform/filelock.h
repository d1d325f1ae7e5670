// Locks between the programs of many nodes: the door on every node and the
// compiler that the board's mail run starts at any time share the message
// files, the logs and the mail index. A FileLock is an advisory whole-file
// lock (flock) of the host, held on a descriptor of its own, so it never
// disturbs the reads and writes made through DosFile on the same file; or
// the record lock of a JAM message base, which its writers take as an
// fcntl write lock of the first byte of the .JHR file.
#ifndef QUIL_PLATFORM_FILELOCK_H_
#define QUIL_PLATFORM_FILELOCK_H_

#include <cstdint>
#include <string_view>

#include "platform/clock.h"
#include "platform/fileresult.h"

namespace platform {

class DosDisk;
class FileSystem;

class FileLock {
 public:
  // kFirstByte: an fcntl write lock of byte 0 (the file is opened for
  // writing, so it must be writable), which meets the locks that other
  // programs take on that byte with fcntl(F_SETLK).
  enum class Mode { kShared, kExclusive, kFirstByte };
  // What acquire does when the file does not exist. kOwnFile makes it as
  // kCreate does, for a file that is the program's own (a lock file): a
  // symbolic link of that name is refused (5), so the lock never makes or
  // takes a file elsewhere.
  enum class Missing { kFail, kCreate, kOwnFile };

  FileLock() = default;
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // Opens dosPath on disk (which must outlive the lock) and takes the lock
  // in mode, waiting up to waitMs milliseconds while another program holds
  // a lock that conflicts (0: no wait). With Missing::kCreate a missing
  // file is made empty (never truncated); a lock taken on a file that
  // another program erased or replaced meanwhile is let go and taken again
  // on the file that the name now gives. Fails with kLockViolation when the wait ran out; otherwise
  // with the DOS error of the open (2 missing with Missing::kFail, 3 no
  // folder, 5 access denied, ...). A lock held before is released first.
  // The wait is timed and slept on clock (the run's).
  FileResult acquire(DosDisk& disk, std::string_view dosPath, Mode mode, Missing missing, uint32_t waitMs,
                     Clock& clock);

  // Lets the lock go and closes the descriptor; nothing when none is held.
  void release();

  bool held() const { return fd_ >= 0; }

 private:
  FileSystem* fs_ = nullptr;  // the disk's, while a lock is held
  int fd_ = -1;
};

}  // namespace platform

#endif  // QUIL_PLATFORM_FILELOCK_H_
