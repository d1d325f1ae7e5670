// A file system that passes every call on to another and injects the
// faults a disk gives, for tests: the Nth operation of a kind failing with
// a chosen errno value, a full disk from the Nth write on, a short write,
// and a power cut after the Nth operation, from which on every call fails
// with EIO. What the cut drops (everything not synced) is the part of the
// file system below: MemoryFileSystem::powerCut.
#ifndef QUIL_PLATFORM_FAULTFILESYSTEM_H_
#define QUIL_PLATFORM_FAULTFILESYSTEM_H_

#include <array>
#include <cstddef>

#include "platform/filesystem.h"

namespace platform {

class FaultFileSystem final : public FileSystem {
 public:
  // The kinds of operation that faults pick by. kOpen counts open, openAt
  // and createTemporary; kRead read and readAt; kWrite write and writeAt; kStatus the three stats;
  // kRename both renames.
  enum class Kind {
    kOpen,
    kRead,
    kWrite,
    kSync,
    kTruncate,
    kClose,
    kStatus,
    kMakeFolder,
    kUnlink,
    kRename,
    kLink,
    kList,
    kLock,  // lock and lockBytes
    kOther,  // blockAgain, seek, setMode
  };
  static constexpr size_t kKinds = size_t(Kind::kOther) + 1;

  explicit FaultFileSystem(FileSystem& base) : base_(base) {}

  // The nth operation of kind (1 the first from now on) fails with err and
  // does nothing.
  void failNth(Kind kind, int n, int err);
  // Every write from the nth one on fails with ENOSPC, writing nothing.
  void fullDiskFrom(int nthWrite);
  // The nth write writes no more than bytes bytes and reports that count.
  void shortWrite(int nthWrite, size_t bytes);
  // The power goes once the nth operation of any kind is done.
  void powerCutAfter(int nthOperation);
  bool powerIsOff() const { return powerOff_; }

  // The operations of kind, and of every kind, since construction.
  int count(Kind kind) const { return counts_[size_t(kind)]; }
  int operations() const { return operations_; }

  int open(const char* path, int flags, mode_t mode, int* fd) override;
  int openAt(int folderFd, const char* name, int flags, mode_t mode, int* fd) override;
  int blockAgain(int fd) override;
  int close(int fd) override;
  int read(int fd, void* buf, size_t n, size_t* done) override;
  int write(int fd, const void* buf, size_t n, size_t* done) override;
  int readAt(int fd, void* buf, size_t n, uint64_t offset, size_t* done) override;
  int writeAt(int fd, const void* buf, size_t n, uint64_t offset, size_t* done) override;
  int seek(int fd, uint64_t offset) override;
  int sync(int fd) override;
  int truncate(int fd, uint64_t size) override;
  int setMode(int fd, mode_t mode) override;
  int lock(int fd, int operation) override;
  int lockBytes(int fd, short type, uint64_t start, uint64_t length) override;
  int status(int fd, struct stat* st) override;
  int pathStatus(const char* path, struct stat* st) override;
  int linkStatus(const char* path, struct stat* st) override;
  int makeFolder(const char* path, mode_t mode) override;
  int unlink(const char* path) override;
  int rename(const char* from, const char* to) override;
  int renameNoReplace(const char* from, const char* to) override;
  int link(const char* from, const char* to) override;
  int list(const char* folder, std::vector<FolderEntry>* out) override;
  int createTemporary(std::string& pathTemplate, int* fd) override;

 private:
  // Counts an operation of kind; the errno value it is to fail with, or 0.
  int fault(Kind kind);
  // A write of n bytes after fault: how many bytes it may write.
  size_t writable(size_t n) const;
  void done();
  // Runs call unless a fault answers in its place; the outcome either way.
  template <class Call>
  int run(Kind kind, Call&& call) {
    int err = fault(kind);
    if (err == 0) err = call();
    done();
    return err;
  }

  FileSystem& base_;
  std::array<int, kKinds> counts_{};
  int operations_ = 0;
  Kind failKind_ = Kind::kOther;
  int failAt_ = 0;  // the count of failKind_ that fails; 0: none
  int failErr_ = 0;
  int fullFrom_ = 0;
  int shortAt_ = 0;
  size_t shortBytes_ = 0;
  int cutAfter_ = 0;
  bool powerOff_ = false;
};

}  // namespace platform

#endif  // QUIL_PLATFORM_FAULTFILESYSTEM_H_
