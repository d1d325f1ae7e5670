/*
 * Answers name lookups from folder listings kept in memory, each trusted only while the folder's
 * identity and times match those stored with it. A request first checks the kept listing through a
 * descriptor held open on the folder; if that fails, the folder is read, sorted, indexed and
 * stored. Pointers handed out lead into the map, so they end when their entry is dropped.
 */
#include "platform/folderlisting.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>

#include "platform/dospath.h"
#include "platform/filesystem.h"

namespace platform {

namespace {

// How soon after a folder's last change a listing is racy: two clock ticks
// of 10 ms where the time has a fraction of a second; three seconds where it
// has none, as on file systems that keep whole seconds (FAT: two).
constexpr int64_t kRacyMarginNs = 20'000'000;
constexpr int64_t kRacyMarginWholeSecondsNs = 3'000'000'000;

int64_t nanoseconds(const struct timespec& t) { return int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

bool sameTime(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Fills the lookups of a listing that is to be kept.
FolderListing& indexListing(FolderListing& listing) {
  listing.upper.reserve(listing.names.size());
  for (size_t i = 0; i < listing.names.size(); ++i) {
    // emplace leaves an existing key alone, so the first name in byte order wins: with README and
    // Readme, upper maps README to index 0 and variants holds Readme. Looking up Readme then finds
    // itself, while readme gives README.
    if (!listing.upper.emplace(upperName(listing.names[i]), i).second)
      listing.variants.insert(listing.names[i]);
  }
  return listing;
}

}  // namespace

bool FolderListing::find(const std::string& name, std::string& actual) const {
  auto it = upper.find(upperName(name));
  if (it == upper.end()) return false;
  const std::string& first = names[it->second];
  actual = first == name || variants.count(name) == 0 ? first : name;
  return true;
}

void FolderListings::reset(FileSystem& fs) {
  // Must come before fs_ changes, as the descriptor belongs to the old file system.
  letFolderGo();
  listings_.clear();
  fs_ = &fs;
}

void FolderListings::letFolderGo() {
  // Only a descriptor opened to look at the folder: nothing written to sync.
  if (held_.fd >= 0) (void)fs_->close(held_.fd);
  // Without this a second call would close a number that may by then be another file's.
  held_.fd = -1;
  held_.hostDir.clear();
}

int FolderListings::holdFolder(const std::string& hostDir) {
  if (held_.fd >= 0 && held_.hostDir == hostDir) return held_.fd;
  letFolderGo();
  if (fs_->open(hostDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0, &held_.fd) == 0) {
    held_.hostDir = hostDir;
  } else {
    held_.fd = -1;
  }
  return held_.fd;
}

const FolderListing* FolderListings::kept(const std::string& hostDir, bool complete) {
  auto it = listings_.find(hostDir);
  if (it == listings_.end() || (complete && it->second.racy)) return nullptr;
  struct stat st;
  const int fd = holdFolder(hostDir);
  const FolderListing& kept = it->second;
  // A held descriptor still answers for a removed folder, hence the link count.
  if (fd < 0 || fs_->status(fd, &st) != 0 || st.st_nlink == 0 || st.st_dev != kept.device ||
      st.st_ino != kept.inode || !sameTime(st.st_mtim, kept.mtime) || !sameTime(st.st_ctim, kept.ctime)) {
    letFolderGo();
    listings_.erase(it);
    return nullptr;
  }
  return &it->second;
}

int FolderListings::read(const std::string& hostDir, FolderListing& out, bool sorted) {
  struct timespec listedAt;
  struct stat st;
  if (sorted) {
    ::clock_gettime(CLOCK_REALTIME, &listedAt);
    // The times are taken before the names: a change during the listing then leaves an older time
    // here, and the next check rejects the listing.
    if (int err = fs_->pathStatus(hostDir.c_str(), &st)) return err;
    if (!S_ISDIR(st.st_mode)) return ENOTDIR;
  }
  std::vector<FolderEntry> entries;
  if (int err = fs_->list(hostDir.c_str(), &entries)) return err;
  out = FolderListing();
  if (sorted) {
    out.mtime = st.st_mtim;
    out.ctime = st.st_ctim;
    out.device = st.st_dev;
    out.inode = st.st_ino;
    // With a fractional time, a listing 15 ms after the change is racy and one 25 ms after is not;
    // with whole seconds, 2 s is still racy.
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

const FolderListing& FolderListings::keep(const std::string& hostDir, FolderListing&& listing) {
  return listings_[hostDir] = std::move(indexListing(listing));
}

const FolderListing* FolderListings::list(const std::string& hostDir, bool complete, int* err) {
  if (const FolderListing* listing = kept(hostDir, complete)) return listing;
  FolderListing listing;
  if (int e = read(hostDir, listing, true)) {
    if (err != nullptr) *err = e;
    return nullptr;
  }
  return &keep(hostDir, std::move(listing));
}

// The held folder stays open; erasing an absent entry does nothing.
void FolderListings::forgetFolderOf(const std::string& hostPath) { listings_.erase(hostFolderOf(hostPath)); }

}  // namespace platform
