/*
 * Finds host files for DOS paths, whose letter case may differ from the host's, and opens,
 * creates, erases and syncs them through a replaceable FileSystem. A path is split into its start
 * and its components, and each component is then matched against the folder reached so far.
 * Opening an existing file tries remembered folders and direct opens first and falls back to that
 * full walk. Listings, resolved folders and the identities of own folders are kept between calls,
 * so a change of file system or drive roots must drop whatever depended on the old one.
 */
#include "platform/dosdisk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/ascii.h"
#include "platform/dospath.h"
#include "platform/filesystem.h"

namespace platform {

namespace {

// Whether errno value err of a look at a name means that it is not there
// (rather than that the look itself failed).
bool meansMissing(int err) { return err == ENOENT || err == ENOTDIR || err == ENAMETOOLONG || err == ELOOP; }

}  // namespace

// Several host errors share one DOS number, so the errno value has to travel beside it where the
// exact cause matters. An errno with no number here gives 0, and callers that need an error supply
// their own fallback code.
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

// With O_NOFOLLOW, ELOOP can mean that the last name is a symbolic link. That is a refusal, so it
// becomes access denied instead of the path not found that the general table gives.
FileResult openFailure(int err, int flags) {
  if (err == ELOOP && (flags & O_NOFOLLOW)) return FileResult(kAccessDenied, err);
  return err == EIO ? FileResult(kReadFault, err) : FileResult::fromErrno(err, kAccessDenied);
}

DosDisk::DosDisk(FileSystem& fs) : fs_(&fs), listings_(fs) {}

void DosDisk::useFileSystem(FileSystem& fs) {
  // Listings, resolved paths and device and inode pairs all describe the old file system and would
  // give wrong answers on the new one.
  listings_.reset(fs);
  ownFolders_.clear();
  resolvedFolders_.clear();
  fs_ = &fs;
}

void DosDisk::setDriveRoot(char letter, std::string hostFolder) {
  letter = upperAscii(letter);
  if (letter < 'A' || letter > 'Z') return;
  driveRoots_[letter - 'A'] = std::move(hostFolder);
  // Remembered folders were resolved through the former root of the drive.
  resolvedFolders_.clear();
}

void DosDisk::clearDriveRoots() {
  for (auto& r : driveRoots_) r.clear();
  resolvedFolders_.clear();
}

void DosDisk::setNoteWriter(NoteWriter writer) { noteWriter_ = std::move(writer); }

void DosDisk::cacheSearchedFolders(bool on) {
  keepSearchedListings_ = on;
  if (!on) listings_.clear();
}

// Splits off where the walk starts. With D mapped to /srv/d, "D:\X" gives root "/srv/d" and rest
// "\X"; "/srv/x" gives root "/" and rest "srv/x"; a path with neither start has an empty root.
FileResult DosDisk::startOfPath(std::string_view dosPath, std::string& root, std::string_view& rest) {
  if (!dosPath.empty() && dosPath[0] == '/') {
    root.assign(1, '/');  // not = "/": g++ 12 warns wrongly (-Wrestrict) under the sanitizers
    rest = dosPath.substr(1);
    return {};
  }
  if (dosPath.size() >= 2 && dosPath[1] == ':') {
    char letter = upperAscii(dosPath[0]);
    if (letter < 'A' || letter > 'Z') return kInvalidDrive;
    const std::string& mapped = driveRoots_[letter - 'A'];
    if (mapped.empty()) {
      // One note for each drive letter, however many paths use it; the call fails each time all
      // the same.
      if (!driveWarned_[letter - 'A']) {
        driveWarned_[letter - 'A'] = true;
        const std::string note = std::string("No DRIVE_") + letter +
                                 " key in the configuration for the path " + std::string(dosPath);
        if (noteWriter_) {
          noteWriter_(note);
        } else {
          std::fprintf(stderr, "%s\n", note.c_str());
        }
      }
      return kInvalidDrive;
    }
    root = mapped;
    rest = dosPath.substr(2);
    return {};
  }
  root.clear();  // relative to the current folder
  rest = dosPath;
  return {};
}

// Looks for the exact spelling first, which needs no listing, and only then searches the folder's
// listing. A caller that has just seen the exact name fail passes exactMissing to save that look.
// lookError is set only when the folder could not be examined, so false with lookError unchanged
// means that the name is not there.
bool DosDisk::matchComponent(const std::string& hostDir, const std::string& component, std::string& actual,
                             bool exactMissing, int* lookError) {
  if (component == "." || component == "..") {
    actual = component;
    return true;
  }
  const std::string folder = hostDir.empty() ? "." : hostDir;
  struct stat st;
  if (!exactMissing && fs_->linkStatus(joinHost(folder, component).c_str(), &st) == 0) {
    actual = component;
    return true;
  }
  int err = 0;
  const FolderListing* listing = listings_.list(folder, false, &err);
  if (listing != nullptr) {
    if (listing->find(component, actual)) return true;
    // A miss in a listing marked racy is not believed: the folder is asked for again, and the
    // second answer stands.
    if (!listing->racy) return false;
    listing = listings_.list(folder, true, &err);
    if (listing != nullptr) return listing->find(component, actual);
  }
  if (lookError != nullptr && !meansMissing(err)) *lookError = err;
  return false;
}

// Gives a new file the letter case of its neighbours: the first listed name with the same
// extension decides. Beside "area1.dat", "NEW.DAT" becomes "new.dat"; beside "Area1.dat", which
// mixes cases, it stays as given.
std::string DosDisk::nameForNewFile(const std::string& hostDir, const std::string& given) {
  const FolderListing* listing = listings_.list(hostDir.empty() ? "." : hostDir);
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

// Every component but the last must exist. A missing last one is an error unless forCreate is set,
// in which case hostPath gets the name under which the file should be made. hostPath is written
// only on success.
FileResult DosDisk::resolvePath(std::string_view dosPath, std::string& hostPath, bool forCreate) {
  std::string dir;
  std::string_view rest;
  if (FileResult r = startOfPath(dosPath, dir, rest); !r.ok()) return r;
  std::vector<std::string> parts = splitComponents(rest);
  if (hasDrive(dosPath)) stayOnDrive(parts);
  if (parts.empty()) {
    hostPath = dir.empty() ? "." : dir;
    return {};
  }
  // A folder that cannot be looked at is its error, never a missing name.
  int lookError = 0;
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    std::string actual;
    if (!matchComponent(dir, parts[i], actual, false, &lookError))
      return lookError != 0 ? FileResult::fromErrno(lookError, kReadFault) : kPathNotFound;
    dir = joinHost(dir, actual);
  }
  std::string folder = folderPartOf(dosPath);
  // Remembers the folder under the spelling used in the path, for openExisting. When nothing
  // follows the folder part, the last component is the folder itself and dir is only its parent,
  // so that pair must not be stored.
  if (!withoutTrailingBlanks(dosPath.substr(folder.size())).empty()) resolvedFolders_[folder].host = dir;
  std::string actual;
  if (matchComponent(dir, parts.back(), actual, false, &lookError)) {
    hostPath = joinHost(dir, actual);
    return {};
  }
  // This comes before the missing-name case: otherwise a folder that could not be read would look
  // as if it lacked the file, and a create could go ahead beside an existing one.
  if (lookError != 0) return FileResult::fromErrno(lookError, kReadFault);
  struct stat st;
  if (!dir.empty()) {
    // A matched parent may turn out to be a plain file, and a drive root may not exist at all;
    // both are path not found, even for a create.
    if (int err = fs_->pathStatus(dir.c_str(), &st); err != 0 && !meansMissing(err))
      return FileResult::fromErrno(err, kReadFault);
    else if (err != 0 || !S_ISDIR(st.st_mode))
      return kPathNotFound;
  }
  if (!forCreate) return kFileNotFound;
  hostPath = joinHost(dir, nameForNewFile(dir, parts.back()));
  return {};
}

// Builds a message of the form "host path: reason". It walks as far as the names match and appends
// the remaining components as given, so the text shows the host path even when part of it is
// missing.
std::string DosDisk::hostPathNote(std::string_view dosPath, int code) {
  std::string dir;
  std::string_view rest;
  if (!startOfPath(dosPath, dir, rest).ok()) return {};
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
    const bool notFolder = !dir.empty() && fs_->pathStatus(dir.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
    return host + ": " + std::strerror(notFolder ? ENOTDIR : ENOENT);
  }
  // A path that is only a drive or root has no components and is not reported as a folder in the
  // wrong place.
  if (fs_->pathStatus(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && !parts.empty()) {
    return host + ": " + std::strerror(EISDIR);
  }
  // Why the host refuses to open it, through the file system in use: for
  // reading, and after access denied for writing too (the write was refused).
  auto refusal = [&](int mode) {
    int fd = -1;
    // O_NONBLOCK keeps this trial open from waiting for a partner when the name is a FIFO.
    const int err = fs_->open(host.c_str(), mode | O_NONBLOCK | O_CLOEXEC, 0, &fd);
    if (err == 0) (void)fs_->close(fd);  // opened only to ask
    return err;
  };
  int err = refusal(O_RDONLY);
  if (err == 0 && code == kAccessDenied) err = refusal(O_WRONLY);
  if (err != 0) return host + ": " + std::strerror(err);
  return host;
}

// For a file directly inside a folder registered by makeOwnFolder, the folder is opened and
// checked first, and the file is then opened relative to it. With "/srv/own" registered,
// "/srv/own/a.dat" goes this way, but "/srv/own2/a.dat" and "/srv/own/sub/a.dat" are opened by
// their plain path.
int DosDisk::openNoLink(const char* host, int flags, mode_t mode, int& fd) {
  fd = -1;
  const size_t length = std::strlen(host);
  for (const OwnFolder& own : ownFolders_) {
    const size_t n = own.host.size();
    if (length <= n + 1 || std::memcmp(host, own.host.data(), n) != 0 || host[n] != '/' ||
        std::strchr(host + n + 1, '/') != nullptr)
      continue;
    int folder;
    int err = fs_->open(own.host.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0, &folder);
    // On Linux, O_DIRECTORY with O_NOFOLLOW reports a symbolic link as ENOTDIR; it is turned into
    // ELOOP so that openOwnFile sees a link.
    if (err != 0) return err == ENOTDIR ? ELOOP : err;
    struct stat st;
    err = fs_->status(folder, &st);
    // Another folder now stands under the registered name, which is treated like a link.
    if (err == 0 && (st.st_dev != own.device || st.st_ino != own.inode)) err = ELOOP;
    // Opening through the descriptor just checked keeps the check valid even if the folder's name
    // is given to something else in between.
    if (err == 0 && (err = fs_->openAt(folder, host + n + 1, flags, mode, &fd)) != 0) fd = -1;
    (void)fs_->close(folder);  // opened only to reach the file
    return err;
  }
  const int err = fs_->open(host, flags, mode, &fd);
  if (err != 0) fd = -1;
  return err;
}

FileResult DosDisk::openOwnFile(const char* path, int flags, mode_t mode, int* fd) {
  const int err = openNoLink(path, flags | O_NOFOLLOW, mode, *fd);
  if (err == ELOOP) return FileResult(kAccessDenied, EACCES);
  return FileResult::fromErrno(err, kAccessDenied);
}

// Tries the name as given and in lower case without listing the folder. The case that last got an
// answer is remembered and tried first: once "AREA.DAT" was found as "area.dat", "MSG.DAT" is
// looked for as "msg.dat" first.
int DosDisk::openInTossersCase(ResolvedFolder& folder, const std::string& name, int flags, std::string& host,
                               int& fd) {
  std::string lower = name;
  for (char& c : lower) c = lowerAscii(c);
  const bool caseDiffers = lower != name;
  const bool lowerFirst = folder.lowerCaseNames && caseDiffers;
  int err = ENOENT;
  for (bool lowerCase : {lowerFirst, !lowerFirst}) {
    host = joinHost(folder.host, lowerCase ? lower : name);
    if ((err = fs_->open(host.c_str(), flags, 0, &fd)) != 0) fd = -1;
    // Any other error, such as a refused permission, belongs to this spelling and must not be
    // hidden by trying the other one.
    if (err != ENOENT) {
      folder.lowerCaseNames = lowerCase;
      break;
    }
    if (!caseDiffers) break;  // the other case is the same name
  }
  return err;
}

// Goes from cheap to costly: the two likely spellings in a remembered folder, a kept listing,
// matchComponent, and last a full resolvePath. Only ENOENT moves on to the next step; success or
// any other error ends the search.
FileResult DosDisk::openExisting(std::string_view dosPath, int flags, std::string& host, int& fd) {
  fd = -1;
  auto opened = [&](int err) { return err == 0 ? FileResult() : openFailure(err, flags); };
  auto openPath = [&](const std::string& path) {
    int err = fs_->open(path.c_str(), flags, 0, &fd);
    if (err != 0) fd = -1;
    return err;
  };
  const std::string dosFolder = folderPartOf(dosPath);
  auto cached = resolvedFolders_.find(dosFolder);
  if (cached == resolvedFolders_.end() && !dosFolder.empty()) {
    // The folder alone is resolved (listing its parents where their names'
    // case differs), so that the file itself is found without a listing.
    std::string dir;
    if (resolvePath(dosFolder, dir).ok()) {
      cached = resolvedFolders_.emplace(dosFolder, ResolvedFolder{std::move(dir)}).first;
    }
  }
  if (cached != resolvedFolders_.end()) {
    std::vector<std::string> parts = splitComponents(dosPath.substr(cached->first.size()));
    // Only a single plain name can be looked up in the remembered folder; anything else takes the
    // full walk.
    if (parts.size() == 1 && parts[0] != "." && parts[0] != "..") {
      const std::string& dir = cached->second.host;
      int err = openInTossersCase(cached->second, parts[0], flags, host, fd);
      if (err != ENOENT) return opened(err);
      std::string actual = parts[0];
      const FolderListing* kept = listings_.kept(dir.empty() ? "." : dir, false);
      // A kept listing that is not racy and lacks the name settles the matter without listing
      // again.
      if (kept != nullptr && !kept->find(parts[0], actual) && !kept->racy) return kFileNotFound;
      if (kept != nullptr && actual != parts[0]) {
        host = joinHost(dir, actual);
        if ((err = fs_->openAt(listings_.heldFolder(), actual.c_str(), flags, 0, &fd)) != 0) fd = -1;
        if (err != ENOENT) return opened(err);
      }
      // If actual still equals the given name, that spelling has just failed to open, so
      // matchComponent need not look at it again.
      if (matchComponent(dir, parts[0], actual, actual == parts[0])) {
        host = joinHost(dir, actual);
        err = openPath(host);
        if (err != ENOENT) return opened(err);
      } else if (listings_.kept(dir.empty() ? "." : dir, false) != nullptr) {
        return kFileNotFound;  // listed just now: not there
      }
    }
    // The remembered folder led nowhere, perhaps because it was renamed or replaced, so it is
    // dropped and the path is resolved from its start.
    resolvedFolders_.erase(cached);
  }
  if (FileResult r = resolvePath(dosPath, host); !r.ok()) return r;
  return opened(openPath(host));
}

FileResult DosDisk::makeFolders(std::string_view dosPath, mode_t mode) {
  // Each folder on the way, from the first: found without regard to case,
  // or made with the name as given.
  for (size_t end = 0; end != std::string_view::npos;) {
    end = dosPath.find_first_of("\\/", end + 1);
    std::string_view prefix = dosPath.substr(0, end);
    if (prefix.empty() || prefix.back() == ':' || prefix.back() == '\\' || prefix.back() == '/') continue;
    std::string host;
    if (FileResult r = resolvePath(prefix, host, true); !r.ok()) return r;
    struct stat st;
    if (fs_->pathStatus(host.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) return kAccessDenied;
      continue;
    }
    const int err = fs_->makeFolder(host.c_str(), mode);
    // EEXIST counts as success, since another process may have made the folder after the look
    // above.
    if (err != 0 && err != EEXIST) return FileResult::fromErrno(err, kAccessDenied);
    forgetFolderOf(host);
  }
  return {};
}

FileResult DosDisk::makeFolder(std::string_view dosPath) { return makeFolders(dosPath, 0777); }

// Makes the folder if needed and registers its device and inode, which openNoLink compares at each
// open. Until this has succeeded, files in the folder are opened by plain path.
FileResult DosDisk::makeOwnFolder(std::string_view dosPath) {
  if (FileResult r = makeFolders(dosPath, 0755); !r.ok()) return r;
  std::string host;
  if (FileResult r = resolvePath(dosPath, host); !r.ok()) return r;
  struct stat st;
  // linkStatus does not follow a link, so a symbolic link to a folder fails the folder test below
  // and is refused.
  if (int err = fs_->linkStatus(host.c_str(), &st)) return FileResult::fromErrno(err, kAccessDenied);
  if (!S_ISDIR(st.st_mode)) return kAccessDenied;
  while (!host.empty() && host.back() == '/') host.pop_back();
  // A repeated call replaces the entry, leaving one identity for each path. The stored path has no
  // trailing slash because openNoLink expects the separator right after it.
  std::erase_if(ownFolders_, [&](const OwnFolder& own) { return own.host == host; });
  ownFolders_.push_back(OwnFolder{host, st.st_dev, st.st_ino});
  return {};
}

FileResult DosDisk::eraseFile(std::string_view dosPath) {
  std::string host;
  if (FileResult r = resolvePath(dosPath, host); !r.ok()) return r;
  if (int err = fs_->unlink(host.c_str())) return FileResult::fromErrno(err, kAccessDenied);
  // Only after the unlink succeeded, since a failed one leaves the folder as it was.
  forgetFolderOf(host);
  return {};
}

// A file's own sync does not secure its name: the folder entry made by a create or rename needs
// this sync as well to survive a power cut. An empty name stands for the current folder.
FileResult DosDisk::syncFolder(const std::string& hostFolder) {
  int fd;
  if (int err = fs_->open(hostFolder.empty() ? "." : hostFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC,
                          0, &fd)) {
    return FileResult(kPathNotFound, err);
  }
  const int err = fs_->sync(fd);
  (void)fs_->close(fd);  // opened only to sync: the sync's outcome is the one that counts
  return err == 0 ? FileResult() : FileResult(kDiskWriteError, err);
}

FileResult DosDisk::syncFolderHolding(const std::string& hostPath) {
  return syncFolder(hostFolderOf(hostPath));
}

}  // namespace platform
