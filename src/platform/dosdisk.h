// The disk of one run: the DOS drives of the configuration on the host's
// folders, and everything that a run learns about them as it goes.
//
// A DosDisk owns the file system its calls go through (the host's, one in
// memory, or one that injects faults, handed in by whoever makes the disk),
// the drive roots (the configuration keys DRIVE_x) and whether the note of a
// drive without one was given, where that note goes, the folder listing
// cache (platform/folderlisting.h), the DOS folders already resolved, and
// the folders of the program's own work files that makeOwnFolder checked.
// A run's files are opened on its disk (DosFile, DosFolder) and searched on
// it (platform/filesearch.h); two disks share nothing, so two runs can work
// side by side in one process.
//
// Paths are taken apart by the rules of platform/dospath.h; then:
//  - "X:..." uses the host folder set for drive X with setDriveRoot; a drive
//    without one is error 15, and the first such failure names the missing
//    key (the note writer, or standard error).
//  - Each component is matched against the host folder without regard to
//    case: an exact match wins, otherwise the first match in name order.
//  - A file created where no file of that name exists in any case takes the
//    letter case of the folder's existing files with the same extension
//    (all lower or all upper), so a reply beside 1.msg is written as 21.msg.
//
// Errors: every file call returns a FileResult; nothing is left behind for
// a later call to find.
//
// Threads: DosFile::openIn and the operations on an open DosFile only read
// the disk's file system, so many threads may read the files of one open
// DosFolder at once. Everything else of a disk (path resolution, directory
// search, create, erase) belongs to the thread that runs the run.
#ifndef QUIL_PLATFORM_DOSDISK_H_
#define QUIL_PLATFORM_DOSDISK_H_

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/fileresult.h"
#include "platform/folderlisting.h"

namespace platform {

class FileSystem;

class DosDisk {
 public:
  // A disk whose calls go through fs, which must outlive it; no drive is
  // mapped yet.
  explicit DosDisk(FileSystem& fs);
  DosDisk(const DosDisk&) = delete;
  DosDisk& operator=(const DosDisk&) = delete;

  FileSystem& fileSystem() const { return *fs_; }
  // Puts fs in the place of the file system in use (a test's faults over
  // the same files): drops the listings, resolved folders and own folders,
  // keeps the drive roots. Files open before must be closed before.
  void useFileSystem(FileSystem& fs);

  // Sets the host folder that stands for the root of drive letter (A to Z,
  // either case). An empty folder removes the mapping.
  void setDriveRoot(char letter, std::string hostFolder);
  void clearDriveRoots();

  // Where the note for the sysop goes (the first use of a drive without its
  // DRIVE_x key): writer (the program's sysop note), or standard error while
  // there is none.
  using NoteWriter = std::function<void(std::string_view text)>;
  void setNoteWriter(NoteWriter writer);

  // With on, findFiles keeps the listings it reads (a door's call); off (the
  // default) drops every kept listing.
  void cacheSearchedFolders(bool on);
  bool cachesSearchedFolders() const { return keepSearchedListings_; }

  // Resolves dosPath into hostPath. With forCreate the last component need
  // not exist; it is then named by the letter-case rule above. Fails with 3
  // when a folder on the way is missing, 2 when the file itself is missing
  // and !forCreate, 15 for an unmapped drive.
  FileResult resolvePath(std::string_view dosPath, std::string& hostPath, bool forCreate = false);

  // The host's view of dosPath after an operation on it failed with the DOS
  // error code, for a note to the sysop: the host path tried (the folders
  // that exist, in their letter case, then the rest as given) and, where
  // the host refuses it, its reason ("/bbs/opus/LASTUSER.BBS: No such file
  // or directory"); just the host path when the host would open it (a read
  // or write that failed after the open). Empty for a drive without a
  // DRIVE_x key, which has a note of its own.
  std::string hostPathNote(std::string_view dosPath, int code);

  // Creates the folder dosPath and the folders on the way that are missing,
  // each named as given. Success also when it exists already; 5 when a file
  // of that name is in the way.
  FileResult makeFolder(std::string_view dosPath);
  // makeFolder for a folder of the program's own work files: what it makes
  // others may read but not write (0755 before the umask), and dosPath must
  // be a folder itself: a symbolic link there is 5. The folder is kept for
  // the disk's life: a file created in it (DosFile::create, openOwnFile) is
  // made in that very folder, and is 5 once a link or another folder has
  // taken its name.
  FileResult makeOwnFolder(std::string_view dosPath);

