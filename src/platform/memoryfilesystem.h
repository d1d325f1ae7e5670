// A file system held in memory, for tests and fuzz targets: folders, plain
// files and symbolic links under "/", answering as Linux answers (the same
// errno values, O_NOFOLLOW refusing a link, no hard link to a folder, flock
// between open files), with times that change on every change. A relative
// path starts at "/". Permission bits are kept but not enforced.
//
// Durability is kept apart: a file's bytes count as on the disk once it is
// synced, and a folder's names once the folder is synced. powerCut() drops
// everything else, as a machine that loses its power does.
#ifndef QUIL_PLATFORM_MEMORYFILESYSTEM_H_
#define QUIL_PLATFORM_MEMORYFILESYSTEM_H_

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/filesystem.h"

namespace platform {

class MemoryFileSystem final : public FileSystem {
 public:
  MemoryFileSystem();
  ~MemoryFileSystem() override;

  // Test set-up and checks, without touching the times or sync state of
  // anything but what they write: writeFile makes the folders on the way
  // and writes bytes as a file already on the disk (synced, named durably).
  void writeFile(std::string_view path, std::string_view bytes);
  // Makes the folder path and those on the way, named durably.
  void writeFolder(std::string_view path);
  // The bytes of a plain file; "" when there is none.
  std::string readFile(std::string_view path) const;
  bool exists(std::string_view path) const;
  int makeSymlink(const char* target, const char* path);

  // Empties the file system (every descriptor is closed).
  void clear();
  // Every file back to its synced bytes, every folder to its synced names;
  // files no durable name reaches are gone, every descriptor is closed.
  void powerCut();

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
  // One record lock per open file: a new one replaces the one it held.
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

  struct Node;
  struct OpenFile;

 private:
  struct Place;
  int resolve(const std::shared_ptr<Node>& start, std::string_view path, bool followLast, Place* out,
              int depth = 0) const;
  int place(const char* path, bool followLast, Place* out) const;
  OpenFile* openFile(int fd);
  int openNode(const std::shared_ptr<Node>& start, const char* path, int flags, mode_t mode, int* fd);
  int renameIn(const char* from, const char* to, bool replace);
  void touch(Node& node);
  void fill(const Node& node, struct stat* st) const;
  std::shared_ptr<Node> newNode(mode_t type, mode_t mode);
  // The folder of the first count parts, each made where missing and
  // named durably.
  std::shared_ptr<Node> durableFolders(const std::vector<std::string_view>& parts, size_t count);

  std::shared_ptr<Node> root_;
  std::unordered_map<int, std::unique_ptr<OpenFile>> open_;
  int nextFd_ = 1000;
  uint64_t nextInode_ = 1;
  uint64_t nextTemporary_ = 0;
  int64_t lastTimeNs_ = 0;
};

}  // namespace platform

#endif  // QUIL_PLATFORM_MEMORYFILESYSTEM_H_
