// DOS files on a Linux disk.
//
// The programs name files with DOS paths (C:\OPUS\MAIL\12.MSG) as the
// configuration gives them; this module turns such a path into a host path
// at the moment a file is opened, created, searched or erased, and reports
// failures as the DOS error numbers that the programs' reports and exit
// codes use. Every file of the system is opened through it, and its host
// calls go through the file system in use (platform/filesystem.h).
//
// Paths:
//  - "X:..." uses the host folder set for drive X with setDriveRoot (the
//    configuration key DRIVE_X); a drive without one is error 15, and the
//    first such failure names the missing key on standard error.
//  - On a drive, "." is the folder itself and ".." its parent, and the
//    root's ".." is the root, as on DOS: C:\..\X.LOG is C:\X.LOG, so no path
//    of a drive leaves its host folder.
//  - A path that starts with "/" is a host path already, taken as written.
//  - "\" and "/" both separate folders; empty components count for nothing,
//    and the trailing blanks of a name too (DOS pads its names with blanks).
//  - Each component is matched against the host folder without regard to
//    case: an exact match wins, otherwise the first match in name order.
//  - A file created where no file of that name exists in any case takes the
//    letter case of the folder's existing files with the same extension
//    (all lower or all upper), so a reply beside 1.msg is written as 21.msg.
//
// Errors: every operation returns 0 or its DOS error number; nothing is
// left behind for a later call to find.
//
// Threads: DosFile::openIn and the operations on an open DosFile touch no
// state shared between threads, so many threads may read the files of one
// open DosFolder at once. Everything else here (path resolution, directory
// search, create, erase) belongs to the main thread.
#ifndef QUIL_PLATFORM_DOSFILE_H_
#define QUIL_PLATFORM_DOSFILE_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// DOS and run-time error numbers.
enum : int {
  kDosOk = 0,
  kFileNotFound = 2,
  kPathNotFound = 3,
  kTooManyOpenFiles = 4,
  kAccessDenied = 5,
  kInvalidDrive = 15,
  kNoMoreFiles = 18,
  kReadFault = 30,  // the disk failed a read (EIO): unlike 100, no short file
  kFileExists = 80,
  kDiskReadError = 100,
  kDiskWriteError = 101,
  kFileNotAssigned = 102,
  kFileNotOpen = 103,
  kFileNotOpenForInput = 104,
  kFileNotOpenForOutput = 105,
};

// The DOS error number for a host errno value.
int dosErrorFromErrno(int err);

// Sets the host folder that stands for the root of drive letter (A to Z,
// either case). An empty folder removes the mapping.
void setDriveRoot(char letter, std::string hostFolder);
void clearDriveRoots();

// Where this module's note for the sysop goes (the first use of a drive
// without its DRIVE_x key): writer (the program's sysopNote), or standard
// error while writer is nullptr.
using NoteWriter = std::function<void(std::string_view text)>;
void setNoteWriter(NoteWriter writer);

// Folder listings: resolving a name without regard to case lists its folder
// once and keeps the listing while the folder's modification time stays the
// same (a name missing from it then costs no further listing); the
// programs' own creates, erases and renames drop the listing of their
// folder. With on, findFiles keeps the listings it reads too, so that a
// door's call lists each folder it visits once (its search, reader and
// saves); a compile, which lists every area once, keeps none (the default).
// Turning it off drops every kept listing.
void cacheSearchedFolders(bool on);

// Resolves dosPath into hostPath. With forCreate the last component need not
// exist; it is then named by the letter-case rule above. Returns 0 or the
// DOS error (3 when a folder on the way is missing, 2 when the file itself
// is missing and !forCreate, 15 for an unmapped drive).
int resolvePath(std::string_view dosPath, std::string& hostPath, bool forCreate = false);

// The host's view of dosPath after an operation on it failed with the DOS
// error code, for a note to the sysop: the host path tried (the folders that
// exist, in their letter case, then the rest as given) and, where the host
// refuses it, its reason ("/bbs/opus/LASTUSER.BBS: No such file or
// directory"); just the host path when the host would open it (a read or
// write that failed after the open). Empty for a drive without a DRIVE_x
// key, which has a note of its own.
std::string hostPathNote(std::string_view dosPath, int code);

// The outcome of two steps taken one after the other: the first failure.
inline int firstFailure(int first, int then) { return first != kDosOk ? first : then; }

class DosFolder;

// Which file an open DosFile is, whatever name leads to it: its device and
// inode. Two equal identities are one file.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