  // Erases a file. 2 when it does not exist.
  FileResult eraseFile(std::string_view dosPath);

  // Makes the names in the host folder durable (fsync of the folder), so
  // that a file created, renamed or erased there stays so after a power
  // cut. syncFolderHolding does it for the folder of the host file hostPath.
  FileResult syncFolder(const std::string& hostFolder);
  FileResult syncFolderHolding(const std::string& hostPath);

  // Opens the host file path with flags (O_NOFOLLOW added), for one of the
  // programs' own work files that is not opened as a DosFile (the journal
  // and the index files in recovery, the reply counter, the lock files). A
  // symbolic link of that name is access denied (5, errno EACCES). A file
  // of a folder that makeOwnFolder checked (a node folder) is opened in
  // that folder only while it is still that folder and no link (else 5
  // too). Allocates nothing.
  FileResult openOwnFile(const char* path, int flags, mode_t mode, int* fd);

  // For the file modules of this layer (files, search, atomic writes).
  FolderListings& listings() { return listings_; }
  // Drops the listing of the folder of hostPath: a file made, erased or
  // renamed there.
  void forgetFolderOf(const std::string& hostPath) { listings_.forgetFolderOf(hostPath); }
  // Splits a DOS path into the host folder it starts from and the rest.
  FileResult startOfPath(std::string_view dosPath, std::string& root, std::string_view& rest);
  // Opens an existing file of dosPath with flags: through the folder
  // resolved before when there is one (the name as the board's tossers
  // write it, else by the folder's listing, without regard to case),
  // otherwise, or when the folder is gone, by resolving the whole path. A
  // name that neither open nor the folder's kept listing finds is 2 at once.
  FileResult openExisting(std::string_view dosPath, int flags, std::string& host, int& fd);
  // Opens host with flags, O_NOFOLLOW among them: 0 or the errno value of
  // the failure, ELOOP for a link at the file or at an own folder, or an own
  // folder that is another now.
  int openNoLink(const char* host, int flags, mode_t mode, int& fd);

 private:
  // The host folder of each DOS folder already resolved, so that opening
  // many files of one folder resolves the folder once. An entry is only a
  // guess: when a file is not found through it, the path is resolved
  // afresh.
  struct ResolvedFolder {
    std::string host;
    // The last file opened there had the name in lower case (as Linux
    // tossers write message files: 1.msg), not as the DOS path gave it.
    bool lowerCaseNames = false;
  };
  // A folder of the programs' own work files that makeOwnFolder checked
  // (a node folder), by host path, with the folder it was then. A file in
  // one is opened relative to the folder, itself opened without following
  // a link and checked to be that same folder, so that no folder or link
  // put in its place since takes the file.
  struct OwnFolder {
    std::string host;
    dev_t device;
    ino_t inode;
  };

  bool matchComponent(const std::string& hostDir, const std::string& component, std::string& actual,
                      bool exactMissing = false, int* lookError = nullptr);
  std::string nameForNewFile(const std::string& hostDir, const std::string& given);
  int openInTossersCase(ResolvedFolder& folder, const std::string& name, int flags, std::string& host,
                        int& fd);
  FileResult makeFolders(std::string_view dosPath, mode_t mode);

  FileSystem* fs_;
  std::array<std::string, 26> driveRoots_;
  std::array<bool, 26> driveWarned_{};
  NoteWriter noteWriter_;
  FolderListings listings_;
  bool keepSearchedListings_ = false;
  std::unordered_map<std::string, ResolvedFolder> resolvedFolders_;
  std::vector<OwnFolder> ownFolders_;
};

// The DOS error of a failed open with flags: a symbolic link refused by
// O_NOFOLLOW is access denied; an open that the disk failed (EIO) is a read
// fault, never taken for a file that may not be read.
FileResult openFailure(int err, int flags);

}  // namespace platform

#endif  // QUIL_PLATFORM_DOSDISK_H_
