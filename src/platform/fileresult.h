// The outcome of a file call: the DOS error number that the programs'
// reports and exit codes use (0 for success) and, where the host refused
// the call, the host's errno value, kept for a note to the sysop. Every
// file call of the programs returns one; it cannot be dropped unseen
// ([[nodiscard]]) nor taken for a number by accident (code() says it).
#ifndef QUIL_PLATFORM_FILERESULT_H_
#define QUIL_PLATFORM_FILERESULT_H_

namespace platform {

// DOS and run-time error numbers.
enum DosError : int {
  kDosOk = 0,
  kFileNotFound = 2,
  kPathNotFound = 3,
  kTooManyOpenFiles = 4,
  kAccessDenied = 5,
  kInvalidDrive = 15,
  kNoMoreFiles = 18,
  kReadFault = 30,      // the disk failed a read (EIO): unlike 100, no short file
  kLockViolation = 33,  // the lock is held by another program (the wait ran out)
  kFileExists = 80,
  kDiskReadError = 100,
  kDiskWriteError = 101,
  kFileNotAssigned = 102,
  kFileNotOpen = 103,
  kFileNotOpenForInput = 104,
  kFileNotOpenForOutput = 105,
};

// The DOS error number for a host errno value; 0 where it has none.
int dosErrorFromErrno(int err);

class [[nodiscard]] FileResult {
 public:
  // Success.
  constexpr FileResult() = default;
  // The DOS error code, with the errno value that gave it (0: none).
  constexpr FileResult(DosError code, int hostErrno = 0) : code_(code), errno_(hostErrno) {}
  // A code that arrives as a number (a status word, a record): 0 is success.
  static constexpr FileResult fromCode(int code) { return FileResult(DosError(code)); }
  // The failure errno of a host call, as its DOS error, or fallback where
  // the errno has no DOS number of its own; success for 0.
  static FileResult fromErrno(int err, DosError fallback) {
    if (err == 0) return FileResult();
    const int code = dosErrorFromErrno(err);
    return FileResult(code != 0 ? DosError(code) : fallback, err);
  }

  constexpr bool ok() const { return code_ == kDosOk; }
  // The DOS error number; 0 for success.
  constexpr int code() const { return code_; }
  // The host's errno value behind the failure; 0 when there was none (a
  // short read, a rule of the programs' own).
  constexpr int hostErrno() const { return errno_; }

  constexpr bool operator==(DosError code) const { return code_ == code; }

 private:
  int code_ = kDosOk;
  int errno_ = 0;
};

// The outcome of two steps taken one after the other: the first failure.
constexpr FileResult firstFailure(FileResult first, FileResult then) { return first.ok() ? then : first; }

}  // namespace platform

#endif  // QUIL_PLATFORM_FILERESULT_H_
