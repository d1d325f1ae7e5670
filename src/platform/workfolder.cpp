#include "platform/workfolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/fileresult.h"

namespace platform {

namespace {

// Removes the folder at path with what it holds, one level deep (the
// programs that write into a work folder make no folders in it). Opened
// without following a link; a link of that name is refused, as is
// anything but a folder. 0 or an errno value; ENOENT when it is not there.
int removeFolder(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno == ENOTDIR || errno == ELOOP ? EACCES : errno;
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    const int err = errno;
    ::close(fd);
    return err;
  }
  int first = 0;
  std::vector<std::string> names;
  while (const dirent* e = ::readdir(dir)) {
    const std::string_view name = e->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  for (const std::string& name : names) {
    struct stat st{};
    if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    const int flags = S_ISDIR(st.st_mode) ? AT_REMOVEDIR : 0;
    if (::unlinkat(fd, name.c_str(), flags) != 0 && first == 0) first = errno;
  }
  ::closedir(dir);
  if (::rmdir(path.c_str()) != 0 && first == 0) first = errno;
  return first;
}

}  // namespace

WorkFolder::~WorkFolder() { (void)remove(); }  // a caller who needs the outcome removes it first

FileResult WorkFolder::make(const std::string& parent, std::string_view name) {
  (void)remove();  // a folder of the former step that stays is met by the check below
  const std::string path = parent + "/" + std::string(name);
  struct stat st{};
  if (::lstat(path.c_str(), &st) == 0) {
    if (!S_ISDIR(st.st_mode)) return FileResult(kAccessDenied, EACCES);
    if (int err = removeFolder(path))
      return FileResult::fromErrno(err == ENOTEMPTY ? EACCES : err, kAccessDenied);
  }
  if (::mkdir(path.c_str(), 0700) != 0) return FileResult::fromErrno(errno, kAccessDenied);
  path_ = path;
  return {};
}

std::vector<std::string> WorkFolder::files() const {
  std::vector<std::string> out;
  if (path_.empty()) return out;
  const int fd = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return out;
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return out;
  }
  while (const dirent* e = ::readdir(dir)) {
    struct stat st{};
    if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) out.emplace_back(e->d_name);
  }
  ::closedir(dir);
  std::sort(out.begin(), out.end());
  return out;
}

FileResult WorkFolder::remove() {
  if (path_.empty()) return {};
  const int err = removeFolder(path_);
  path_.clear();
  return err == 0 || err == ENOENT ? FileResult() : FileResult::fromErrno(err, kAccessDenied);
}

}  // namespace platform
