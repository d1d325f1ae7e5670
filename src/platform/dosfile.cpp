#include "platform/dosfile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

namespace platform {
namespace {

// A file-size limit must turn a write into a short write (error 101), not
// kill the program.
const bool kIgnoreFileSizeSignal = [] {
  std::signal(SIGXFSZ, SIG_IGN);
  return true;
}();

std::array<std::string, 26> driveRoots;
std::array<bool, 26> driveWarned{};
thread_local int pendingIoError = 0;

char upperAscii(char c) { return (c >= 'a' && c <= 'z') ? char(c - 32) : c; }
char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; }

std::string upperName(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = upperAscii(c);
  return r;
}

// The listing of one host folder, kept while the folder's modification time
// stays the same, so that resolving many paths in one folder reads it once.
struct FolderListing {
  struct timespec mtime {};
  std::vector<std::string> names;                     // byte order
  std::unordered_set<std::string> exact;              // names as on disk
  std::unordered_map<std::string, std::string> upper; // upper-cased -> first in name order
};
std::unordered_map<std::string, FolderListing> listings;

// With reread the folder is read even when its time is unchanged: folder
// times can be coarser than the gap between two changes.
const FolderListing* listFolder(const std::string& hostDir, bool reread = false) {
  struct stat st;
  if (::stat(hostDir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return nullptr;
  auto it = listings.find(hostDir);
  if (!reread && it != listings.end() && it->second.mtime.tv_sec == st.st_mtim.tv_sec &&
      it->second.mtime.tv_nsec == st.st_mtim.tv_nsec) {
    return &it->second;
  }
  DIR* d = ::opendir(hostDir.c_str());
  if (d == nullptr) return nullptr;
  FolderListing listing;
  listing.mtime = st.st_mtim;
  while (struct dirent* e = ::readdir(d)) {
    std::string_view n = e->d_name;
    if (n == "." || n == "..") continue;
    listing.names.emplace_back(n);
  }
  ::closedir(d);
  std::sort(listing.names.begin(), listing.names.end());
  for (const std::string& n : listing.names) {
    listing.exact.insert(n);
    listing.upper.emplace(upperName(n), n);  // keeps the first in name order
  }
  return &(listings[hostDir] = std::move(listing));
}

void forgetFolder(const std::string& hostPath) {
  size_t slash = hostPath.rfind('/');
  listings.erase(slash == std::string::npos ? std::string(".")
                 : slash == 0               ? std::string("/")
                                            : hostPath.substr(0, slash));
}

std::string joinHost(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  if (dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

// Finds component in hostDir: exact match first, then without regard to case.
bool matchComponent(const std::string& hostDir, const std::string& component, std::string& actual) {
  if (component == "." || component == "..") {
    actual = component;
    return true;
  }
  struct stat st;
  if (::lstat(joinHost(hostDir.empty() ? "." : hostDir, component).c_str(), &st) == 0) {
    actual = component;
    return true;
  }
  const std::string folder = hostDir.empty() ? "." : hostDir;
  const FolderListing* listing = listFolder(folder);
  if (listing == nullptr) return false;
  auto it = listing->upper.find(upperName(component));
  if (it == listing->upper.end()) {
    listing = listFolder(folder, true);
    if (listing == nullptr) return false;
    it = listing->upper.find(upperName(component));
    if (it == listing->upper.end()) return false;
  }
  actual = it->second;
  return true;
}

std::string_view extensionOf(std::string_view name) {
  size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
}

// The name a new file gets: the letter case of the folder's first file with
// the same extension when that file's letters are all lower or all upper.
std::string nameForNewFile(const std::string& hostDir, const std::string& given) {
  const FolderListing* listing = listFolder(hostDir.empty() ? "." : hostDir);
  if (listing == nullptr) return given;
  std::string ext = upperName(extensionOf(given));
  for (const std::string& n : listing->names) {
    if (n.find('.') == std::string::npos && !ext.empty()) continue;
    if (upperName(extensionOf(n)) != ext) continue;
    bool hasLower = false, hasUpper = false;
    for (char c : n) {
      hasLower |= (c >= 'a' && c <= 'z');
      hasUpper |= (c >= 'A' && c <= 'Z');
    }
    std::string r = given;
    if (hasLower && !hasUpper) {
      for (char& c : r) c = lowerAscii(c);
    } else if (hasUpper && !hasLower) {
      for (char& c : r) c = upperAscii(c);
    }
    return r;
  }
  return given;
}

// A DOS name has no trailing blanks (its 8.3 fields are padded with them), so
// "MAIL.LOG " names MAIL.LOG, as a value that runs to the end of its
// configuration line may give it.
std::string_view withoutTrailingBlanks(std::string_view name) {
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  return name;
}

std::vector<std::string> splitComponents(std::string_view path) {
  std::vector<std::string> parts;
  while (!path.empty()) {
    size_t cut = path.find_first_of("\\/");
    std::string_view name = withoutTrailingBlanks(path.substr(0, cut));
    if (!name.empty()) parts.emplace_back(name);
    path.remove_prefix(cut == std::string_view::npos ? path.size() : cut + 1);
  }
  return parts;
}

// Splits a DOS path into the host folder it starts from and the rest.
int startOfPath(std::string_view dosPath, std::string& root, std::string_view& rest) {
  if (!dosPath.empty() && dosPath[0] == '/') {
    root.assign(1, '/');  // not = "/": g++ 12 warns wrongly (-Wrestrict) under the sanitizers
    rest = dosPath.substr(1);
    return kDosOk;
  }
  if (dosPath.size() >= 2 && dosPath[1] == ':') {
    char letter = upperAscii(dosPath[0]);
    if (letter < 'A' || letter > 'Z') return kInvalidDrive;
    const std::string& mapped = driveRoots[letter - 'A'];
    if (mapped.empty()) {
      if (!driveWarned[letter - 'A']) {
        driveWarned[letter - 'A'] = true;
        std::fprintf(stderr, "No DRIVE_%c key in the configuration for the path %.*s\n", letter,
                     int(dosPath.size()), dosPath.data());
      }
      return kInvalidDrive;
    }
    root = mapped;
    rest = dosPath.substr(2);
    return kDosOk;
  }
  root.clear();  // relative to the current folder
  rest = dosPath;
  return kDosOk;
}

int failed(int code) { return noteIoError(code); }

// The host folder of each DOS folder already resolved, so that opening many
// files of one folder resolves the folder once. An entry is only a guess:
// when a file is not found through it, the path is resolved afresh.
std::unordered_map<std::string, std::string> resolvedFolders;

// The DOS folder of a path: all before its last component, drive included.
std::string folderPartOf(std::string_view dosPath) {
  size_t cut = dosPath.find_last_of("\\/");
  if (cut != std::string_view::npos) return std::string(dosPath.substr(0, cut + 1));
  return std::string(dosPath.substr(0, dosPath.size() >= 2 && dosPath[1] == ':' ? 2 : 0));
}

int errnoOr(int fallback) {
  int code = dosErrorFromErrno(errno);
  return code == 0 ? fallback : code;
}

// Opens an existing file of dosPath with flags: through the folder resolved
// before when there is one (the name as given, else without regard to case),
// otherwise, or when that finds no file, by resolving the whole path.
int openExisting(std::string_view dosPath, int flags, std::string& host, int& fd) {
  fd = -1;
  auto cached = resolvedFolders.find(folderPartOf(dosPath));
  if (cached != resolvedFolders.end()) {
    std::vector<std::string> parts = splitComponents(dosPath.substr(cached->first.size()));
    if (parts.size() == 1) {
      host = joinHost(cached->second, parts[0]);
      fd = ::open(host.c_str(), flags);
      if (fd >= 0 || errno != ENOENT) return fd >= 0 ? kDosOk : errnoOr(kAccessDenied);
      std::string actual;
      if (matchComponent(cached->second, parts[0], actual) && actual != parts[0]) {
        host = joinHost(cached->second, actual);
        fd = ::open(host.c_str(), flags);
        if (fd >= 0 || errno != ENOENT) return fd >= 0 ? kDosOk : errnoOr(kAccessDenied);
      }
    }
    resolvedFolders.erase(cached);
  }
  if (int e = resolvePath(dosPath, host)) return e;
  fd = ::open(host.c_str(), flags);
  return fd >= 0 ? kDosOk : errnoOr(kAccessDenied);
}

// Files are opened with O_NONBLOCK so that a FIFO cannot hold up the open;
// the descriptor then reads and writes as usual.
int waitingAgain(int fd) {
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

int numericValueLength(std::string_view base) {
  if (base.empty()) return -1;
  for (char c : base) {
    if (c < '0' || c > '9') return -1;
  }
  return int(base.size());
}

// Directory order: names whose part before the first "." is a decimal
// number come first, by number; the others by upper-cased name. Each entry's
// sort key is made once, so that sorting a large folder compares no more
// than it must.
struct DirectoryKey {
  bool numeric;
  std::string_view digits;  // the number without leading zeros
  std::string upper;        // the whole name, upper-cased
  size_t index;

  bool operator<(const DirectoryKey& o) const {
    if (numeric != o.numeric) return numeric;
    if (numeric) {
      if (digits.size() != o.digits.size()) return digits.size() < o.digits.size();
      if (int c = digits.compare(o.digits)) return c < 0;
    }
    if (int c = upper.compare(o.upper)) return c < 0;
    return index < o.index;
  }
};

void sortInDirectoryOrder(std::vector<DirEntry>& entries) {
  std::vector<DirectoryKey> keys;
  keys.reserve(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    std::string_view name = entries[i].name;
    std::string_view base = name.substr(0, name.find('.'));
    bool numeric = numericValueLength(base) > 0;
    if (numeric) base.remove_prefix(std::min(base.find_first_not_of('0'), base.size()));
    keys.push_back(DirectoryKey{numeric, base, upperName(name), i});
  }
  std::sort(keys.begin(), keys.end());
  std::vector<DirEntry> sorted;
  sorted.reserve(entries.size());
  for (const DirectoryKey& k : keys) sorted.push_back(std::move(entries[k.index]));
  entries = std::move(sorted);
}

bool wildMatch(std::string_view pat, std::string_view s) {
  size_t p = 0, i = 0, star = std::string_view::npos, mark = 0;
  while (i < s.size()) {
    if (p < pat.size() && (pat[p] == '?' || upperAscii(pat[p]) == upperAscii(s[i]))) {
      ++p;
      ++i;
    } else if (p < pat.size() && pat[p] == '*') {
      star = p++;
      mark = i;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      i = ++mark;
    } else {
      return false;
    }
  }
  while (p < pat.size() && pat[p] == '*') ++p;
  return p == pat.size();
}

// DOS matching of a name against a pattern: base and extension apart.
bool dosMatch(std::string_view pattern, std::string_view name) {
  if (pattern == "*" || pattern == "*.*") return true;
  size_t pd = pattern.rfind('.'), nd = name.rfind('.');
  std::string_view pb = pattern.substr(0, pd), pe = pd == std::string_view::npos ? "" : pattern.substr(pd + 1);
  std::string_view nb = name.substr(0, nd), ne = nd == std::string_view::npos ? "" : name.substr(nd + 1);
  return wildMatch(pb, nb) && wildMatch(pe, ne);
}

}  // namespace

int dosErrorFromErrno(int err) {
  switch (err) {
    case 0: return kDosOk;
    case ENOENT: return kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return kPathNotFound;
    case EMFILE:
    case ENFILE: return kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    case ETXTBSY:
    case EEXIST: return kAccessDenied;
    case EBADF: return kFileNotOpen;
    case ENOSPC:
    case EFBIG:
    case EDQUOT: return kDiskWriteError;
    default: return 0;
  }
}

void setDriveRoot(char letter, std::string hostFolder) {
  letter = upperAscii(letter);
  if (letter < 'A' || letter > 'Z') return;
  driveRoots[letter - 'A'] = std::move(hostFolder);
  resolvedFolders.clear();
}

void clearDriveRoots() {
  for (auto& r : driveRoots) r.clear();
  resolvedFolders.clear();
}

int resolvePath(std::string_view dosPath, std::string& hostPath, bool forCreate) {
  std::string dir;
  std::string_view rest;
  if (int e = startOfPath(dosPath, dir, rest)) return e;
  std::vector<std::string> parts = splitComponents(rest);
  if (parts.empty()) {
    hostPath = dir.empty() ? "." : dir;
    return kDosOk;
  }
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    std::string actual;
    if (!matchComponent(dir, parts[i], actual)) return kPathNotFound;
    dir = joinHost(dir, actual);
  }
  std::string folder = folderPartOf(dosPath);
  if (!withoutTrailingBlanks(dosPath.substr(folder.size())).empty()) resolvedFolders[folder] = dir;
  std::string actual;
  if (matchComponent(dir, parts.back(), actual)) {
    hostPath = joinHost(dir, actual);
    return kDosOk;
  }
  struct stat st;
  if (!dir.empty() && (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))) return kPathNotFound;
  if (!forCreate) return kFileNotFound;
  hostPath = joinHost(dir, nameForNewFile(dir, parts.back()));
  return kDosOk;
}

std::string hostPathNote(std::string_view dosPath, int code) {
  std::string dir;
  std::string_view rest;
  if (startOfPath(dosPath, dir, rest) != kDosOk) return {};
  const std::vector<std::string> parts = splitComponents(rest);
  size_t found = 0;
  for (std::string actual; found < parts.size() && matchComponent(dir, parts[found], actual); ++found) {
    dir = joinHost(dir, actual);
  }
  std::string host = dir;
  for (size_t i = found; i < parts.size(); ++i) host = joinHost(host, parts[i]);
  if (host.empty()) host.assign(1, '.');  // not = ".": g++ 12 warns wrongly (-Wrestrict)
  struct stat st;
  if (found < parts.size()) {
    // The first missing name, or a file where a folder was needed.
    const bool notFolder = !dir.empty() && ::stat(dir.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
    return host + ": " + std::strerror(notFolder ? ENOTDIR : ENOENT);
  }
  if (::stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && !parts.empty()) {
    return host + ": " + std::strerror(EISDIR);
  }
  int fd = ::open(host.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return host + ": " + std::strerror(errno);
  ::close(fd);
  // Access denied on a file the host lets us read: the write was refused,
  // by the file or by its folder.
  if (code == kAccessDenied && ::access(host.c_str(), W_OK) != 0) return host + ": " + std::strerror(errno);
  return host;
}

int noteIoError(int code) {
  if (code != 0 && pendingIoError == 0) pendingIoError = code;
  return code;
}

int takeIoResult() {
  int code = pendingIoError;
  pendingIoError = 0;
  return code;
}

DosFile::~DosFile() {
  if (fd_ >= 0) ::close(fd_);
}

DosFile::DosFile(DosFile&& other) noexcept : fd_(other.fd_), hostPath_(std::move(other.hostPath_)) {
  other.fd_ = -1;
}

DosFile& DosFile::operator=(DosFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    hostPath_ = std::move(other.hostPath_);
    other.fd_ = -1;
  }
  return *this;
}

int DosFile::open(std::string_view dosPath, Access access) {
  if (fd_ >= 0) close();
  std::string host;
  int fd;
  const int flags = (access == Access::kRead ? O_RDONLY : O_RDWR) | O_CLOEXEC | O_NONBLOCK;
  if (int e = openExisting(dosPath, flags, host, fd)) return failed(e);
  // Only a plain file is read: a folder, a FIFO or a device (which could
  // block or never end) is access denied.
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return failed(kAccessDenied);
  }
  fd_ = waitingAgain(fd);
  hostPath_ = std::move(host);
  return kDosOk;
}

int DosFile::openIn(const DosFolder& folder, std::string_view name) {
  if (fd_ >= 0) close();
  if (folder.fd_ < 0) return failed(kFileNotOpen);
  if (name.empty() || name.find('/') != std::string_view::npos || name == "." || name == "..") {
    return failed(kFileNotFound);
  }
  std::string host = joinHost(folder.hostPath_, std::string(name));
  int fd = ::openat(folder.fd_, host.c_str() + host.size() - name.size(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return failed(errnoOr(kAccessDenied));
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return failed(kAccessDenied);
  }
  fd_ = waitingAgain(fd);
  hostPath_ = std::move(host);
  return kDosOk;
}

DosFolder::~DosFolder() { close(); }

int DosFolder::open(std::string_view dosFolder) {
  close();
  std::string host;
  if (int e = resolvePath(dosFolder, host)) return failed(e == kFileNotFound ? kPathNotFound : e);
  int fd = ::open(host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return failed(errno == ENOTDIR || errno == ENOENT ? kPathNotFound : errnoOr(kAccessDenied));
  fd_ = fd;
  hostPath_ = std::move(host);
  return kDosOk;
}

void DosFolder::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  hostPath_.clear();
}

int DosFile::create(std::string_view dosPath) {
  if (fd_ >= 0) close();
  std::string host;
  if (int e = resolvePath(dosPath, host, true)) return failed(e);
  int fd = ::open(host.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0666);
  if (fd < 0) return failed(errnoOr(kAccessDenied));
  struct stat st;
  if (::fstat(fd, &st) != 0 || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) {
    ::close(fd);
    return failed(kAccessDenied);
  }
  forgetFolder(host);
  fd_ = waitingAgain(fd);
  hostPath_ = std::move(host);
  return kDosOk;
}

int DosFile::openAppend(std::string_view dosPath) {
  if (fd_ >= 0) close();
  std::string host;
  int fd;
  // A FIFO without a reader fails at once instead of blocking the open; a
  // device such as /dev/null may take the writes.
  if (int e = openExisting(dosPath, O_WRONLY | O_APPEND | O_CLOEXEC | O_NONBLOCK, host, fd)) return failed(e);
  return adoptAppending(fd, std::move(host));
}

int DosFile::openAppendCreating(std::string_view dosPath) {
  if (fd_ >= 0) close();
  std::string host;
  if (int e = resolvePath(dosPath, host, true)) return failed(e);
  int fd = ::open(host.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
  if (fd < 0) return failed(errnoOr(kAccessDenied));
  forgetFolder(host);
  return adoptAppending(fd, std::move(host));
}

int DosFile::adoptAppending(int fd, std::string host) {
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    return failed(kAccessDenied);
  }
  fd_ = waitingAgain(fd);
  hostPath_ = std::move(host);
  return kDosOk;
}

int DosFile::read(void* buf, size_t n, size_t* got) {
  *got = 0;
  if (fd_ < 0) return failed(kFileNotOpen);
  char* p = static_cast<char*>(buf);
  while (*got < n) {
    ssize_t r = ::read(fd_, p + *got, n - *got);
    if (r < 0) {
      if (errno == EINTR) continue;
      return failed(errnoOr(kDiskReadError));
    }
    if (r == 0) break;
    *got += size_t(r);
  }
  return kDosOk;
}

int DosFile::readExact(void* buf, size_t n) {
  size_t got = 0;
  if (int e = read(buf, n, &got)) return e;
  return got == n ? kDosOk : failed(kDiskReadError);
}

int DosFile::write(const void* buf, size_t n) {
  if (fd_ < 0) return failed(kFileNotOpen);
  const char* p = static_cast<const char*>(buf);
  size_t done = 0;
  while (done < n) {
    ssize_t w = ::write(fd_, p + done, n - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      // A file opened for reading only is access denied, as DOS answers.
      if (errno == EBADF || errnoOr(kDiskWriteError) == kAccessDenied) return failed(kAccessDenied);
      return failed(kDiskWriteError);
    }
    if (w == 0) return failed(kDiskWriteError);
    done += size_t(w);
  }
  return kDosOk;
}

int DosFile::appendWhole(const void* buf, size_t n) {
  if (fd_ < 0) return failed(kFileNotOpen);
  struct stat before;
  if (::fstat(fd_, &before) != 0) return failed(errnoOr(kDiskWriteError));
  const char* p = static_cast<const char*>(buf);
  size_t done = 0;
  int code = kDosOk;
  while (done < n) {
    ssize_t w = ::write(fd_, p + done, n - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      code = w < 0 && (errno == EBADF || errnoOr(kDiskWriteError) == kAccessDenied) ? kAccessDenied
                                                                                    : kDiskWriteError;
      break;
    }
    done += size_t(w);
  }
  if (code != kDosOk && done > 0 && S_ISREG(before.st_mode)) {
    struct stat after;
    if (::fstat(fd_, &after) == 0 && after.st_size == before.st_size + off_t(done)) {
      ::ftruncate(fd_, before.st_size);
    }
  }
  return code == kDosOk ? kDosOk : failed(code);
}

int DosFile::seek(uint64_t offset) {
  if (fd_ < 0) return failed(kFileNotOpen);
  if (::lseek(fd_, off_t(offset), SEEK_SET) < 0) return failed(errnoOr(kDiskReadError));
  return kDosOk;
}

int DosFile::size(uint64_t* out) {
  *out = 0;
  if (fd_ < 0) return failed(kFileNotOpen);
  struct stat st;
  if (::fstat(fd_, &st) != 0) return failed(errnoOr(kDiskReadError));
  *out = uint64_t(st.st_size);
  return kDosOk;
}

int DosFile::close() {
  if (fd_ < 0) return failed(kFileNotOpen);
  int r = ::close(fd_);
  fd_ = -1;
  if (r != 0 && errno != EINTR) return failed(errnoOr(kDiskWriteError));
  return kDosOk;
}

int makeFolder(std::string_view dosPath) {
  // Each folder on the way, from the first: found without regard to case,
  // or made with the name as given.
  for (size_t end = 0; end != std::string_view::npos;) {
    end = dosPath.find_first_of("\\/", end + 1);
    std::string_view prefix = dosPath.substr(0, end);
    if (prefix.empty() || prefix.back() == ':' || prefix.back() == '\\' || prefix.back() == '/') continue;
    std::string host;
    if (int e = resolvePath(prefix, host, true)) return failed(e);
    struct stat st;
    if (::stat(host.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) return failed(kAccessDenied);
      continue;
    }
    if (::mkdir(host.c_str(), 0777) != 0 && errno != EEXIST) return failed(errnoOr(kAccessDenied));
    forgetFolder(host);
  }
  return kDosOk;
}

int eraseFile(std::string_view dosPath) {
  std::string host;
  if (int e = resolvePath(dosPath, host)) return failed(e);
  if (::unlink(host.c_str()) != 0) return failed(errnoOr(kAccessDenied));
  forgetFolder(host);
  return kDosOk;
}

namespace {

// Writes bytes to a new temporary file in the folder of host and syncs it;
// tmp receives its name. Returns 0 or the DOS error (no file is left then).
int writeTemporaryBeside(const std::string& host, std::string_view bytes, std::string& tmp) {
  size_t slash = host.rfind('/');
  tmp = (slash == std::string::npos ? std::string() : host.substr(0, slash + 1)) + ".quil-XXXXXX";
  int fd = ::mkstemp(tmp.data());
  if (fd < 0) return errnoOr(kAccessDenied);
  mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
  size_t done = 0;
  int code = kDosOk;
  while (done < bytes.size()) {
    ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      code = kDiskWriteError;
      break;
    }
    done += size_t(w);
  }
  if (code == kDosOk && ::fsync(fd) != 0) code = kDiskWriteError;
  if (::close(fd) != 0 && code == kDosOk) code = kDiskWriteError;
  if (code != kDosOk) ::unlink(tmp.c_str());
  return code;
}

// Puts the file tmp in place as host unless a file of that name exists: a
// rename that never replaces, or, where the file system has none, a hard
// link. 80 when the name is taken.
int moveIntoFreeName(const std::string& tmp, const std::string& host) {
  if (::renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, host.c_str(), RENAME_NOREPLACE) == 0) return kDosOk;
  if (errno == EEXIST) return kFileExists;
  if (errno != EINVAL && errno != ENOSYS) return errnoOr(kAccessDenied);
  if (::link(tmp.c_str(), host.c_str()) != 0) return errno == EEXIST ? kFileExists : errnoOr(kAccessDenied);
  ::unlink(tmp.c_str());
  return kDosOk;
}

// Holds the termination signals for the life of the object, so that a
// file is put in place whole or not at all, and no temporary file is left.
class TerminationSignalsHeld {
 public:
  TerminationSignalsHeld() {
    sigset_t held;
    sigemptyset(&held);
    for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) sigaddset(&held, sig);
    pthread_sigmask(SIG_BLOCK, &held, &former_);
  }
  ~TerminationSignalsHeld() { pthread_sigmask(SIG_SETMASK, &former_, nullptr); }
  TerminationSignalsHeld(const TerminationSignalsHeld&) = delete;
  TerminationSignalsHeld& operator=(const TerminationSignalsHeld&) = delete;

 private:
  sigset_t former_;
};

}  // namespace

int replaceFileAtomically(std::string_view dosPath, std::string_view bytes) {
  TerminationSignalsHeld held;
  std::string host;
  if (int e = resolvePath(dosPath, host, true)) return failed(e);
  std::string tmp;
  int code = writeTemporaryBeside(host, bytes, tmp);
  if (code == kDosOk && ::rename(tmp.c_str(), host.c_str()) != 0) {
    code = errnoOr(kAccessDenied);
    ::unlink(tmp.c_str());
  }
  forgetFolder(host);
  return failed(code);
}

int moveFileOver(std::string_view fromDosPath, std::string_view toDosPath) {
  std::string from, to;
  if (int e = resolvePath(fromDosPath, from)) return failed(e);
  if (int e = resolvePath(toDosPath, to, true)) return failed(e);
  if (::rename(from.c_str(), to.c_str()) != 0) return failed(errnoOr(kAccessDenied));
  forgetFolder(to);
  return kDosOk;
}

int createNewFile(std::string_view dosPath, std::string_view bytes) {
  TerminationSignalsHeld held;
  std::string host;
  if (int e = resolvePath(dosPath, host, true)) return failed(e);
  std::string tmp;
  int code = writeTemporaryBeside(host, bytes, tmp);
  if (code == kDosOk) {
    code = moveIntoFreeName(tmp, host);
    if (code != kDosOk) ::unlink(tmp.c_str());
  }
  forgetFolder(host);
  return failed(code);
}

int findFiles(std::string_view dosPattern, uint8_t attrMask, std::vector<DirEntry>& out, FileOrder order) {
  out.clear();
  std::string root;
  std::string_view rest;
  if (int e = startOfPath(dosPattern, root, rest)) return e;  // names the whole pattern
  size_t cut = dosPattern.find_last_of("\\/");
  std::string_view folder, pattern;
  if (cut == std::string_view::npos) {
    size_t colon = (dosPattern.size() >= 2 && dosPattern[1] == ':') ? 2 : 0;
    folder = dosPattern.substr(0, colon);
    pattern = dosPattern.substr(colon);
  } else {
    folder = dosPattern.substr(0, cut + 1);
    pattern = dosPattern.substr(cut + 1);
  }
  pattern = withoutTrailingBlanks(pattern);
  if (pattern.empty()) return kNoMoreFiles;
  std::string hostDir;
  if (int e = resolvePath(folder, hostDir)) return e == kFileNotFound ? kPathNotFound : e;
  DIR* d = ::opendir(hostDir.c_str());
  if (d == nullptr) return errno == ENOTDIR || errno == ENOENT ? kPathNotFound : errnoOr(kAccessDenied);
  while (struct dirent* e = ::readdir(d)) {
    std::string_view n = e->d_name;
    if (n == "." || n == "..") continue;
    if (n[0] == '.' && !(attrMask & kAttrHidden)) continue;
    if (!dosMatch(pattern, n)) continue;
    bool isDir = e->d_type == DT_DIR;
    if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) {
      struct stat st;
      isDir = ::stat(joinHost(hostDir, std::string(n)).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    if (isDir && !(attrMask & kAttrDirectory)) continue;
    out.push_back(DirEntry{std::string(n), isDir ? kAttrDirectory : kAttrArchive});
  }
  ::closedir(d);
  if (out.empty()) return kNoMoreFiles;
  if (order == FileOrder::kDirectory) sortInDirectoryOrder(out);
  return kDosOk;
}

}  // namespace platform
