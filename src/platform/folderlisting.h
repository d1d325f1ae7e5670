// The folder listing cache of a DosDisk: resolving a name without regard to
// case lists its folder once and keeps the listing while the folder's
// modification time stays the same (a name missing from it then costs no
// further listing); the programs' own creates, erases and renames drop the
// listing of their folder. A door's call keeps the listings its searches
// read too (DosDisk::cacheSearchedFolders), so that it lists each folder it
// visits once; a compile, which lists every area once, keeps none.
//
// A folder's time is only as fine as the host's clock tick (or the file
// system's whole seconds), so a change made in the same tick as the listing
// may leave the time unchanged. A listing made so soon after the folder's
// last change is therefore "racy": its names are used, but a name missing
// from it sends the folder to be read again, and a search that needs every
// name reads it again.
//
// The folder whose kept listing was used last is held open, so that
// checking its time and opening its files walk no path: the search and the
// reader take many files of one folder in a row. Any change of the folder's
// times (a rename of the folder itself changes one) lets it go and drops its
// listing, so that the folder is found by its path again; so does its
// removal (no links left).
//
// Threads: the main thread's alone.
#ifndef QUIL_PLATFORM_FOLDERLISTING_H_
#define QUIL_PLATFORM_FOLDERLISTING_H_

#include <sys/types.h>
#include <time.h>

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace platform {

class FileSystem;

// The listing of one host folder.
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

  // Looks name up: exact match first, then without regard to case; actual
  // receives the name as it is on disk.
  bool find(const std::string& name, std::string& actual) const;
};

class FolderListings {
 public:
  explicit FolderListings(FileSystem& fs) : fs_(&fs) {}
  ~FolderListings() { letFolderGo(); }
  FolderListings(const FolderListings&) = delete;
  FolderListings& operator=(const FolderListings&) = delete;

  // Drops every listing and lets the held folder go; from now on the
  // listings are read through fs.
  void reset(FileSystem& fs);

  // The kept listing of hostDir when the folder's time still matches it
  // (and, with complete, when it is not racy); nullptr otherwise. Lists
  // nothing; the folder is held while its listing holds.
  const FolderListing* kept(const std::string& hostDir, bool complete);
  // The kept listing of hostDir while it holds, else read anew and kept.
  // nullptr when the folder cannot be read, with the errno value in *err
  // when err is not nullptr.
  const FolderListing* list(const std::string& hostDir, bool complete = false, int* err = nullptr);
  // Reads the names of hostDir into out, in byte order with sorted (a
  // listing to keep, with the folder's times), else as the folder gives
  // them (a listing used once, which needs no times: the listing itself
  // fails on what is no folder); returns 0 or the errno of the failure, as
  // the host call does.
  int read(const std::string& hostDir, FolderListing& out, bool sorted);
  // Keeps listing, read sorted, as the listing of hostDir.
  const FolderListing& keep(const std::string& hostDir, FolderListing&& listing);

  // Drops the listing of the folder that holds the host file hostPath.
  void forgetFolderOf(const std::string& hostPath);
  void clear() { listings_.clear(); }

  // The folder held open (the one of the last kept listing used); -1 when
  // none.
  int heldFolder() const { return held_.fd; }

 private:
  struct HeldFolder {
    std::string hostDir;
    int fd = -1;
  };
  void letFolderGo();
  int holdFolder(const std::string& hostDir);

  FileSystem* fs_;
  std::unordered_map<std::string, FolderListing> listings_;
  HeldFolder held_;
};

}  // namespace platform

#endif  // QUIL_PLATFORM_FOLDERLISTING_H_