// An open file. Closed by close() or when destroyed. Every operation returns
// 0 or a DOS error number. Opening a DosFile that is still open closes it
// first without asking that close's outcome: a caller who needs it closes
// the file itself.
class DosFile {
 public:
  DosFile() = default;
  ~DosFile();
  DosFile(const DosFile&) = delete;
  DosFile& operator=(const DosFile&) = delete;
  DosFile(DosFile&& other) noexcept;
  DosFile& operator=(DosFile&& other) noexcept;

  // Opens an existing file. kRead reads it where it is, through a symbolic
  // link too (the sysop's own files: configuration, screens, logs, and the
  // board's). kReadOwn reads one of the programs' own work files (the index
  // files, the found list, the quote file): a symbolic link of that name is
  // 5, so nothing placed there is read as the program's own. For kReadWrite
  // a symbolic link is 5 as well: no file is written through one.
  enum class Access { kRead, kReadOwn, kReadWrite };
  int open(std::string_view dosPath, Access access);
  // Opens the file called name in an open folder for reading, name exactly
  // as it is on disk (a DirEntry name of findFiles), without resolving the
  // folder's path again: the way to read many files of one folder. A missing
  // file is 2; anything but a plain file (a folder, a FIFO, a device) is 5
  // and is not kept open, so that no open can hold up the caller. With
  // listedPlain (the listing's plainFile) the file is not asked again: should
  // the name have become something else since, the open still cannot block
  // (O_NONBLOCK) and its reads fail or give what it holds. sizeWhenOpened is
  // then 0.
  int openIn(const DosFolder& folder, std::string_view name, bool listedPlain = false);
  // Creates the file empty, replacing an existing one; opened read-write.
  // A FIFO or socket of that name is 5 and is not opened (its writes could
  // block for ever); a device such as /dev/null takes the writes. A
  // symbolic link of that name is 5 and neither it nor the file it names
  // is touched.
  int create(std::string_view dosPath);
  // Opens an existing file for writing at its end; 2 when it is missing.
  int openAppend(std::string_view dosPath);
  // Opens the file for writing at its end, making it empty when it is
  // missing (never truncating one that another program made meanwhile), so
  // that each write of many programs lands whole at the end.
  int openAppendCreating(std::string_view dosPath);

  // Reads up to n bytes; *got receives the count (fewer at the end). A read
  // that the disk fails is never an end: its error, 30 where the host's
  // errno has no DOS number of its own (EIO).
  int read(void* buf, size_t n, size_t* got);
  // Reads exactly n bytes; a short read (the file ends first) is error 100.
  int readExact(void* buf, size_t n);
  // Writes all n bytes; a short write is error 101.
  int write(const void* buf, size_t n);
  // The same at offset, in one call (pwrite) where the host takes it whole;
  // the file position is left alone.
  int writeAt(uint64_t offset, const void* buf, size_t n);
  // Appends all n bytes (a line of a log) to a file opened with openAppend,
  // or none: when the write falls short (a full disk, a file-size limit) the
  // bytes that got in are cut off again, so the file never ends in half a
  // line. Where that cannot be done (the cut or the size query fails, or
  // another program appended meanwhile), *partLeft (when not nullptr)
  // receives the number of bytes of buf that stay in the file; else 0.
  int appendWhole(const void* buf, size_t n, size_t* partLeft = nullptr);
  int seek(uint64_t offset);
  int size(uint64_t* out);
  // The size that open or openIn found the plain file to have, without a
  // system call of its own (the open's check asked for it); 0 after the
  // other opens.
  uint64_t sizeWhenOpened() const { return sizeWhenOpened_; }
  // The identity of the open file.
  int identity(FileIdentity* out);
  // Makes what was written to the file durable (fsync): 0 once it is on
  // the disk, else the DOS error (101 when the disk reports a failure).
  int sync();
  int close();

  bool isOpen() const { return fd_ >= 0; }
  const std::string& hostPath() const { return hostPath_; }

 private:
  // Takes fd, opened on host by open or openIn, as this file when it is a
  // plain file (its size kept for sizeWhenOpened); anything else is closed
  // again and 5, or the DOS error of the query.
  int takePlainFile(int fd, std::string host);
  // Takes fd, opened for appending on host, as this file; a folder is
  // refused with 5.
  int adoptAppending(int fd, std::string host);
  // write and writeAt: at *offset, or at the file position when offset is
  // nullptr.
  int writeFrom(const uint64_t* offset, const void* buf, size_t n);

  int fd_ = -1;
  uint64_t sizeWhenOpened_ = 0;
  std::string hostPath_;
};

