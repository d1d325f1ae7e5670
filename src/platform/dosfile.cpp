#include "platform/dosfile.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/dospath.h"
#include "platform/filesystem.h"

namespace platform {

namespace {

// Files are opened with O_NONBLOCK so that a FIFO cannot hold up the open;
// a descriptor of anything but a plain file then waits again, so that it
// reads and writes as usual. On a plain file the flag does nothing (Linux
// ignores it for regular files), so it costs no further system call.
int waitingAgain(FileSystem& fs, int fd, const struct stat& st) {
  // A descriptor left non-blocking still reads and writes, only sooner.
  if (!S_ISREG(st.st_mode)) (void)fs.blockAgain(fd);
  return fd;
}

// The DOS error of a failed write: a file opened for reading only is access
// denied, as DOS answers; every other failure a write fault.
FileResult writeFailure(int err) {
  if (err == EBADF || dosErrorFromErrno(err) == kAccessDenied) return FileResult(kAccessDenied, err);
  return FileResult(kDiskWriteError, err);
}

}  // namespace

DosFile::~DosFile() {
  // A caller who needs the close's outcome closes the file itself.
  if (fd_ >= 0) (void)disk_->fileSystem().close(fd_);
}

DosFile::DosFile(DosFile&& other) noexcept
    : disk_(other.disk_),
      fd_(other.fd_),
      sizeWhenOpened_(other.sizeWhenOpened_),
      hostPath_(std::move(other.hostPath_)) {
  other.fd_ = -1;
}

DosFile& DosFile::operator=(DosFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) (void)disk_->fileSystem().close(fd_);  // as the destructor would
    disk_ = other.disk_;
    fd_ = other.fd_;
    sizeWhenOpened_ = other.sizeWhenOpened_;
    hostPath_ = std::move(other.hostPath_);
    other.fd_ = -1;
  }
  return *this;
}

void DosFile::openOn(DosDisk& disk) {
  if (fd_ >= 0) (void)close();  // opening again: the old file's close is not asked (see the class)
  disk_ = &disk;
}

FileResult DosFile::takePlainFile(int fd, std::string host) {
  // Only a plain file is read: a folder, a FIFO or a device (which could
  // block or never end) is access denied.
  FileSystem& fs = disk_->fileSystem();
  struct stat st;
  if (int err = fs.status(fd, &st); err != 0 || !S_ISREG(st.st_mode)) {
    (void)fs.close(fd);  // never handed out: nothing was written to it
    return err != 0 ? FileResult::fromErrno(err, kReadFault) : FileResult(kAccessDenied);
  }
  fd_ = fd;  // a plain file: O_NONBLOCK does nothing to it
  sizeWhenOpened_ = uint64_t(st.st_size);
  hostPath_ = std::move(host);
  return {};
}

FileResult DosFile::open(DosDisk& disk, std::string_view dosPath, Access access) {
  openOn(disk);
  std::string host;
  int fd;
  // A file opened for writing, or one of the program's own, is never
  // reached through a symbolic link.
  const int flags = (access == Access::kRead      ? O_RDONLY
                     : access == Access::kReadOwn ? O_RDONLY | O_NOFOLLOW
                                                  : O_RDWR | O_NOFOLLOW) |
                    O_CLOEXEC | O_NONBLOCK;
  if (FileResult r = disk.openExisting(dosPath, flags, host, fd); !r.ok()) return r;
  return takePlainFile(fd, std::move(host));
}

FileResult DosFile::openIn(const DosFolder& folder, std::string_view name, bool listedPlain) {
  if (fd_ >= 0) (void)close();  // opening again: the old file's close is not asked (see the class)
  if (folder.fd_ < 0) return kFileNotOpen;
  disk_ = folder.disk_;
  if (name.empty() || name.find('/') != std::string_view::npos || name == "." || name == "..") {
    return kFileNotFound;
  }
  std::string host = joinHost(folder.hostPath_, std::string(name));
  int fd;
  const char* nameInHost = host.c_str() + host.size() - name.size();
  if (int err =
          disk_->fileSystem().openAt(folder.fd_, nameInHost, O_RDONLY | O_CLOEXEC | O_NONBLOCK, 0, &fd)) {
    return openFailure(err, 0);
  }
  if (listedPlain) {
    fd_ = fd;
    hostPath_ = std::move(host);
    return {};
  }
  return takePlainFile(fd, std::move(host));
}

