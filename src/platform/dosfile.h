// Files and folders of a DosDisk (platform/dosdisk.h): a DOS path is turned
// into a host path at the moment a file is opened or created, through the
// disk's drives and listings, and failures come back as the DOS error
// numbers that the programs' reports and exit codes use, in a FileResult.
// Every file of the system is opened through this module.
//
// Threads: DosFile::openIn and the operations on an open DosFile only read
// their disk's file system, so many threads may read the files of one open
// DosFolder at once. The other opens resolve paths on the disk, which
// belongs to the run's own thread.
#ifndef QUIL_PLATFORM_DOSFILE_H_
#define QUIL_PLATFORM_DOSFILE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dosdisk.h"
#include "platform/fileresult.h"

namespace platform {

class DosFolder;

// Which file an open DosFile is, whatever name leads to it: its device and
// inode. Two equal identities are one file.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

// An open file of a DosDisk, which must outlive it: opened on the disk, it
// makes its later calls through it. Closed by close() or when destroyed.
// Every operation returns its FileResult. Opening a DosFile that is still
// open closes it first without asking that close's outcome: a caller who
// needs it closes the file itself.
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
  FileResult open(DosDisk& disk, std::string_view dosPath, Access access);
  // Opens the file called name in an open folder (on the folder's disk) for
  // reading, name exactly as it is on disk (a DirEntry name of findFiles),
  // without resolving the folder's path again: the way to read many files
  // of one folder. A missing file is 2; anything but a plain file (a folder,
  // a FIFO, a device) is 5 and is not kept open, so that no open can hold
  // up the caller. With listedPlain (the listing's plainFile) the file is
  // not asked again: should the name have become something else since, the
  // open still cannot block (O_NONBLOCK) and its reads fail or give what it
  // holds. sizeWhenOpened is then 0.
  FileResult openIn(const DosFolder& folder, std::string_view name, bool listedPlain = false);
  // Creates the file empty, replacing an existing one; opened read-write.
  // A FIFO or socket of that name is 5 and is not opened (its writes could
  // block for ever); a device such as /dev/null takes the writes. A
  // symbolic link of that name is 5 and neither it nor the file it names
  // is touched.
  FileResult create(DosDisk& disk, std::string_view dosPath);
  // Opens an existing file for writing at its end; 2 when it is missing.
  FileResult openAppend(DosDisk& disk, std::string_view dosPath);
  // Opens the file for writing at its end, making it empty when it is
  // missing (never truncating one that another program made meanwhile), so
  // that each write of many programs lands whole at the end.
  FileResult openAppendCreating(DosDisk& disk, std::string_view dosPath);

  // Reads up to n bytes; *got receives the count (fewer at the end). A read
  // that the disk fails is never an end: its error, 30 where the host's
  // errno has no DOS number of its own (EIO).
  FileResult read(void* buf, size_t n, size_t* got);
  // Reads exactly n bytes; a short read (the file ends first) is error 100.
  FileResult readExact(void* buf, size_t n);
  // Writes all n bytes; a short write is error 101.
  FileResult write(const void* buf, size_t n);
  // The same at offset, in one call (pwrite) where the host takes it whole;
  // the file position is left alone.
  FileResult writeAt(uint64_t offset, const void* buf, size_t n);
  // Appends all n bytes (a line of a log) to a file opened with openAppend,
  // or none: when the write falls short (a full disk, a file-size limit) the
  // bytes that got in are cut off again, so the file never ends in half a
  // line. Where that cannot be done (the cut or the size query fails, or
  // another program appended meanwhile), *partLeft (when not nullptr)
  // receives the number of bytes of buf that stay in the file; else 0.
  FileResult appendWhole(const void* buf, size_t n, size_t* partLeft = nullptr);
  FileResult seek(uint64_t offset);
  FileResult size(uint64_t* out);
  // The size that open or openIn found the plain file to have, without a
  // system call of its own (the open's check asked for it); 0 after the
  // other opens.
  uint64_t sizeWhenOpened() const { return sizeWhenOpened_; }
  // The identity of the open file.
  FileResult identity(FileIdentity* out);
  // Makes what was written to the file durable (fsync): success once it is
  // on the disk, else the DOS error (101 when the disk reports a failure).
  FileResult sync();
  FileResult close();

  bool isOpen() const { return fd_ >= 0; }
  const std::string& hostPath() const { return hostPath_; }

 private:
  // Takes fd, opened on host by open or openIn, as this file when it is a
  // plain file (its size kept for sizeWhenOpened); anything else is closed
  // again and 5, or the DOS error of the query.
  FileResult takePlainFile(int fd, std::string host);
  // Takes fd, opened for appending on host, as this file; a folder is
  // refused with 5.
  FileResult adoptAppending(int fd, std::string host);
  // write and writeAt: at *offset, or at the file position when offset is
  // nullptr.
  FileResult writeFrom(const uint64_t* offset, const void* buf, size_t n);

  // Opens this file on disk: closes one open before.
  void openOn(DosDisk& disk);

  DosDisk* disk_ = nullptr;
  int fd_ = -1;
  uint64_t sizeWhenOpened_ = 0;
  std::string hostPath_;
};

// Reads the first size bytes of the file at dosPath into bytes, as the
// board's record files are read: open, read one record, close. Fails with
// the first DOS error (2 for a missing file, 100 for a short one). bytes
// keeps what it held where nothing was read.
FileResult readFirstRecord(DosDisk& disk, std::string_view dosPath, void* bytes, size_t size);

// An open host folder of a DosDisk, so that the files listed in it can be
// opened with DosFile::openIn without resolving its DOS path for each one.
// Closed by close() or when destroyed.
class DosFolder {
 public:
  DosFolder() = default;
  ~DosFolder();
  DosFolder(const DosFolder&) = delete;
  DosFolder& operator=(const DosFolder&) = delete;

  // Resolves dosFolder on disk and opens it. Fails with 3 when it is
  // missing or no folder, or another DOS error.
  FileResult open(DosDisk& disk, std::string_view dosFolder);
  void close();
  bool isOpen() const { return fd_ >= 0; }

 private:
  friend class DosFile;
  DosDisk* disk_ = nullptr;
  int fd_ = -1;
  std::string hostPath_;
};

}  // namespace platform

#endif  // QUIL_PLATFORM_DOSFILE_H_