// Reads the first size bytes of the file at dosPath into bytes, as the
// board's record files are read: open, read one record, close. Returns 0 or
// the first DOS error (2 for a missing file, 100 for a short one). bytes
// keeps what it held where nothing was read.
[[nodiscard]] int readFirstRecord(std::string_view dosPath, void* bytes, size_t size);

// Creates the folder dosPath and the folders on the way that are missing,
// each named as given. 0 also when it exists already; 5 when a file of
// that name is in the way.
int makeFolder(std::string_view dosPath);

// makeFolder for a folder of the program's own work files: what it makes
// others may read but not write (0755 before the umask), and dosPath must
// be a folder itself: a symbolic link there is 5. The folder is kept for the
// run: a file created in it (create, openOwnFile) is made in that very
// folder, and is 5 once a link or another folder has taken its name.
int makeOwnFolder(std::string_view dosPath);

// An open host folder, so that the files listed in it can be opened with
// DosFile::openIn without resolving its DOS path for each one. Closed by
// close() or when destroyed.
class DosFolder {
 public:
  DosFolder() = default;
  ~DosFolder();
  DosFolder(const DosFolder&) = delete;
  DosFolder& operator=(const DosFolder&) = delete;

  // Resolves dosFolder and opens it. Returns 0, 3 when it is missing or no
  // folder, or another DOS error.
  int open(std::string_view dosFolder);
  void close();
  bool isOpen() const { return fd_ >= 0; }

 private:
  friend class DosFile;
  int fd_ = -1;
  std::string hostPath_;
};

// Erases a file. 2 when it does not exist.
int eraseFile(std::string_view dosPath);

// Makes the names in the host folder durable (fsync of the folder), so that
// a file created, renamed or erased there stays so after a power cut.
// Returns 0 or the DOS error.
int syncFolder(const std::string& hostFolder);

// The host folder that holds the host file hostPath ("." for a bare name).
std::string hostFolderOf(const std::string& hostPath);

// Writes bytes as the whole content of dosPath: to a temporary file in the
// same folder, synced, then renamed over the name. When it fails no file of
// that name appears and an existing one keeps its old content. The
// termination signals wait until it is done, so that they leave no
// temporary file behind (SIGKILL can: a hidden ".quil-" file, which no
// search lists). With FileReaders::kOwner the file is made readable and
// writable by its owner alone, from its first byte on.
enum class FileReaders : uint8_t { kAll, kOwner };
int replaceFileAtomically(std::string_view dosPath, std::string_view bytes,
                          FileReaders readers = FileReaders::kAll);

// Renames the existing file fromDosPath to toDosPath in one step, replacing
// a file of that name (in any letter case): a reader sees the old file or
// the new one, never a mix. 2 when fromDosPath is missing.
int moveFileOver(std::string_view fromDosPath, std::string_view toDosPath);

// Writes bytes as a new file dosPath the same way, but puts it in place
// only where no file of that name exists (in any letter case): when one
// does, or another program creates one meanwhile, the result is 80 and the
// existing file is not touched. No file of that name appears on failure.
// The file is synced before it gets its name and the folder after, so a
// file reported written survives a power cut.
int createNewFile(std::string_view dosPath, std::string_view bytes);

// DOS file attributes for directory search.
enum : uint8_t {
  kAttrReadOnly = 0x01,
  kAttrHidden = 0x02,
  kAttrSystem = 0x04,
  kAttrVolume = 0x08,
  kAttrDirectory = 0x10,
  kAttrArchive = 0x20,
  kAttrAnyFile = 0x3F,
};

struct DirEntry {
  std::string name;    // the host name, as it is on disk
  uint8_t attributes;  // kAttrDirectory for folders, kAttrArchive for files
  // The listing itself says that the name is a plain file (not a link, a
  // FIFO or a device), so that openIn need not ask.
  bool plainFile = false;
};

// Directory search: dosPattern is a folder path and a last component that
// may hold the wildcards * and ?, matched without regard to case (DOS 8.3
// rules: "*.msg" matches every name with the extension MSG). Folders are
// listed only when attrMask has kAttrDirectory, names that start with "."
// only when it has kAttrHidden. Entries come in ascending
// order of name, names that are decimal numbers before the extension by
// their number, so that results are the same on every host.
// Returns 0 with at least one entry, 18 when the folder holds no match,
// 3 when the folder is missing, or another DOS error.
// A caller to whom the order does not matter (the highest number in a
// folder) passes FileOrder::kAny and saves the sort.
enum class FileOrder { kDirectory, kAny };
int findFiles(std::string_view dosPattern, uint8_t attrMask, std::vector<DirEntry>& out,
              FileOrder order = FileOrder::kDirectory);

}  // namespace platform

#endif  // QUIL_PLATFORM_DOSFILE_H_