DosFolder::~DosFolder() { close(); }

FileResult DosFolder::open(DosDisk& disk, std::string_view dosFolder) {
  close();
  std::string host;
  if (FileResult r = disk.resolvePath(dosFolder, host); !r.ok()) {
    return r == kFileNotFound ? FileResult(kPathNotFound) : r;
  }
  int fd;
  if (int err = disk.fileSystem().open(host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0, &fd)) {
    return err == ENOTDIR || err == ENOENT ? FileResult(kPathNotFound, err)
                                           : FileResult::fromErrno(err, kAccessDenied);
  }
  disk_ = &disk;
  fd_ = fd;
  hostPath_ = std::move(host);
  return {};
}

void DosFolder::close() {
  if (fd_ >= 0) (void)disk_->fileSystem().close(fd_);  // a folder read only: nothing to lose
  fd_ = -1;
  hostPath_.clear();
}

FileResult DosFile::create(DosDisk& disk, std::string_view dosPath) {
  openOn(disk);
  std::string host;
  if (FileResult r = disk.resolvePath(dosPath, host, true); !r.ok()) return r;
  // Never through a symbolic link: whoever may write in the folder could
  // otherwise make the program overwrite a file of their choice.
  const int flags = O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW;
  int fd;
  if (int err = disk.openNoLink(host.c_str(), flags, 0666, fd)) return openFailure(err, flags);
  FileSystem& fs = disk.fileSystem();
  struct stat st;
  if (fs.status(fd, &st) != 0 || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) {
    (void)fs.close(fd);  // refused before anything was written
    return kAccessDenied;
  }
  disk.forgetFolderOf(host);
  fd_ = waitingAgain(fs, fd, st);
  hostPath_ = std::move(host);
  return {};
}

FileResult DosFile::openAppend(DosDisk& disk, std::string_view dosPath) {
  openOn(disk);
  std::string host;
  int fd;
  // A FIFO without a reader fails at once instead of blocking the open; a
  // device such as /dev/null may take the writes.
  if (FileResult r = disk.openExisting(dosPath, O_WRONLY | O_APPEND | O_CLOEXEC | O_NONBLOCK, host, fd);
      !r.ok()) {
    return r;
  }
  return adoptAppending(fd, std::move(host));
}

FileResult DosFile::openAppendCreating(DosDisk& disk, std::string_view dosPath) {
  openOn(disk);
  std::string host;
  if (FileResult r = disk.resolvePath(dosPath, host, true); !r.ok()) return r;
  int fd;
  if (int err = disk.fileSystem().open(host.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK,
                                       0666, &fd)) {
    return FileResult::fromErrno(err, kAccessDenied);
  }
  disk.forgetFolderOf(host);
  return adoptAppending(fd, std::move(host));
}

