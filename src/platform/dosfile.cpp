#include "platform/dosfile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "platform/ascii.h"
#include "platform/filesystem.h"
#include "platform/process.h"

namespace platform {
namespace {

// The host's file system, never destroyed: an object destroyed at the
// program's end (a lock held in a static object to the end) still reaches
// it, whatever the order in which the static objects go.
union HostFileSystem {
  PosixFileSystem fs;
  constexpr HostFileSystem() : fs() {}
  ~HostFileSystem() {}
};
constinit HostFileSystem host;
FileSystem* installed = &host.fs;
FileSystem& fs() { return *installed; }

// A file-size limit must turn a write into a short write (error 101), not
// kill the program.
const bool kIgnoreFileSizeSignal = [] {
  std::signal(SIGXFSZ, SIG_IGN);
  return true;
}();

std::array<std::string, 26> driveRoots;
std::array<bool, 26> driveWarned{};
NoteWriter noteWriter = nullptr;

std::string upperName(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = upperAscii(c);
  return r;
}

// The listing of one host folder, kept while the folder's modification time
// stays the same, so that resolving many paths in one folder reads it once
// and a name that is not there costs no further listing.
//
// A folder's time is only as fine as the host's clock tick (or the file
// system's whole seconds), so a change made in the same tick as the listing
// may leave the time unchanged. A listing made so soon after the folder's
// last change is therefore "racy": its names are used, but a name missing
// from it sends the folder to be read again, and a search that needs every
// name reads it again.
struct FolderListing {
  struct timespec mtime {};
  struct timespec ctime {};  // changes too when the folder is renamed
  dev_t device = 0;
  ino_t inode = 0;
  bool racy = false;
  std::vector<std::string> names;                 // byte order (a kept listing)
  std::vector<unsigned char> types;               // d_type of each name
  std::unordered_map<std::string, size_t> upper;  // upper-cased name -> the first in name order
  std::unordered_set<std::string> variants;       // names whose upper-cased form an earlier name has
};
std::unordered_map<std::string, FolderListing> listings;
// Whether findFiles keeps the listings it reads (cacheSearchedFolders).
bool keepSearchedListings = false;

// How soon after a folder's last change a listing is racy: two clock ticks
// of 10 ms where the time has a fraction of a second; three seconds where it
// has none, as on file systems that keep whole seconds (FAT: two).
constexpr int64_t kRacyMarginNs = 20'000'000;
constexpr int64_t kRacyMarginWholeSecondsNs = 3'000'000'000;

int64_t nanoseconds(const struct timespec& t) { return int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

bool sameTime(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// The folder whose kept listing was used last, held open, so that checking
// its time and opening its files walk no path: the search and the reader
// take many files of one folder in a row. Any change of the folder's times
// (a rename of the folder itself changes one) lets it go and drops its
// listing, so that the folder is found by its path again; so does its
// removal (no links left).
struct HeldFolder {
  std::string hostDir;
  int fd = -1;
};
HeldFolder heldFolder;

void letFolderGo() {
  if (heldFolder.fd >= 0) fs().close(heldFolder.fd);
  heldFolder.fd = -1;
  heldFolder.hostDir.clear();
}

// The open folder hostDir (held from now on); -1 when it cannot be opened.
int holdFolder(const std::string& hostDir) {
  if (heldFolder.fd >= 0 && heldFolder.hostDir == hostDir) return heldFolder.fd;
  letFolderGo();
  if (fs().open(hostDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0, &heldFolder.fd) == 0) {
    heldFolder.hostDir = hostDir;
  } else {
    heldFolder.fd = -1;
  }
  return heldFolder.fd;
}

// The kept listing of hostDir when the folder's time still matches it (and,
// with complete, when it is not racy); nullptr otherwise. Lists nothing; the
// folder is held (holdFolder) while its listing holds.
const FolderListing* keptListing(const std::string& hostDir, bool complete) {
  auto it = listings.find(hostDir);
  if (it == listings.end() || (complete && it->second.racy)) return nullptr;
  struct stat st;
  const int fd = holdFolder(hostDir);
  const FolderListing& kept = it->second;
  if (fd < 0 || fs().status(fd, &st) != 0 || st.st_nlink == 0 || st.st_dev != kept.device ||
      st.st_ino != kept.inode || !sameTime(st.st_mtim, kept.mtime) || !sameTime(st.st_ctim, kept.ctime)) {
    letFolderGo();
    listings.erase(it);
    return nullptr;
  }
  return &it->second;
}

// Reads the names of hostDir into out, in byte order with sorted (a listing
// to keep, with the folder's times), else as the folder gives them (a
// listing used once, which needs no times: the listing itself fails on what
// is no folder); returns 0 or the errno of the failure.
int readListing(const std::string& hostDir, FolderListing& out, bool sorted) {
  struct timespec listedAt;
  struct stat st;
  if (sorted) {
    ::clock_gettime(CLOCK_REALTIME, &listedAt);
    if (int err = fs().pathStatus(hostDir.c_str(), &st)) return err;
    if (!S_ISDIR(st.st_mode)) return ENOTDIR;
  }
  std::vector<FolderEntry> entries;
  if (int err = fs().list(hostDir.c_str(), &entries)) return err;
  out = FolderListing();
  if (sorted) {
    out.mtime = st.st_mtim;
    out.ctime = st.st_ctim;
    out.device = st.st_dev;
    out.inode = st.st_ino;
    out.racy = nanoseconds(listedAt) - nanoseconds(st.st_mtim) <
               (st.st_mtim.tv_nsec != 0 ? kRacyMarginNs : kRacyMarginWholeSecondsNs);
    std::sort(entries.begin(), entries.end(), [](const FolderEntry& a, const FolderEntry& b) {
      return a.name != b.name ? a.name < b.name : a.type < b.type;
    });
  }
  out.names.reserve(entries.size());
  out.types.reserve(entries.size());
  for (FolderEntry& e : entries) {
    out.names.push_back(std::move(e.name));
    out.types.push_back(e.type);
  }
  return 0;
}

// Fills the lookups of a listing that is to be kept.
FolderListing& indexListing(FolderListing& listing) {
  listing.upper.reserve(listing.names.size());
  for (size_t i = 0; i < listing.names.size(); ++i) {
    if (!listing.upper.emplace(upperName(listing.names[i]), i).second)
      listing.variants.insert(listing.names[i]);
  }
  return listing;
}

// Looks name up in listing: exact match first, then without regard to case.
bool findInListing(const FolderListing& listing, const std::string& name, std::string& actual) {
  auto it = listing.upper.find(upperName(name));
  if (it == listing.upper.end()) return false;
  const std::string& first = listing.names[it->second];
  actual = first == name || listing.variants.count(name) == 0 ? first : name;
  return true;
}

// The listing of hostDir: the kept one while it holds (see keptListing),
// else read anew and kept. nullptr when the folder cannot be read, with the
// errno value in *err when err is not nullptr.
const FolderListing* listFolder(const std::string& hostDir, bool complete = false, int* err = nullptr) {
  if (const FolderListing* kept = keptListing(hostDir, complete)) return kept;
  FolderListing listing;
  if (int e = readListing(hostDir, listing, true)) {
    if (err != nullptr) *err = e;
    return nullptr;
  }
  return &(listings[hostDir] = std::move(indexListing(listing)));
}

void forgetFolder(const std::string& hostPath) { listings.erase(hostFolderOf(hostPath)); }

std::string joinHost(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  if (dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

// Whether errno value err of a look at a name means that it is not there
// (rather than that the look itself failed).
bool meansMissing(int err) { return err == ENOENT || err == ENOTDIR || err == ENAMETOOLONG || err == ELOOP; }

// Finds component in hostDir: exact match first, then without regard to
// case. With exactMissing the caller has found no file of the exact name.
// Not found with *lookError (when not nullptr) set: the folder could not be
// looked at (a failing disk), which says nothing of the name.
bool matchComponent(const std::string& hostDir, const std::string& component, std::string& actual,
                    bool exactMissing = false, int* lookError = nullptr) {
  if (component == "." || component == "..") {
    actual = component;
    return true;
  }
  const std::string folder = hostDir.empty() ? "." : hostDir;
  struct stat st;
  if (!exactMissing && fs().linkStatus(joinHost(folder, component).c_str(), &st) == 0) {
    actual = component;
    return true;
  }
  int err = 0;
  const FolderListing* listing = listFolder(folder, false, &err);
  if (listing != nullptr) {
    if (findInListing(*listing, component, actual)) return true;
    if (!listing->racy) return false;
    listing = listFolder(folder, true, &err);
    if (listing != nullptr) return findInListing(*listing, component, actual);
  }
  if (lookError != nullptr && !meansMissing(err)) *lookError = err;
  return false;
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
        const std::string note = std::string("No DRIVE_") + letter + " key in the configuration for the path " +
                                 std::string(dosPath);
        if (noteWriter != nullptr) {
          noteWriter(note);
        } else {
          std::fprintf(stderr, "%s\n", note.c_str());
        }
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

bool hasDrive(std::string_view dosPath) {
  return dosPath.size() >= 2 && dosPath[1] == ':' && dosPath[0] != '/';
}

// The folders of a path on a drive as DOS takes them: "." is the folder
// itself and ".." its parent, but the root's ".." is the root, so no path
// leaves the host folder of its drive.
void stayOnDrive(std::vector<std::string>& parts) {
  size_t kept = 0;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (parts[i] == ".") continue;
    if (parts[i] == "..") {
      if (kept > 0) --kept;
      continue;
    }
    if (kept != i) parts[kept] = std::move(parts[i]);
    ++kept;
  }
  parts.resize(kept);
}

// The host folder of each DOS folder already resolved, so that opening many
// files of one folder resolves the folder once. An entry is only a guess:
// when a file is not found through it, the path is resolved afresh.
struct ResolvedFolder {
  std::string host;
  // The last file opened there had the name in lower case (as Linux tossers
  // write message files: 1.msg), not as the DOS path gave it.
  bool lowerCaseNames = false;
};
std::unordered_map<std::string, ResolvedFolder> resolvedFolders;

// The DOS folder of a path: all before its last component, drive included.
std::string folderPartOf(std::string_view dosPath) {
  size_t cut = dosPath.find_last_of("\\/");
  if (cut != std::string_view::npos) return std::string(dosPath.substr(0, cut + 1));
  return std::string(dosPath.substr(0, dosPath.size() >= 2 && dosPath[1] == ':' ? 2 : 0));
}

// The DOS error for the errno value err, or fallback where it has none.
int errnoOr(int err, int fallback) {
  int code = dosErrorFromErrno(err);
  return code == 0 ? fallback : code;
}

// The DOS error of a failed open with flags: a symbolic link refused by
// O_NOFOLLOW is access denied; an open that the disk failed (EIO) is a read
// fault, never taken for a file that may not be read.
int openFailure(int err, int flags) {
  if (err == ELOOP && (flags & O_NOFOLLOW)) return kAccessDenied;
  return err == EIO ? kReadFault : errnoOr(err, kAccessDenied);
}

// Opens path (openPath) or name in the open folder folderFd (openInFolder):
// 0, or the errno value with fd -1.
int openPath(const std::string& path, int flags, mode_t mode, int& fd) {
  int err = fs().open(path.c_str(), flags, mode, &fd);
  if (err != 0) fd = -1;
  return err;
}

int openInFolder(int folderFd, const char* name, int flags, int& fd) {
  int err = fs().openAt(folderFd, name, flags, 0, &fd);
  if (err != 0) fd = -1;
  return err;
}

// The folders of the programs' own work files that makeOwnFolder checked in
// this run (the node folders), by host path, with the folder each was then.
// A file in one is opened relative to the folder, itself opened without
// following a link and checked to be that same folder, so that no folder or
// link put in its place since takes the file. Opening through them
// allocates nothing.
struct OwnFolder {
  std::string host;
  dev_t device;
  ino_t inode;
};
std::vector<OwnFolder> ownFolders;

// Opens host with flags, O_NOFOLLOW among them: 0 or the errno value of the
// failure, ELOOP for a link at the file or at an own folder, or an own
// folder that is another now.
int openNoLink(const char* host, int flags, mode_t mode, int& fd) {
  fd = -1;
  const size_t length = std::strlen(host);
  for (const OwnFolder& own : ownFolders) {
    const size_t n = own.host.size();
    if (length <= n + 1 || std::memcmp(host, own.host.data(), n) != 0 || host[n] != '/' ||
        std::strchr(host + n + 1, '/') != nullptr)
      continue;
    int folder;
    int err = fs().open(own.host.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0, &folder);
    if (err != 0) return err == ENOTDIR ? ELOOP : err;
    struct stat st;
    err = fs().status(folder, &st);
    if (err == 0 && (st.st_dev != own.device || st.st_ino != own.inode)) err = ELOOP;
    if (err == 0 && (err = fs().openAt(folder, host + n + 1, flags, mode, &fd)) != 0) fd = -1;
    fs().close(folder);
    return err;
  }
  const int err = fs().open(host, flags, mode, &fd);
  if (err != 0) fd = -1;
  return err;
}

// Opens name in the resolved folder as the board's tossers write names,
// without listing the folder: first in the letter case of the last file
// opened there (the name as given, or in lower case), then in the other.
// Returns the errno of the last open: ENOENT when neither name is there.
int openInTossersCase(ResolvedFolder& folder, const std::string& name, int flags, std::string& host,
                      int& fd) {
  std::string lower = name;
  for (char& c : lower) c = lowerAscii(c);
  const bool caseDiffers = lower != name;
  const bool lowerFirst = folder.lowerCaseNames && caseDiffers;
  int err = ENOENT;
  for (bool lowerCase : {lowerFirst, !lowerFirst}) {
    host = joinHost(folder.host, lowerCase ? lower : name);
    err = openPath(host, flags, 0, fd);
    if (err != ENOENT) {
      folder.lowerCaseNames = lowerCase;
      break;
    }
    if (!caseDiffers) break;  // the other case is the same name
  }
  return err;
}

// Opens an existing file of dosPath with flags: through the folder resolved
// before when there is one (the name as the board's tossers write it, else
// by the folder's listing, without regard to case), otherwise, or when the
// folder is gone, by resolving the whole path. A name that neither open nor
// the folder's kept listing finds is 2 at once.
int openExisting(std::string_view dosPath, int flags, std::string& host, int& fd) {
  fd = -1;
  const std::string dosFolder = folderPartOf(dosPath);
  auto cached = resolvedFolders.find(dosFolder);
  if (cached == resolvedFolders.end() && !dosFolder.empty()) {
    // The folder alone is resolved (listing its parents where their names'
    // case differs), so that the file itself is found without a listing.
    std::string dir;
    if (resolvePath(dosFolder, dir) == kDosOk) {
      cached = resolvedFolders.emplace(dosFolder, ResolvedFolder{std::move(dir)}).first;
    }
  }
  if (cached != resolvedFolders.end()) {
    std::vector<std::string> parts = splitComponents(dosPath.substr(cached->first.size()));
    if (parts.size() == 1 && parts[0] != "." && parts[0] != "..") {
      const std::string& dir = cached->second.host;
      int err = openInTossersCase(cached->second, parts[0], flags, host, fd);
      if (err != ENOENT) return err == 0 ? kDosOk : openFailure(err, flags);
      std::string actual = parts[0];
      const FolderListing* kept = keptListing(dir.empty() ? "." : dir, false);
      if (kept != nullptr && !findInListing(*kept, parts[0], actual) && !kept->racy) return kFileNotFound;
      if (kept != nullptr && actual != parts[0]) {
        host = joinHost(dir, actual);
        err = openInFolder(heldFolder.fd, actual.c_str(), flags, fd);
        if (err != ENOENT) return err == 0 ? kDosOk : openFailure(err, flags);
      }
      if (matchComponent(dir, parts[0], actual, actual == parts[0])) {
        host = joinHost(dir, actual);
        err = openPath(host, flags, 0, fd);
        if (err != ENOENT) return err == 0 ? kDosOk : openFailure(err, flags);
      } else if (keptListing(dir.empty() ? "." : dir, false) != nullptr) {
        return kFileNotFound;  // listed just now: not there
      }
    }
    resolvedFolders.erase(cached);
  }
  if (int e = resolvePath(dosPath, host)) return e;
  int err = openPath(host, flags, 0, fd);
  return err == 0 ? kDosOk : openFailure(err, flags);
}

// Files are opened with O_NONBLOCK so that a FIFO cannot hold up the open;
// a descriptor of anything but a plain file then waits again, so that it
// reads and writes as usual. On a plain file the flag does nothing (Linux
// ignores it for regular files), so it costs no further system call.
int waitingAgain(int fd, const struct stat& st) {
  if (!S_ISREG(st.st_mode)) fs().blockAgain(fd);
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
  std::string_view pb = pattern.substr(0, pd),
                   pe = pd == std::string_view::npos ? "" : pattern.substr(pd + 1);
  std::string_view nb = name.substr(0, nd), ne = nd == std::string_view::npos ? "" : name.substr(nd + 1);
  return wildMatch(pb, nb) && wildMatch(pe, ne);
}

}  // namespace

int dosErrorFromErrno(int err) {
  switch (err) {
    case 0:
      return kDosOk;
    case ENOENT:
      return kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return kPathNotFound;
    case EMFILE:
    case ENFILE:
      return kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    case ETXTBSY:
    case EEXIST:
      return kAccessDenied;
    case EBADF:
      return kFileNotOpen;
    case ENOSPC:
    case EFBIG:
    case EDQUOT:
      return kDiskWriteError;
    default:
      return 0;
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

void setNoteWriter(NoteWriter writer) { noteWriter = writer; }

FileSystem& fileSystem() { return fs(); }

void useFileSystem(FileSystem* fileSystem) {
  letFolderGo();
  listings.clear();
  ownFolders.clear();
  resolvedFolders.clear();
  installed = fileSystem != nullptr ? fileSystem : &host.fs;
}

void cacheSearchedFolders(bool on) {
  keepSearchedListings = on;
  if (!on) listings.clear();
}

int resolvePath(std::string_view dosPath, std::string& hostPath, bool forCreate) {
  std::string dir;
  std::string_view rest;
  if (int e = startOfPath(dosPath, dir, rest)) return e;
  std::vector<std::string> parts = splitComponents(rest);
  if (hasDrive(dosPath)) stayOnDrive(parts);
  if (parts.empty()) {
    hostPath = dir.empty() ? "." : dir;
    return kDosOk;
  }
  // A folder that cannot be looked at is its error, never a missing name.
  int lookError = 0;
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    std::string actual;
    if (!matchComponent(dir, parts[i], actual, false, &lookError))
      return lookError != 0 ? errnoOr(lookError, kReadFault) : kPathNotFound;
    dir = joinHost(dir, actual);
  }
  std::string folder = folderPartOf(dosPath);
  if (!withoutTrailingBlanks(dosPath.substr(folder.size())).empty()) resolvedFolders[folder].host = dir;
  std::string actual;
  if (matchComponent(dir, parts.back(), actual, false, &lookError)) {
    hostPath = joinHost(dir, actual);
    return kDosOk;
  }
  if (lookError != 0) return errnoOr(lookError, kReadFault);
  struct stat st;
  if (!dir.empty()) {
    if (int err = fs().pathStatus(dir.c_str(), &st); err != 0 && !meansMissing(err))
      return errnoOr(err, kReadFault);
    else if (err != 0 || !S_ISDIR(st.st_mode))
      return kPathNotFound;
  }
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
    const bool notFolder = !dir.empty() && fs().pathStatus(dir.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
    return host + ": " + std::strerror(notFolder ? ENOTDIR : ENOENT);
  }
  if (fs().pathStatus(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && !parts.empty()) {
    return host + ": " + std::strerror(EISDIR);
  }
  // Why the host refuses to open it, through the file system in use: for
  // reading, and after access denied for writing too (the write was refused).
  auto refusal = [&](int mode) {
    int fd = -1;
    const int err = fs().open(host.c_str(), mode | O_NONBLOCK | O_CLOEXEC, 0, &fd);
    if (err == 0) (void)fs().close(fd);  // opened only to ask
    return err;
  };
  int err = refusal(O_RDONLY);
  if (err == 0 && code == kAccessDenied) err = refusal(O_WRONLY);
  if (err != 0) return host + ": " + std::strerror(err);
  return host;
}

DosFile::~DosFile() {
  if (fd_ >= 0) fs().close(fd_);
}

DosFile::DosFile(DosFile&& other) noexcept
    : fd_(other.fd_), sizeWhenOpened_(other.sizeWhenOpened_), hostPath_(std::move(other.hostPath_)) {
  other.fd_ = -1;
}

DosFile& DosFile::operator=(DosFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) fs().close(fd_);
    fd_ = other.fd_;
    sizeWhenOpened_ = other.sizeWhenOpened_;
    hostPath_ = std::move(other.hostPath_);
    other.fd_ = -1;
  }
  return *this;
}

int DosFile::takePlainFile(int fd, std::string host) {
  // Only a plain file is read: a folder, a FIFO or a device (which could
  // block or never end) is access denied.
  struct stat st;
  if (int err = fs().status(fd, &st); err != 0 || !S_ISREG(st.st_mode)) {
    fs().close(fd);
    return err != 0 ? errnoOr(err, kReadFault) : kAccessDenied;
  }
  fd_ = fd;  // a plain file: O_NONBLOCK does nothing to it
  sizeWhenOpened_ = uint64_t(st.st_size);
  hostPath_ = std::move(host);
  return kDosOk;
}

int DosFile::open(std::string_view dosPath, Access access) {
  if (fd_ >= 0) (void)close();
  std::string host;
  int fd;
  // A file opened for writing, or one of the program's own, is never
  // reached through a symbolic link.
  const int flags = (access == Access::kRead      ? O_RDONLY
                     : access == Access::kReadOwn ? O_RDONLY | O_NOFOLLOW
                                                  : O_RDWR | O_NOFOLLOW) |
                    O_CLOEXEC | O_NONBLOCK;
  if (int e = openExisting(dosPath, flags, host, fd)) return e;
  return takePlainFile(fd, std::move(host));
}

int DosFile::openIn(const DosFolder& folder, std::string_view name, bool listedPlain) {
  if (fd_ >= 0) (void)close();
  if (folder.fd_ < 0) return kFileNotOpen;
  if (name.empty() || name.find('/') != std::string_view::npos || name == "." || name == "..") {
    return kFileNotFound;
  }
  std::string host = joinHost(folder.hostPath_, std::string(name));
  int fd;
  const char* nameInHost = host.c_str() + host.size() - name.size();
  if (int err = openInFolder(folder.fd_, nameInHost, O_RDONLY | O_CLOEXEC | O_NONBLOCK, fd)) {
    return openFailure(err, 0);
  }
  if (listedPlain) {
    fd_ = fd;
    hostPath_ = std::move(host);
    return kDosOk;
  }
  return takePlainFile(fd, std::move(host));
}

DosFolder::~DosFolder() { close(); }

int DosFolder::open(std::string_view dosFolder) {
  close();
  std::string host;
  if (int e = resolvePath(dosFolder, host)) return e == kFileNotFound ? kPathNotFound : e;
  int fd;
  if (int err = openPath(host, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0, fd)) {
    return err == ENOTDIR || err == ENOENT ? kPathNotFound : errnoOr(err, kAccessDenied);
  }
  fd_ = fd;
  hostPath_ = std::move(host);
  return kDosOk;
}

void DosFolder::close() {
  if (fd_ >= 0) fs().close(fd_);
  fd_ = -1;
  hostPath_.clear();
}

int DosFile::create(std::string_view dosPath) {
  if (fd_ >= 0) (void)close();
  std::string host;
  if (int e = resolvePath(dosPath, host, true)) return e;
  // Never through a symbolic link: whoever may write in the folder could
  // otherwise make the program overwrite a file of their choice.
  const int flags = O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW;
  int fd;
  if (int err = openNoLink(host.c_str(), flags, 0666, fd)) return openFailure(err, flags);
  struct stat st;
  if (fs().status(fd, &st) != 0 || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) {
    fs().close(fd);
    return kAccessDenied;
  }
  forgetFolder(host);
  fd_ = waitingAgain(fd, st);
  hostPath_ = std::move(host);
  return kDosOk;
}

int DosFile::openAppend(std::string_view dosPath) {
  if (fd_ >= 0) (void)close();
  std::string host;
  int fd;
  // A FIFO without a reader fails at once instead of blocking the open; a
  // device such as /dev/null may take the writes.
  if (int e = openExisting(dosPath, O_WRONLY | O_APPEND | O_CLOEXEC | O_NONBLOCK, host, fd)) return e;
  return adoptAppending(fd, std::move(host));
}

int DosFile::openAppendCreating(std::string_view dosPath) {
  if (fd_ >= 0) (void)close();
  std::string host;
  if (int e = resolvePath(dosPath, host, true)) return e;
  int fd;
  if (int err = openPath(host, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666, fd)) {
    return errnoOr(err, kAccessDenied);
  }
  forgetFolder(host);
  return adoptAppending(fd, std::move(host));
}

int DosFile::adoptAppending(int fd, std::string host) {
  struct stat st;
  if (fs().status(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    fs().close(fd);
    return kAccessDenied;
  }
  fd_ = waitingAgain(fd, st);
  hostPath_ = std::move(host);
  return kDosOk;
}

int DosFile::read(void* buf, size_t n, size_t* got) {
  *got = 0;
  if (fd_ < 0) return kFileNotOpen;
  char* p = static_cast<char*>(buf);
  while (*got < n) {
    size_t r;
    if (int err = fs().read(fd_, p + *got, n - *got, &r)) {
      if (err == EINTR) continue;
      return errnoOr(err, kReadFault);
    }
    if (r == 0) break;
    *got += r;
  }
  return kDosOk;
}

int DosFile::readExact(void* buf, size_t n) {
  size_t got = 0;
  if (int e = read(buf, n, &got)) return e;
  return got == n ? kDosOk : kDiskReadError;
}

int DosFile::write(const void* buf, size_t n) { return writeFrom(nullptr, buf, n); }

int DosFile::writeAt(uint64_t offset, const void* buf, size_t n) { return writeFrom(&offset, buf, n); }

int DosFile::writeFrom(const uint64_t* offset, const void* buf, size_t n) {
  if (fd_ < 0) return kFileNotOpen;
  const char* p = static_cast<const char*>(buf);
  size_t done = 0;
  while (done < n) {
    size_t w;
    const int err = offset != nullptr ? fs().writeAt(fd_, p + done, n - done, *offset + done, &w)
                                      : fs().write(fd_, p + done, n - done, &w);
    if (err != 0) {
      if (err == EINTR) continue;
      // A file opened for reading only is access denied, as DOS answers.
      if (err == EBADF || errnoOr(err, kDiskWriteError) == kAccessDenied) return kAccessDenied;
      return kDiskWriteError;
    }
    if (w == 0) return kDiskWriteError;
    done += w;
  }
  return kDosOk;
}

int DosFile::appendWhole(const void* buf, size_t n, size_t* partLeft) {
  if (partLeft != nullptr) *partLeft = 0;
  if (fd_ < 0) return kFileNotOpen;
  struct stat before;
  if (int err = fs().status(fd_, &before)) return errnoOr(err, kDiskWriteError);
  const char* p = static_cast<const char*>(buf);
  size_t done = 0;
  int code = kDosOk;
  while (done < n) {
    size_t w;
    const int err = fs().write(fd_, p + done, n - done, &w);
    if (err == EINTR) continue;
    if (err != 0 || w == 0) {
      code = err != 0 && (err == EBADF || errnoOr(err, kDiskWriteError) == kAccessDenied) ? kAccessDenied
                                                                                          : kDiskWriteError;
      break;
    }
    done += w;
  }
  if (code != kDosOk && done > 0 && S_ISREG(before.st_mode)) {
    struct stat after;
    const bool cut = fs().status(fd_, &after) == 0 && after.st_size == before.st_size + off_t(done) &&
                     fs().truncate(fd_, uint64_t(before.st_size)) == 0;
    if (!cut && partLeft != nullptr) *partLeft = done;
  }
  return code;
}

int DosFile::seek(uint64_t offset) {
  if (fd_ < 0) return kFileNotOpen;
  if (int err = fs().seek(fd_, offset)) return errnoOr(err, kDiskReadError);
  return kDosOk;
}

int DosFile::size(uint64_t* out) {
  *out = 0;
  if (fd_ < 0) return kFileNotOpen;
  struct stat st;
  if (int err = fs().status(fd_, &st)) return errnoOr(err, kDiskReadError);
  *out = uint64_t(st.st_size);
  return kDosOk;
}

int DosFile::identity(FileIdentity* out) {
  *out = FileIdentity();
  if (fd_ < 0) return kFileNotOpen;
  struct stat st;
  if (int err = fs().status(fd_, &st)) return errnoOr(err, kDiskReadError);
  *out = FileIdentity{uint64_t(st.st_dev), uint64_t(st.st_ino)};
  return kDosOk;
}

int DosFile::sync() {
  if (fd_ < 0) return kFileNotOpen;
  const int err = fs().sync(fd_);
  if (err != 0 && err != EINVAL) return err == EBADF ? kFileNotOpen : kDiskWriteError;  // EINVAL: a device
  return kDosOk;
}

int DosFile::close() {
  if (fd_ < 0) return kFileNotOpen;
  const int err = fs().close(fd_);
  fd_ = -1;
  sizeWhenOpened_ = 0;
  if (err != 0 && err != EINTR) return errnoOr(err, kDiskWriteError);
  return kDosOk;
}

namespace {

int makeFolders(std::string_view dosPath, mode_t mode) {
  // Each folder on the way, from the first: found without regard to case,
  // or made with the name as given.
  for (size_t end = 0; end != std::string_view::npos;) {
    end = dosPath.find_first_of("\\/", end + 1);
    std::string_view prefix = dosPath.substr(0, end);
    if (prefix.empty() || prefix.back() == ':' || prefix.back() == '\\' || prefix.back() == '/') continue;
    std::string host;
    if (int e = resolvePath(prefix, host, true)) return e;
    struct stat st;
    if (fs().pathStatus(host.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) return kAccessDenied;
      continue;
    }
    const int err = fs().makeFolder(host.c_str(), mode);
    if (err != 0 && err != EEXIST) return errnoOr(err, kAccessDenied);
    forgetFolder(host);
  }
  return kDosOk;
}

}  // namespace

int makeFolder(std::string_view dosPath) { return makeFolders(dosPath, 0777); }

int makeOwnFolder(std::string_view dosPath) {
  if (int e = makeFolders(dosPath, 0755)) return e;
  std::string host;
  if (int e = resolvePath(dosPath, host)) return e;
  struct stat st;
  if (int err = fs().linkStatus(host.c_str(), &st)) return errnoOr(err, kAccessDenied);
  if (!S_ISDIR(st.st_mode)) return kAccessDenied;
  while (!host.empty() && host.back() == '/') host.pop_back();
  std::erase_if(ownFolders, [&](const OwnFolder& own) { return own.host == host; });
  ownFolders.push_back(OwnFolder{host, st.st_dev, st.st_ino});
  return kDosOk;
}

int openOwnFile(const char* path, int flags, mode_t mode, int* fd) {
  const int err = openNoLink(path, flags | O_NOFOLLOW, mode, *fd);
  return err == ELOOP ? EACCES : err;
}

int eraseFile(std::string_view dosPath) {
  std::string host;
  if (int e = resolvePath(dosPath, host)) return e;
  if (int err = fs().unlink(host.c_str())) return errnoOr(err, kAccessDenied);
  forgetFolder(host);
  return kDosOk;
}

std::string hostFolderOf(const std::string& hostPath) {
  size_t slash = hostPath.rfind('/');
  return slash == std::string::npos ? std::string(".")
         : slash == 0               ? std::string("/")
                                    : hostPath.substr(0, slash);
}

int syncFolder(const std::string& hostFolder) {
  int fd;
  if (openPath(hostFolder.empty() ? "." : hostFolder, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0, fd) != 0) {
    return kPathNotFound;
  }
  int code = fs().sync(fd) == 0 ? kDosOk : kDiskWriteError;
  fs().close(fd);
  return code;
}

namespace {

// Writes bytes to a new temporary file in the folder of host and syncs it;
// tmp receives its name. Returns 0 or the DOS error (no file is left then).
int writeTemporaryBeside(const std::string& host, std::string_view bytes, std::string& tmp,
                         FileReaders readers = FileReaders::kAll) {
  size_t slash = host.rfind('/');
  tmp = (slash == std::string::npos ? std::string() : host.substr(0, slash + 1)) + ".quil-XXXXXX";
  int fd;
  if (int err = fs().createTemporary(tmp, &fd)) return errnoOr(err, kAccessDenied);  // mode 0600
  if (readers == FileReaders::kAll) {
    mode_t mask = ::umask(0);
    ::umask(mask);
    fs().setMode(fd, 0666 & ~mask);
  }
  size_t done = 0;
  int code = kDosOk;
  while (done < bytes.size()) {
    size_t w;
    const int err = fs().write(fd, bytes.data() + done, bytes.size() - done, &w);
    if (err == EINTR) continue;
    if (err != 0 || w == 0) {
      code = kDiskWriteError;
      break;
    }
    done += w;
  }
  if (code == kDosOk && fs().sync(fd) != 0) code = kDiskWriteError;
  if (fs().close(fd) != 0 && code == kDosOk) code = kDiskWriteError;
  if (code != kDosOk) fs().unlink(tmp.c_str());
  return code;
}

// Puts the file tmp in place as host unless a file of that name exists: a
// rename that never replaces, or, where the file system has none, a hard
// link. 80 when the name is taken.
int moveIntoFreeName(const std::string& tmp, const std::string& host) {
  int err = fs().renameNoReplace(tmp.c_str(), host.c_str());
  if (err == 0) return kDosOk;
  if (err == EEXIST) return kFileExists;
  if (err != EINVAL && err != ENOSYS) return errnoOr(err, kAccessDenied);
  if ((err = fs().link(tmp.c_str(), host.c_str())) != 0)
    return err == EEXIST ? kFileExists : errnoOr(err, kAccessDenied);
  fs().unlink(tmp.c_str());
  return kDosOk;
}

}  // namespace

int replaceFileAtomically(std::string_view dosPath, std::string_view bytes, FileReaders readers) {
  // Whole or not at all, and no temporary file left behind.
  TerminationSignalsHeld held;
  std::string host;
  if (int e = resolvePath(dosPath, host, true)) return e;
  std::string tmp;
  int code = writeTemporaryBeside(host, bytes, tmp, readers);
  if (code == kDosOk) {
    if (int err = fs().rename(tmp.c_str(), host.c_str())) {
      code = errnoOr(err, kAccessDenied);
      fs().unlink(tmp.c_str());
    }
  }
  forgetFolder(host);
  return code;
}

int readFirstRecord(std::string_view dosPath, void* bytes, size_t size) {
  DosFile file;
  if (int code = file.open(dosPath, DosFile::Access::kRead)) return code;
  const int read = file.readExact(bytes, size);
  return firstFailure(read, file.close());
}

int moveFileOver(std::string_view fromDosPath, std::string_view toDosPath) {
  std::string from, to;
  if (int e = resolvePath(fromDosPath, from)) return e;
  if (int e = resolvePath(toDosPath, to, true)) return e;
  if (int err = fs().rename(from.c_str(), to.c_str())) return errnoOr(err, kAccessDenied);
  forgetFolder(to);
  return kDosOk;
}

int createNewFile(std::string_view dosPath, std::string_view bytes) {
  // Whole or not at all, and no temporary file left behind.
  TerminationSignalsHeld held;
  std::string host;
  if (int e = resolvePath(dosPath, host, true)) return e;
  std::string tmp;
  int code = writeTemporaryBeside(host, bytes, tmp);
  if (code == kDosOk) {
    code = moveIntoFreeName(tmp, host);
    if (code != kDosOk) fs().unlink(tmp.c_str());
  }
  // A folder that cannot be synced (a failing disk) takes the file out
  // again: no caller reports a file written that may not last.
  if (code == kDosOk && (code = syncFolder(hostFolderOf(host))) != kDosOk) fs().unlink(host.c_str());
  forgetFolder(host);
  return code;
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
  FolderListing fresh;
  const FolderListing* listing = keptListing(hostDir, true);
  if (listing == nullptr) {
    if (int err = readListing(hostDir, fresh, keepSearchedListings)) {
      return err == ENOTDIR || err == ENOENT ? kPathNotFound : errnoOr(err, kAccessDenied);
    }
    listing = keepSearchedListings ? &(listings[hostDir] = std::move(indexListing(fresh))) : &fresh;
  }
  for (size_t i = 0; i < listing->names.size(); ++i) {
    const std::string& n = listing->names[i];
    if (n[0] == '.' && !(attrMask & kAttrHidden)) continue;
    if (!dosMatch(pattern, n)) continue;
    const unsigned char type = listing->types[i];
    bool isDir = type == DT_DIR;
    if (type == DT_UNKNOWN || type == DT_LNK) {
      struct stat st;
      isDir = fs().pathStatus(joinHost(hostDir, n).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    if (isDir && !(attrMask & kAttrDirectory)) continue;
    // A listing read for this search alone gives its names up.
    out.push_back(DirEntry{listing == &fresh ? std::move(fresh.names[i]) : n,
                           isDir ? kAttrDirectory : kAttrArchive, type == DT_REG});
  }
  if (out.empty()) return kNoMoreFiles;
  if (order == FileOrder::kDirectory) sortInDirectoryOrder(out);
  return kDosOk;
}

}  // namespace platform
