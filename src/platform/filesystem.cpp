/*
 * Puts the host's system calls behind the FileSystem interface, in which 0 is success and another
 * value is the errno of the failure. result and transferred read errno straight after the call,
 * before anything else can change it. An interrupted call is tried again only inside list;
 * elsewhere EINTR goes back to the caller, as FileLock::acquire expects. A single instance serves
 * the whole process.
 */
#include "platform/filesystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

namespace platform {
namespace {

// The host's file system, never destroyed (see hostFileSystem).
union HostFileSystem {
  // A union does not destroy its members by itself, so with the empty destructor fs stays usable
  // for static objects that are torn down at exit.
  PosixFileSystem fs;
  constexpr HostFileSystem() : fs() {}
  ~HostFileSystem() {}
};
// constinit has it ready before any constructor runs, so static objects elsewhere may use it
// whatever their order.
constinit HostFileSystem host;

// A file-size limit must turn a write into a short write (error 101), not
// kill the program: ignored from the start of every program that links the
// file layer, its tests and fuzz targets too.
[[gnu::constructor]] void ignoreFileSizeSignal() { std::signal(SIGXFSZ, SIG_IGN); }

int result(int r) { return r == 0 ? 0 : errno; }

// A short count is success too: the caller must compare done with n, and a read that gives 0 for a
// nonzero n is at the end of the file.
int transferred(ssize_t r, size_t* done) {
  if (r < 0) {
    *done = 0;
    return errno;
  }
  *done = size_t(r);
  return 0;
}

}  // namespace

FileSystem& hostFileSystem() { return host.fs; }

int PosixFileSystem::open(const char* path, int flags, mode_t mode, int* fd) {
  *fd = ::open(path, flags, mode);
  return *fd >= 0 ? 0 : errno;
}

int PosixFileSystem::openAt(int folderFd, const char* name, int flags, mode_t mode, int* fd) {
  *fd = ::openat(folderFd, name, flags, mode);
  return *fd >= 0 ? 0 : errno;
}

int PosixFileSystem::blockAgain(int fd) {
  // F_SETFL replaces the whole set of status flags, so the present ones are read first; otherwise
  // O_APPEND, for one, would be lost.
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0) return errno;
  return result(::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK));
}

// Not to be repeated on EINTR: Linux has let the descriptor go by then, and its number may already
// belong to another file.
int PosixFileSystem::close(int fd) { return result(::close(fd)); }

int PosixFileSystem::read(int fd, void* buf, size_t n, size_t* done) {
  return transferred(::read(fd, buf, n), done);
}

int PosixFileSystem::write(int fd, const void* buf, size_t n, size_t* done) {
  return transferred(::write(fd, buf, n), done);
}

int PosixFileSystem::readAt(int fd, void* buf, size_t n, uint64_t offset, size_t* done) {
  return transferred(::pread(fd, buf, n, off_t(offset)), done);
}

int PosixFileSystem::writeAt(int fd, const void* buf, size_t n, uint64_t offset, size_t* done) {
  return transferred(::pwrite(fd, buf, n, off_t(offset)), done);
}

int PosixFileSystem::seek(int fd, uint64_t offset) {
  // lseek returns the new position, not 0, so result would take a good seek for a failure.
  return ::lseek(fd, off_t(offset), SEEK_SET) < 0 ? errno : 0;
}

int PosixFileSystem::sync(int fd) { return result(::fsync(fd)); }

int PosixFileSystem::truncate(int fd, uint64_t size) { return result(::ftruncate(fd, off_t(size))); }

int PosixFileSystem::setMode(int fd, mode_t mode) { return result(::fchmod(fd, mode)); }

int PosixFileSystem::lock(int fd, int operation) { return result(::flock(fd, operation)); }

int PosixFileSystem::lockBytes(int fd, short type, uint64_t start, uint64_t length) {
  // The braces zero l_pid, which the F_OFD_ commands demand. A length of 0 would lock from start
  // to the end of the file, however far it grows.
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = off_t(start);
  fl.l_len = off_t(length);
  // This lock belongs to the open file, not the process, so closing another descriptor of the same
  // file does not drop it, yet it conflicts with plain fcntl locks.
  if (::fcntl(fd, F_OFD_SETLK, &fl) == 0) return 0;
  // Either value may mean that the lock is held elsewhere; FileLock::acquire waits on EAGAIN alone
  // and would give up on EACCES.
  return errno == EACCES ? EAGAIN : errno;
}

int PosixFileSystem::status(int fd, struct stat* st) { return result(::fstat(fd, st)); }

int PosixFileSystem::pathStatus(const char* path, struct stat* st) { return result(::stat(path, st)); }

int PosixFileSystem::linkStatus(const char* path, struct stat* st) { return result(::lstat(path, st)); }

int PosixFileSystem::makeFolder(const char* path, mode_t mode) { return result(::mkdir(path, mode)); }

int PosixFileSystem::unlink(const char* path) { return result(::unlink(path)); }

int PosixFileSystem::rename(const char* from, const char* to) { return result(::rename(from, to)); }

int PosixFileSystem::renameNoReplace(const char* from, const char* to) {
  // The kernel checks and renames in one step, so a file made at the last moment gives EEXIST and
  // is not overwritten.
  return result(::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE));
}

int PosixFileSystem::link(const char* from, const char* to) { return result(::link(from, to)); }

int PosixFileSystem::list(const char* folder, std::vector<FolderEntry>* out) {
  out->clear();
  // getdents64 on the folder opened here: opendir would also ask fstat for
  // a buffer size, a system call more for every listing.
  const int fd = ::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  alignas(struct dirent64) char buffer[32 * 1024];
  for (;;) {
    const ssize_t got = ::getdents64(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      // errno is saved before close can change it. After an error, out still holds the entries
      // read so far.
      const int err = got < 0 ? errno : 0;
      ::close(fd);
      return err;
    }
    for (ssize_t at = 0; at < got;) {
      const auto* e = reinterpret_cast<const struct dirent64*>(buffer + at);
      // Records vary in length; stepping on before the test for the dot entries keeps continue
      // from reading the same record forever.
      at += e->d_reclen;
      std::string_view n = e->d_name;
      if (n == "." || n == "..") continue;
      out->push_back(FolderEntry{std::string(n), e->d_type});
    }
  }
}

int PosixFileSystem::createTemporary(std::string& pathTemplate, int* fd) {
  *fd = ::mkstemp(pathTemplate.data());
  return *fd >= 0 ? 0 : errno;
}

}  // namespace platform