FileResult DosFile::adoptAppending(int fd, std::string host) {
  FileSystem& fs = disk_->fileSystem();
  struct stat st;
  if (fs.status(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    (void)fs.close(fd);  // refused before anything was written
    return kAccessDenied;
  }
  fd_ = waitingAgain(fs, fd, st);
  hostPath_ = std::move(host);
  return {};
}

FileResult DosFile::read(void* buf, size_t n, size_t* got) {
  *got = 0;
  if (fd_ < 0) return kFileNotOpen;
  FileSystem& fs = disk_->fileSystem();
  char* p = static_cast<char*>(buf);
  while (*got < n) {
    size_t r;
    if (int err = fs.read(fd_, p + *got, n - *got, &r)) {
      if (err == EINTR) continue;
      return FileResult::fromErrno(err, kReadFault);
    }
    if (r == 0) break;
    *got += r;
  }
  return {};
}

FileResult DosFile::readExact(void* buf, size_t n) {
  size_t got = 0;
  if (FileResult r = read(buf, n, &got); !r.ok()) return r;
  return got == n ? FileResult() : FileResult(kDiskReadError);
}

FileResult DosFile::write(const void* buf, size_t n) { return writeFrom(nullptr, buf, n); }

FileResult DosFile::writeAt(uint64_t offset, const void* buf, size_t n) { return writeFrom(&offset, buf, n); }

FileResult DosFile::writeFrom(const uint64_t* offset, const void* buf, size_t n) {
  if (fd_ < 0) return kFileNotOpen;
  FileSystem& fs = disk_->fileSystem();
  const char* p = static_cast<const char*>(buf);
  size_t done = 0;
  while (done < n) {
    size_t w;
    const int err = offset != nullptr ? fs.writeAt(fd_, p + done, n - done, *offset + done, &w)
                                      : fs.write(fd_, p + done, n - done, &w);
    if (err != 0) {
      if (err == EINTR) continue;
      return writeFailure(err);
    }
    if (w == 0) return kDiskWriteError;
    done += w;
  }
  return {};
}

FileResult DosFile::appendWhole(const void* buf, size_t n, size_t* partLeft) {
  if (partLeft != nullptr) *partLeft = 0;
  if (fd_ < 0) return kFileNotOpen;
  FileSystem& fs = disk_->fileSystem();
  struct stat before;
  if (int err = fs.status(fd_, &before)) return FileResult::fromErrno(err, kDiskWriteError);
  const char* p = static_cast<const char*>(buf);
  size_t done = 0;
  FileResult result;
  while (done < n) {
    size_t w;
    const int err = fs.write(fd_, p + done, n - done, &w);
    if (err == EINTR) continue;
    if (err != 0 || w == 0) {
      result = err != 0 ? writeFailure(err) : FileResult(kDiskWriteError);
      break;
    }
    done += w;
  }
  if (!result.ok() && done > 0 && S_ISREG(before.st_mode)) {
    struct stat after;
    const bool cut = fs.status(fd_, &after) == 0 && after.st_size == before.st_size + off_t(done) &&
                     fs.truncate(fd_, uint64_t(before.st_size)) == 0;
    if (!cut && partLeft != nullptr) *partLeft = done;
  }
  return result;
}

FileResult DosFile::seek(uint64_t offset) {
  if (fd_ < 0) return kFileNotOpen;
  if (int err = disk_->fileSystem().seek(fd_, offset)) return FileResult::fromErrno(err, kDiskReadError);
  return {};
}

FileResult DosFile::size(uint64_t* out) {
  *out = 0;
  if (fd_ < 0) return kFileNotOpen;
  struct stat st;
  if (int err = disk_->fileSystem().status(fd_, &st)) return FileResult::fromErrno(err, kDiskReadError);
  *out = uint64_t(st.st_size);
  return {};
}

FileResult DosFile::identity(FileIdentity* out) {
  *out = FileIdentity();
  if (fd_ < 0) return kFileNotOpen;
  struct stat st;
  if (int err = disk_->fileSystem().status(fd_, &st)) return FileResult::fromErrno(err, kDiskReadError);
  *out = FileIdentity{uint64_t(st.st_dev), uint64_t(st.st_ino)};
  return {};
}

FileResult DosFile::sync() {
  if (fd_ < 0) return kFileNotOpen;
  const int err = disk_->fileSystem().sync(fd_);
  if (err != 0 && err != EINVAL) {  // EINVAL: a device
    return FileResult(err == EBADF ? kFileNotOpen : kDiskWriteError, err);
  }
  return {};
}

FileResult DosFile::close() {
  if (fd_ < 0) return kFileNotOpen;
  const int err = disk_->fileSystem().close(fd_);
  fd_ = -1;
  sizeWhenOpened_ = 0;
  if (err != 0 && err != EINTR) return FileResult::fromErrno(err, kDiskWriteError);
  return {};
}

FileResult readFirstRecord(DosDisk& disk, std::string_view dosPath, void* bytes, size_t size) {
  DosFile file;
  if (FileResult r = file.open(disk, dosPath, DosFile::Access::kRead); !r.ok()) return r;
  const FileResult read = file.readExact(bytes, size);
  return firstFailure(read, file.close());
}

}  // namespace platform
