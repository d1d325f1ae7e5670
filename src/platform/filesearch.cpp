/*
 * Finds the entries of one folder that match a DOS pattern and gives them a fixed order. findFiles
 * splits the pattern into folder and name part, resolves the folder to a host path, takes its kept
 * listing or reads a fresh one, and filters that by name, attributes and type.
 * sortInDirectoryOrder then sorts small keys in place of the entries and moves each entry once.
 */
#include "platform/filesearch.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "platform/dosdisk.h"
#include "platform/dospath.h"
#include "platform/filesystem.h"

namespace platform {

namespace {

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

  // Without leading zeros the longer number is the larger, so 9 comes before 10 with no conversion
  // that could overflow. Equal numbers such as 007.MSG and 7.MSG fall through to the name. The
  // index settles names that differ in case alone, since std::sort does not keep the order of
  // equal keys.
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
    // For a name of zeros the search gives npos, which min turns into the whole length: the digits
    // become empty and sort before 1.
    if (numeric) base.remove_prefix(std::min(base.find_first_not_of('0'), base.size()));
    keys.push_back(DirectoryKey{numeric, base, upperName(name), i});
  }
  std::sort(keys.begin(), keys.end());
  std::vector<DirEntry> sorted;
  sorted.reserve(entries.size());
  // digits points into the entries' names, so they may be moved only now that the sort is done;
  // from here on just index is read.
  for (const DirectoryKey& k : keys) sorted.push_back(std::move(entries[k.index]));
  entries = std::move(sorted);
}

}  // namespace

FileResult findFiles(DosDisk& disk, std::string_view dosPattern, uint8_t attrMask, std::vector<DirEntry>& out,
                     FileOrder order) {
  out.clear();
  std::string root;
  std::string_view rest;
  if (FileResult r = disk.startOfPath(dosPattern, root, rest); !r.ok()) return r;  // names the whole pattern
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
  if (FileResult r = disk.resolvePath(folder, hostDir); !r.ok()) {
    // What is missing here is the folder to search, so error 2 becomes 3.
    return r == kFileNotFound ? FileResult(kPathNotFound) : r;
  }
  FolderListings& listings = disk.listings();
  const bool keep = disk.cachesSearchedFolders();
  FolderListing fresh;
  const FolderListing* listing = listings.kept(hostDir, true);
  if (listing == nullptr) {
    if (int err = listings.read(hostDir, fresh, keep)) {
      return err == ENOTDIR || err == ENOENT ? FileResult(kPathNotFound, err)
                                             : FileResult::fromErrno(err, kAccessDenied);
    }
    // Once kept, the listing belongs to the disk and its names are copied below; otherwise it
    // points at fresh, whose names can be moved out.
    listing = keep ? &listings.keep(hostDir, std::move(fresh)) : &fresh;
  }
  FileSystem& fs = disk.fileSystem();
  for (size_t i = 0; i < listing->names.size(); ++i) {
    const std::string& n = listing->names[i];
    if (n[0] == '.' && !(attrMask & kAttrHidden)) continue;
    if (!dosMatch(pattern, n)) continue;
    const unsigned char type = listing->types[i];
    bool isDir = type == DT_DIR;
    // Some file systems give no type, and a link may lead to a folder, so the target is asked. A
    // dangling link fails that call and counts as a file.
    if (type == DT_UNKNOWN || type == DT_LNK) {
      struct stat st;
      isDir = fs.pathStatus(joinHost(hostDir, n).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    if (isDir && !(attrMask & kAttrDirectory)) continue;
    // A listing read for this search alone gives its names up.
    out.push_back(DirEntry{listing == &fresh ? std::move(fresh.names[i]) : n,
                           isDir ? kAttrDirectory : kAttrArchive, type == DT_REG});
  }
  if (out.empty()) return kNoMoreFiles;
  if (order == FileOrder::kDirectory) sortInDirectoryOrder(out);
  return {};
}

}  // namespace platform
