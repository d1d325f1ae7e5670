// The host calls on files and folders that a DosDisk and its files make,
// behind one small interface, so that tests and fuzz targets can run the
// programs' file work on a file system in memory
// (platform/memoryfilesystem.h) or with faults injected
// (platform/faultfilesystem.h), handed to the DosDisk of their run.
//
// Every call returns 0 or the errno value of its failure, as the host call
// it stands for; the DOS layer above (platform/fileresult.h) turns them
// into FileResults. Descriptors are those of the file system that gave them
// out. Flags and modes are the host's (O_CREAT, O_NOFOLLOW, LOCK_EX, ...),
// and a struct stat is filled as stat(2) fills it.
// The host's calls allocate nothing, so that a signal handler may make them.
#ifndef QUIL_PLATFORM_FILESYSTEM_H_
#define QUIL_PLATFORM_FILESYSTEM_H_

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// A name in a folder and its dirent type (DT_REG, DT_DIR, DT_LNK, ...).
struct FolderEntry {
  std::string name;
  unsigned char type;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // open(2), and openat(2) relative to an open folder.
  [[nodiscard]] virtual int open(const char* path, int flags, mode_t mode, int* fd) = 0;
  [[nodiscard]] virtual int openAt(int folderFd, const char* name, int flags, mode_t mode, int* fd) = 0;
  // Clears O_NONBLOCK, which opens use so that a FIFO cannot hold them up.
  [[nodiscard]] virtual int blockAgain(int fd) = 0;
  [[nodiscard]] virtual int close(int fd) = 0;
  // One read(2) or write(2): *done receives the count (0 at the end).
  [[nodiscard]] virtual int read(int fd, void* buf, size_t n, size_t* done) = 0;
  [[nodiscard]] virtual int write(int fd, const void* buf, size_t n, size_t* done) = 0;
  // pread(2) and pwrite(2): at offset, leaving the file position alone.
  [[nodiscard]] virtual int readAt(int fd, void* buf, size_t n, uint64_t offset, size_t* done) = 0;
  [[nodiscard]] virtual int writeAt(int fd, const void* buf, size_t n, uint64_t offset, size_t* done) = 0;
  [[nodiscard]] virtual int seek(int fd, uint64_t offset) = 0;
  [[nodiscard]] virtual int sync(int fd) = 0;
  [[nodiscard]] virtual int truncate(int fd, uint64_t size) = 0;
  [[nodiscard]] virtual int setMode(int fd, mode_t mode) = 0;
  // flock(2).
  [[nodiscard]] virtual int lock(int fd, int operation) = 0;
  // An fcntl(2) record lock of the open file (F_OFD_SETLK, never waiting):
  // type F_WRLCK, F_RDLCK or F_UNLCK on length bytes from start. EAGAIN
  // when another open file holds a lock there that conflicts. It meets the
  // F_SETLK locks of other programs on the same bytes, as a JAM writer
  // takes them, and stays with this descriptor: closing another descriptor
  // of the file does not drop it.
  [[nodiscard]] virtual int lockBytes(int fd, short type, uint64_t start, uint64_t length) = 0;
  [[nodiscard]] virtual int status(int fd, struct stat* st) = 0;
  // stat(2) follows a symbolic link, linkStatus (lstat(2)) does not.
  [[nodiscard]] virtual int pathStatus(const char* path, struct stat* st) = 0;
  [[nodiscard]] virtual int linkStatus(const char* path, struct stat* st) = 0;
  [[nodiscard]] virtual int makeFolder(const char* path, mode_t mode) = 0;
  [[nodiscard]] virtual int unlink(const char* path) = 0;
  [[nodiscard]] virtual int rename(const char* from, const char* to) = 0;
  // A rename that never replaces: EEXIST when to exists; EINVAL or ENOSYS
  // where the file system has none.
  [[nodiscard]] virtual int renameNoReplace(const char* from, const char* to) = 0;
  [[nodiscard]] virtual int link(const char* from, const char* to) = 0;
  // The names of a folder but "." and "..", in the folder's own order.
  [[nodiscard]] virtual int list(const char* folder, std::vector<FolderEntry>* out) = 0;
  // mkstemp(3): pathTemplate ends in XXXXXX, which is replaced; mode 0600.
  [[nodiscard]] virtual int createTemporary(std::string& pathTemplate, int* fd) = 0;
};

// The host's own file system.
class PosixFileSystem final : public FileSystem {
 public:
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
};

// The host's own file system, one for the process and never destroyed: an
// object destroyed at the program's end (a lock held in a static object to
// the end) still reaches it, whatever the order in which the static objects
// go.
FileSystem& hostFileSystem();

}  // namespace platform

#endif  // QUIL_PLATFORM_FILESYSTEM_H_
