/*
 * Forwards file operations to base_ and lets running counts decide which of them get a fault
 * instead. Apart from close, the operations go through run: fault counts the operation and may
 * answer with an errno value, the base call is made if it does not, and done then checks whether
 * the power goes. The setters turn a number counted from now into an absolute count, which works
 * because the counts are never set back.
 */
#include "platform/faultfilesystem.h"

#include <algorithm>
#include <cerrno>

namespace platform {

// With three reads already counted, n = 2 sets failAt_ to 5, so the fifth read fails. There is one
// slot: a second call replaces the fault set by the first.
void FaultFileSystem::failNth(Kind kind, int n, int err) {
  failKind_ = kind;
  failAt_ = count(kind) + n;
  failErr_ = err;
}

void FaultFileSystem::fullDiskFrom(int nthWrite) { fullFrom_ = count(Kind::kWrite) + nthWrite; }

void FaultFileSystem::shortWrite(int nthWrite, size_t bytes) {
  shortAt_ = count(Kind::kWrite) + nthWrite;
  shortBytes_ = bytes;
}

void FaultFileSystem::powerCutAfter(int nthOperation) { cutAfter_ = operations_ + nthOperation; }

int FaultFileSystem::fault(Kind kind) {
  // Returns before counting, so the counts stand still once the power is off.
  if (powerOff_) return EIO;
  const int n = ++counts_[size_t(kind)];
  ++operations_;
  // An exact match, so this fault strikes once, while the full disk below lasts. Where both fall
  // on the same write, this errno value wins.
  if (kind == failKind_ && n == failAt_) return failErr_;
  if (kind == Kind::kWrite && fullFrom_ > 0 && n >= fullFrom_) return ENOSPC;
  return 0;
}

// Relies on fault having counted the current write already. With shortAt_ 3 and shortBytes_ 10, a
// third write of 64 bytes passes 10 on to the base.
size_t FaultFileSystem::writable(size_t n) const {
  return count(Kind::kWrite) == shortAt_ ? std::min(n, shortBytes_) : n;
}

// Comes after the base call, so the operation that reaches cutAfter_ still takes effect and the
// next one is the first to get EIO. Operations that failed by a fault count here too.
void FaultFileSystem::done() {
  if (cutAfter_ > 0 && operations_ >= cutAfter_) powerOff_ = true;
}

int FaultFileSystem::open(const char* path, int flags, mode_t mode, int* fd) {
  *fd = -1;
  // fd is set beforehand because an injected fault skips the base call, which would leave the
  // caller's variable as it was.
  return run(Kind::kOpen, [&] { return base_.open(path, flags, mode, fd); });
}

int FaultFileSystem::openAt(int folderFd, const char* name, int flags, mode_t mode, int* fd) {
  *fd = -1;
  return run(Kind::kOpen, [&] { return base_.openAt(folderFd, name, flags, mode, fd); });
}

int FaultFileSystem::createTemporary(std::string& pathTemplate, int* fd) {
  *fd = -1;
  return run(Kind::kOpen, [&] { return base_.createTemporary(pathTemplate, fd); });
}

int FaultFileSystem::blockAgain(int fd) {
  return run(Kind::kOther, [&] { return base_.blockAgain(fd); });
}

// Does the steps of run by hand, since run would skip the base close on a fault and leak the
// descriptor. This holds after the power cut too, and an injected error hides the one from the
// base.
int FaultFileSystem::close(int fd) {
  // A descriptor is let go even when the close reports a failure.
  int err = fault(Kind::kClose);
  int closed = base_.close(fd);
  done();
  return err != 0 ? err : closed;
}

int FaultFileSystem::read(int fd, void* buf, size_t n, size_t* got) {
  *got = 0;
  return run(Kind::kRead, [&] { return base_.read(fd, buf, n, got); });
}

int FaultFileSystem::readAt(int fd, void* buf, size_t n, uint64_t offset, size_t* got) {
  *got = 0;
  return run(Kind::kRead, [&] { return base_.readAt(fd, buf, n, offset, got); });
}

int FaultFileSystem::write(int fd, const void* buf, size_t n, size_t* written) {
  *written = 0;
  // writable has to be called inside the lambda: run gets there after fault has counted this
  // write, whereas outside it would see the number of the write before.
  return run(Kind::kWrite, [&] { return base_.write(fd, buf, writable(n), written); });
}

int FaultFileSystem::writeAt(int fd, const void* buf, size_t n, uint64_t offset, size_t* written) {
  *written = 0;
  return run(Kind::kWrite, [&] { return base_.writeAt(fd, buf, writable(n), offset, written); });
}

int FaultFileSystem::seek(int fd, uint64_t offset) {
  return run(Kind::kOther, [&] { return base_.seek(fd, offset); });
}

int FaultFileSystem::sync(int fd) {
  return run(Kind::kSync, [&] { return base_.sync(fd); });
}

int FaultFileSystem::truncate(int fd, uint64_t size) {
  return run(Kind::kTruncate, [&] { return base_.truncate(fd, size); });
}

int FaultFileSystem::setMode(int fd, mode_t mode) {
  return run(Kind::kOther, [&] { return base_.setMode(fd, mode); });
}

int FaultFileSystem::lock(int fd, int operation) {
  // A waiting FileLock::acquire calls this anew for each try, so one lock may use up several kLock
  // counts.
  return run(Kind::kLock, [&] { return base_.lock(fd, operation); });
}

int FaultFileSystem::lockBytes(int fd, short type, uint64_t start, uint64_t length) {
  return run(Kind::kLock, [&] { return base_.lockBytes(fd, type, start, length); });
}

int FaultFileSystem::status(int fd, struct stat* st) {
  return run(Kind::kStatus, [&] { return base_.status(fd, st); });
}

int FaultFileSystem::pathStatus(const char* path, struct stat* st) {
  return run(Kind::kStatus, [&] { return base_.pathStatus(path, st); });
}

int FaultFileSystem::linkStatus(const char* path, struct stat* st) {
  return run(Kind::kStatus, [&] { return base_.linkStatus(path, st); });
}

int FaultFileSystem::makeFolder(const char* path, mode_t mode) {
  return run(Kind::kMakeFolder, [&] { return base_.makeFolder(path, mode); });
}

int FaultFileSystem::unlink(const char* path) {
  return run(Kind::kUnlink, [&] { return base_.unlink(path); });
}

int FaultFileSystem::rename(const char* from, const char* to) {
  return run(Kind::kRename, [&] { return base_.rename(from, to); });
}

int FaultFileSystem::renameNoReplace(const char* from, const char* to) {
  return run(Kind::kRename, [&] { return base_.renameNoReplace(from, to); });
}

int FaultFileSystem::link(const char* from, const char* to) {
  return run(Kind::kLink, [&] { return base_.link(from, to); });
}

int FaultFileSystem::list(const char* folder, std::vector<FolderEntry>* out) {
  out->clear();
  // The list is emptied first, so a faulted call does not leave the entries of an earlier listing
  // behind.
  return run(Kind::kList, [&] { return base_.list(folder, out); });
}

}  // namespace platform
