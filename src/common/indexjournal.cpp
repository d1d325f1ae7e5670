#include "common/indexjournal.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <optional>
#include <unordered_set>
#include <vector>

#include "common/bytes.h"
#include "common/container.h"
#include "common/mailindex.h"
#include "common/words.h"
#include "platform/atomicwrite.h"
#include "platform/dosfile.h"
#include "platform/filesearch.h"
#include "platform/filesystem.h"
#include "platform/process.h"

namespace {

constexpr char kMagic[8] = {'Q', 'U', 'I', 'L', 'J', 'N', 'L', 0x1A};
constexpr char kRollBack = 'R';
constexpr char kRollForward = 'F';
constexpr size_t kKindAt = 8;
constexpr size_t kSizesAt = 9;
constexpr size_t kHeaderSumAt = 33;
constexpr size_t kHeaderLength = 37;
constexpr size_t kEntryHeadLength = 13;
constexpr size_t kMaxEntryBytes = 65536;

// The three files in journal order.
enum : int { kAreaFile = 0, kDataFile = 1, kIndexFile = 2, kFileCount = 3 };

// FNV-1a: enough to tell a record that was written whole from one cut off.
uint32_t checksum(const uint8_t* data, size_t n) {
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < n; ++i) h = (h ^ data[i]) * 16777619u;
  return h;
}

void putU64(uint8_t* out, uint64_t v) {
  putU32(out, uint32_t(v));
  putU32(out + 4, uint32_t(v >> 32));
}
uint64_t getU64(const uint8_t* in) { return uint64_t(getU32(in)) | uint64_t(getU32(in + 4)) << 32; }

void makeHeader(uint8_t out[kHeaderLength], char kind, const uint64_t sizes[kFileCount]) {
  std::memcpy(out, kMagic, sizeof kMagic);
  out[kKindAt] = uint8_t(kind);
  for (int f = 0; f < kFileCount; ++f) putU64(out + kSizesAt + 8 * size_t(f), sizes[f]);
  putU32(out + kHeaderSumAt, checksum(out, kHeaderSumAt));
}

void appendEntry(std::string& out, int file, uint64_t offset, const uint8_t* bytes, size_t n) {
  uint8_t head[kEntryHeadLength];
  head[0] = uint8_t(file);
  putU64(head + 1, offset);
  putU32(head + 9, uint32_t(n));
  std::string entry(reinterpret_cast<const char*>(head), sizeof head);
  entry.append(reinterpret_cast<const char*>(bytes), n);
  uint8_t sum[4];
  putU32(sum, checksum(reinterpret_cast<const uint8_t*>(entry.data()), entry.size()));
  entry.append(reinterpret_cast<const char*>(sum), sizeof sum);
  out += entry;
}

// ---- Reading a journal: the file system's calls and buffers made before only ----

using platform::FileResult;

// Reads n bytes of a journal: success with *ended set when the file ended
// first (a journal cut off while it was made); a read that failed is never
// taken for an end: what follows may be what undoes an update.
FileResult readFull(platform::FileSystem& fs, int fd, uint8_t* buf, size_t n, bool* ended) {
  *ended = false;
  size_t got = 0;
  while (got < n) {
    size_t r;
    int err = fs.read(fd, buf + got, n - got, &r);
    if (err == EINTR) continue;
    if (err != 0) return FileResult::fromErrno(err, platform::kReadFault);
    if (r == 0) {
      *ended = true;
      return {};
    }
    got += r;
  }
  return {};
}

// Writes n bytes at offset (a write that makes no way is a write fault).
FileResult writeFull(platform::FileSystem& fs, int fd, const uint8_t* buf, size_t n, uint64_t offset) {
  size_t done = 0;
  while (done < n) {
    size_t w;
    int err = fs.writeAt(fd, buf + done, n - done, offset + done, &w);
    if (err == EINTR) continue;
    if (err != 0) return FileResult::fromErrno(err, platform::kDiskWriteError);
    if (w == 0) return FileResult(platform::kDiskWriteError, EIO);
    done += w;
  }
  return {};
}

// Opens path with flags into fd (-1 on failure). A file of the index is
// never reached through a symbolic link (access denied); a folder, the
// sysop's choice of PATH_TO_QUILMAIL, may be one.
FileResult openFile(platform::DosDisk& disk, const char* path, int flags, int& fd) {
  FileResult r = (flags & O_DIRECTORY) ? FileResult::fromErrno(disk.fileSystem().open(path, flags, 0, &fd),
                                                               platform::kAccessDenied)
                                       : disk.openOwnFile(path, flags, 0, &fd);
  if (!r.ok()) fd = -1;
  return r;
}

// The kind of the journal open on fd ('R' or 'F') with the sizes of
// before, or 0 when its header does not check or could not be read (error
// then holds the failure of the read, else success).
char readJournalHeader(platform::FileSystem& fs, int fd, uint64_t sizes[kFileCount], FileResult& error) {
  uint8_t header[kHeaderLength];
  bool ended = false;
  error = readFull(fs, fd, header, sizeof header, &ended);
  if (!error.ok() || ended) return 0;
  if (std::memcmp(header, kMagic, sizeof kMagic) != 0) return 0;
  if (getU32(header + kHeaderSumAt) != checksum(header, kHeaderSumAt)) return 0;
  char kind = char(header[kKindAt]);
  if (kind != kRollBack && kind != kRollForward) return 0;
  for (int f = 0; f < kFileCount; ++f) sizes[f] = getU64(header + kSizesAt + 8 * size_t(f));
  return kind;
}

// Syncs the folder that holds the journal hostFile, allocating nothing:
// the signal clean-up's roll-back runs it. A folder that cannot be synced
// leaves the erase of the journal to the host's own time, as before a
// power cut.
void syncJournalFolder(platform::DosDisk& disk, const char* hostFile) {
  // The folder is all before the last "/", or the current one.
  char folder[4096];
  size_t n = std::strlen(hostFile);
  size_t cut = n;
  while (cut > 0 && hostFile[cut - 1] != '/') --cut;
  if (cut == 0) {
    std::strcpy(folder, ".");
  } else {
    size_t len = std::min(cut > 1 ? cut - 1 : cut, sizeof folder - 1);
    std::memcpy(folder, hostFile, len);
    folder[len] = 0;
  }
  int fd;
  if (!openFile(disk, folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC, fd).ok()) return;
  (void)disk.fileSystem().sync(fd);   // see above
  (void)disk.fileSystem().close(fd);  // opened only to sync
}

// The room rollBack reads one entry into.
constexpr size_t kEntryBufferLength = kEntryHeadLength + kMaxEntryBytes + 4;

// Rolls the update journal at journal back into the three files (host
// paths, in journal order) and erases it, reading each entry into entry
// (kEntryBufferLength bytes). A journal whose header does not check is
// erased: nothing had changed yet. Fails with the DOS error that stopped
// it (the journal then stays).
FileResult rollBack(platform::DosDisk& disk, const char* journal, const char* const hosts[kFileCount],
                    uint8_t* entry) {
  platform::FileSystem& fs = disk.fileSystem();
  int jfd;
  if (FileResult r = openFile(disk, journal, O_RDONLY | O_CLOEXEC, jfd); !r.ok()) {
    return r.hostErrno() == ENOENT ? FileResult() : r;
  }
  uint64_t sizes[kFileCount];
  FileResult readError;
  char kind = readJournalHeader(fs, jfd, sizes, readError);
  if (kind != kRollBack) {
    (void)fs.close(jfd);                                       // read only
    if (!readError.ok()) return readError;                     // the journal stays for a run that can read it
    if (kind == kRollForward) return platform::kAccessDenied;  // not ours to undo
    if (int err = fs.unlink(journal)) {
      return FileResult::fromErrno(err, platform::kAccessDenied);  // a folder of that name, say
    }
    syncJournalFolder(disk, journal);
    return {};
  }
  int fds[kFileCount] = {-1, -1, -1};
  FileResult error;
  for (int f = 0; f < kFileCount && error.ok(); ++f)
    error = openFile(disk, hosts[f], O_WRONLY | O_CLOEXEC, fds[f]);
  // Entries up to the end of the journal, or the first one cut off.
  bool ended = false;
  while (error.ok()) {
    if (FileResult r = readFull(fs, jfd, entry, kEntryHeadLength, &ended); !r.ok()) {
      error = r;
      break;
    }
    if (ended) break;
    int file = entry[0];
    uint64_t offset = getU64(entry + 1);
    uint32_t length = getU32(entry + 9);
    // An entry covers bytes inside the file's old end, or it is no entry.
    if (file >= kFileCount || length > kMaxEntryBytes || offset > sizes[file] ||
        length > sizes[file] - offset)
      break;
    if (FileResult r = readFull(fs, jfd, entry + kEntryHeadLength, length + 4, &ended); !r.ok()) {
      error = r;
      break;
    }
    if (ended) break;
    if (getU32(entry + kEntryHeadLength + length) != checksum(entry, kEntryHeadLength + length)) break;
    error = writeFull(fs, fds[file], entry + kEntryHeadLength, length, offset);
  }
  // An update only makes files longer: an old size beyond the file's end
  // is not cut to (that would lengthen the file).
  for (int f = 0; f < kFileCount && error.ok(); ++f) {
    struct stat st;
    if (int err = fs.status(fds[f], &st)) error = FileResult::fromErrno(err, platform::kDiskReadError);
    if (int err = 0;
        error.ok() && sizes[f] <= uint64_t(st.st_size) && (err = fs.truncate(fds[f], sizes[f])) != 0)
      error = FileResult::fromErrno(err, platform::kDiskWriteError);
    if (int err = 0; error.ok() && (err = fs.sync(fds[f])) != 0)
      error = FileResult::fromErrno(err, platform::kDiskWriteError);
  }
  // Each file was synced above, or the roll-back failed already.
  for (int fd : fds) {
    if (fd >= 0) (void)fs.close(fd);
  }
  (void)fs.close(jfd);  // read only
  if (!error.ok()) return error;
  if (int err = fs.unlink(journal)) return FileResult::fromErrno(err, platform::kAccessDenied);
  syncJournalFolder(disk, journal);
  return {};
}

// ---- The state of this run ----

struct HostPaths {
  std::string journal;
  std::string files[kFileCount];      // the three files
  std::string temporary[kFileCount];  // their temporary names
};

FileResult resolveAll(platform::DosDisk& disk, const IndexFiles& files, HostPaths& hosts) {
  const std::string* dos[kFileCount] = {&files.areaTable, &files.mailData, &files.mailIndex};
  if (FileResult r = disk.resolvePath(files.journal, hosts.journal, true); !r.ok()) return r;
  for (int f = 0; f < kFileCount; ++f) {
    if (FileResult r = disk.resolvePath(*dos[f], hosts.files[f], true); !r.ok()) return r;
    if (FileResult r = disk.resolvePath(temporaryIndexName(*dos[f]), hosts.temporary[f], true); !r.ok())
      return r;
  }
  return {};
}

}  // namespace

struct IndexJournal::UpdateState {
  explicit UpdateState(platform::DosDisk& disk) : disk(disk) {}
  platform::DosDisk& disk;
  IndexFiles files;
  HostPaths hosts;
  uint64_t sizes[kFileCount] = {0, 0, 0};
  const RecordFile* mailData = nullptr;  // QUILMAIL.DAT; the guard's other file is QUILMAIL.IDX
  bool made = false;         // the journal exists
  bool indexSynced = false;  // the mail files' changes are durable
  platform::DosFile journal;
  std::unordered_set<int32_t> kept[kFileCount];  // records whose old bytes are in the journal
  std::vector<uint8_t> entry = std::vector<uint8_t>(kEntryBufferLength);  // the roll-back's, made before
};

struct IndexJournal::CompileState {
  IndexFiles files;
  HostPaths hosts;
};

namespace {

using UpdateState = IndexJournal::UpdateState;

// The journal whose change a termination signal's clean-up undoes: the
// signal handler can reach nothing that a run owns, so it follows this.
std::atomic<IndexJournal*> journalOfSignal{nullptr};
static_assert(std::atomic<IndexJournal*>::is_always_lock_free, "read in a signal handler");

void abandonOnSignal() {
  if (IndexJournal* journal = journalOfSignal.load()) abandonIndexChange(*journal);
}

// Puts journal, whose change begins, in the signal clean-up's reach.
void undoOnSignal(IndexJournal& journal) {
  journalOfSignal.store(&journal);
  platform::addExitCleanup(abandonOnSignal);
}

[[noreturn]] void journalFatal(const UpdateState& u, FileResult error) {
  containerFatal(*u.mailData->container, error.code(), u.files.journal, -1, "the journal cannot be written");
}

void makeJournal(UpdateState& u) {
  if (u.made) return;
  std::string table;
  {
    platform::DosFile file;
    uint64_t size = 0;
    FileResult e = file.open(u.disk, u.files.areaTable, platform::DosFile::Access::kReadOwn);
    if (e.ok()) e = file.size(&size);
    if (e.ok() && size > kMaxEntryBytes) e = platform::kDiskReadError;
    table.resize(e.ok() ? size_t(size) : 0);
    if (e.ok() && size > 0) e = file.readExact(table.data(), table.size());
    if (!e.ok())
      containerFatal(*u.mailData->container, e.code(), u.files.areaTable, -1,
                     "the area table cannot be kept in the journal");
    u.sizes[kAreaFile] = size;
  }
  uint8_t header[kHeaderLength];
  makeHeader(header, kRollBack, u.sizes);
  std::string bytes(reinterpret_cast<const char*>(header), sizeof header);
  if (!table.empty())
    appendEntry(bytes, kAreaFile, 0, reinterpret_cast<const uint8_t*>(table.data()), table.size());
  FileResult e = u.journal.create(u.disk, u.files.journal);
  if (e.ok()) e = u.journal.write(bytes.data(), bytes.size());
  if (e.ok()) e = u.journal.sync();
  if (e.ok()) e = u.disk.syncFolderHolding(u.hosts.journal);
  if (!e.ok()) journalFatal(u, e);
  u.made = true;
}

// The container's guard on the mail files: the old bytes of every record
// inside the old end that is about to change go to the journal first. A
// record written again with the bytes it holds (a header closed unchanged)
// needs none, so an update that finds nothing new makes no journal.
void keepOldBytes(UpdateState& u, RecordFile& file, const RecordRange* ranges, size_t count) {
  const int which = &file == u.mailData ? kDataFile : kIndexFile;
  const uint64_t limit = u.sizes[which];
  const size_t length = file.recordLength;
  std::string entries;
  bool grows = false;
  std::vector<uint8_t> old(length);
  for (size_t r = 0; r < count; ++r) {
    const uint64_t start = uint64_t(ranges[r].first) * length;
    const uint64_t end = start + ranges[r].bytes;
    grows = grows || end > limit;
    for (int32_t n = ranges[r].first; uint64_t(n) * length < std::min(end, limit); ++n) {
      if (u.kept[which].contains(n)) continue;
      const uint64_t at = uint64_t(n) * length;
      const size_t take = size_t(std::min<uint64_t>(length, limit - at));
      if (!readAheadBytes(file, n, take, old.data())) {  // read before: not again
        FileResult e = file.file.seek(at);
        if (e.ok()) e = file.file.readExact(old.data(), take);
        if (!e.ok())
          containerFatal(*file.container, e.code(), file.path, n, "a record cannot be kept in the journal");
      }
      if (std::memcmp(old.data(), ranges[r].data + (at - start), take) == 0) continue;
      u.kept[which].insert(n);
      appendEntry(entries, which, at, old.data(), take);
    }
  }
  if (entries.empty() && !grows) return;
  makeJournal(u);
  if (entries.empty()) return;
  FileResult e = u.journal.write(entries.data(), entries.size());
  if (e.ok()) e = u.journal.sync();
  if (!e.ok()) journalFatal(u, e);
}

FileResult syncFile(platform::DosDisk& disk, const std::string& dosPath) {
  platform::DosFile file;
  FileResult e = file.open(disk, dosPath, platform::DosFile::Access::kReadOwn);
  if (e.ok()) e = file.sync();
  return e;
}

// Whether the file at dosPath is there: success with there set, or the DOS
// error of a look that failed, which is never taken for a missing file (a
// recovery that passed over a file it could not see would report success
// with the index half changed).
FileResult lookFor(platform::DosDisk& disk, const std::string& dosPath, bool& there) {
  there = false;
  std::string host;
  if (FileResult r = disk.resolvePath(dosPath, host, true); !r.ok()) {
    return r == platform::kPathNotFound ? FileResult() : r;
  }
  struct stat st;
  const int err = disk.fileSystem().linkStatus(host.c_str(), &st);
  if (err == ENOENT) return {};
  if (err != 0) return FileResult::fromErrno(err, platform::kReadFault);
  there = true;
  return {};
}

}  // namespace

IndexJournal::IndexJournal(platform::DosDisk& disk) : disk(disk) {}

IndexJournal::~IndexJournal() {
  IndexJournal* self = this;
  journalOfSignal.compare_exchange_strong(self, nullptr);
}

IndexFiles indexFilesIn(const std::string& mailPath, const std::string& areaTable,
                        const std::string& mailData, const std::string& mailIndex) {
  return {areaTable, mailData, mailIndex, mailFolderFile(mailPath, kIndexJournalName)};
}

std::string temporaryIndexName(const std::string& path) {
  std::string name = path;
  if (!name.empty()) name.back() = '$';
  return name;
}

bool indexLeftoversExist(platform::DosDisk& disk, const IndexFiles& files) {
  // One listing of each folder answers for all four names, so that a door's
  // search lists the index folder once however recently it changed.
  const std::string paths[] = {files.journal, temporaryIndexName(files.areaTable),
                               temporaryIndexName(files.mailData), temporaryIndexName(files.mailIndex)};
  std::optional<std::string> listedFolder;
  std::unordered_set<std::string> listed;  // upper-cased names
  for (const std::string& path : paths) {
    const size_t cut = path.find_last_of("\\/");
    const std::string folder = cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
    if (folder != listedFolder) {
      std::vector<platform::DirEntry> entries;
      // A folder that cannot be listed holds no leftovers to see: none are told.
      (void)platform::findFiles(disk, folder + "*.*", platform::kAttrAnyFile, entries,
                                platform::FileOrder::kAny);
      listed.clear();
      for (const platform::DirEntry& e : entries) listed.insert(upperCase(e.name));
      listedFolder = folder;
    }
    if (listed.count(upperCase(path.substr(folder.size()))) != 0) return true;
  }
  return false;
}

FileResult recoverIndex(platform::DosDisk& disk, const IndexFiles& files) {
  HostPaths hosts;
  if (FileResult r = resolveAll(disk, files, hosts); !r.ok())
    return r == platform::kPathNotFound ? FileResult() : r;
  int jfd;
  const FileResult opened = openFile(disk, hosts.journal.c_str(), O_RDONLY | O_CLOEXEC, jfd);
  if (opened.ok()) {
    uint64_t sizes[kFileCount];
    FileResult readError;
    char kind = readJournalHeader(disk.fileSystem(), jfd, sizes, readError);
    (void)disk.fileSystem().close(jfd);  // read only
    if (!readError.ok()) return readError;
    if (kind == kRollForward) {
      // The three files were complete: the renames still to do are done.
      const std::string* dos[kFileCount] = {&files.areaTable, &files.mailData, &files.mailIndex};
      for (int f = 0; f < kFileCount; ++f) {
        bool there = false;
        if (FileResult r = lookFor(disk, temporaryIndexName(*dos[f]), there); !r.ok()) return r;
        if (!there) continue;
        if (FileResult r = platform::moveFileOver(disk, temporaryIndexName(*dos[f]), *dos[f]); !r.ok())
          return r;
      }
      // The journal goes only once the renames are on the disk: else a power
      // cut could keep some of them without the journal that finishes them.
      if (FileResult r = disk.syncFolderHolding(hosts.journal); !r.ok()) return r;
      if (int err = disk.fileSystem().unlink(hosts.journal.c_str()))
        return FileResult::fromErrno(err, platform::kAccessDenied);
      syncJournalFolder(disk, hosts.journal.c_str());
    } else {
      const char* names[kFileCount] = {hosts.files[0].c_str(), hosts.files[1].c_str(),
                                       hosts.files[2].c_str()};
      std::vector<uint8_t> entry(kEntryBufferLength);
      if (FileResult r = rollBack(disk, hosts.journal.c_str(), names, entry.data()); !r.ok()) return r;
    }
  } else if (opened.hostErrno() != ENOENT) {
    return opened;
  }
  for (const std::string* path : {&files.areaTable, &files.mailData, &files.mailIndex}) {
    bool there = false;
    if (FileResult r = lookFor(disk, temporaryIndexName(*path), there); !r.ok()) return r;
    if (!there) continue;
    if (FileResult r = disk.eraseFile(temporaryIndexName(*path)); !r.ok()) return r;
  }
  return {};
}

void beginUpdateJournal(IndexJournal& journal, const IndexFiles& files, MailIndex& mail) {
  if (journal.update == nullptr) journal.update = std::make_unique<UpdateState>(journal.disk);
  UpdateState& u = *journal.update;
  u.files = files;
  u.made = false;
  u.indexSynced = false;
  for (auto& kept : u.kept) kept.clear();
  if (FileResult r = resolveAll(u.disk, files, u.hosts); !r.ok())
    containerFatal(*mail.recordFile.container, r.code(), files.journal, -1, "the journal cannot be made");
  uint64_t size = 0;
  if (FileResult r = mail.recordFile.file.size(&size); !r.ok())
    containerFatal(*mail.recordFile.container, r.code(), files.mailData, -1, "the file size is unknown");
  u.sizes[kDataFile] = size;
  if (FileResult r = mail.keyIndex.records.file.size(&size); !r.ok())
    containerFatal(*mail.recordFile.container, r.code(), files.mailIndex, -1, "the file size is unknown");
  u.sizes[kIndexFile] = size;
  u.mailData = &mail.recordFile;
  const WriteGuard guard = [&u](RecordFile& file, const RecordRange* ranges, size_t count) {
    keepOldBytes(u, file, ranges, count);
  };
  mail.recordFile.guard = guard;
  mail.keyIndex.records.guard = guard;
  undoOnSignal(journal);
  journal.updateActive = 1;
}

void journalAreaTableWrites(IndexJournal& journal) {
  UpdateState& u = *journal.update;
  makeJournal(u);
  if (u.indexSynced) return;
  for (const std::string* path : {&u.files.mailData, &u.files.mailIndex}) {
    if (FileResult r = syncFile(u.disk, *path); !r.ok())
      containerFatal(*u.mailData->container, r.code(), *path, -1, "the file cannot be synced");
  }
  u.indexSynced = true;
}

FileResult commitUpdate(IndexJournal& journal) {
  UpdateState& u = *journal.update;
  if (!u.made) {
    journal.updateActive = 0;
    return {};
  }
  for (const std::string* path : {&u.files.mailData, &u.files.mailIndex, &u.files.areaTable}) {
    if (u.indexSynced && path != &u.files.areaTable) continue;
    if (FileResult r = syncFile(u.disk, *path); !r.ok()) return r;
  }
  (void)u.journal.close();  // synced above and erased next: a failed close loses nothing
  if (int err = u.disk.fileSystem().unlink(u.hosts.journal.c_str()))
    return FileResult::fromErrno(err, platform::kAccessDenied);
  journal.updateActive = 0;
  // A journal whose erasure may not last can come back after a power cut
  // and undo the update: said, not passed over.
  return u.disk.syncFolderHolding(u.hosts.journal);
}

void beginCompileFiles(IndexJournal& journal, const IndexFiles& files) {
  if (journal.compile == nullptr) journal.compile = std::make_unique<IndexJournal::CompileState>();
  journal.compile->files = files;
  // A path that does not resolve has no temporary file to erase on the way out.
  (void)resolveAll(journal.disk, files, journal.compile->hosts);
  undoOnSignal(journal);
  journal.compileActive = 1;
}

bool canPutInPlace(platform::DosDisk& disk, const std::string& path) {
  platform::DosFile file;
  const FileResult e = file.open(disk, path, platform::DosFile::Access::kReadWrite);
  return e.ok() || e == platform::kFileNotFound;
}

FileResult commitCompile(IndexJournal& journal, std::string& failedPath) {
  platform::TerminationSignalsHeld held;
  platform::DosDisk& disk = journal.disk;
  const IndexJournal::CompileState& c = *journal.compile;
  const std::string* dos[kFileCount] = {&c.files.mailData, &c.files.mailIndex, &c.files.areaTable};
  for (const std::string* path : dos) {
    failedPath = *path;
    if (!canPutInPlace(disk, *path)) return platform::kAccessDenied;
    if (FileResult r = syncFile(disk, temporaryIndexName(*path)); !r.ok()) return r;
  }
  failedPath = c.files.journal;
  const uint64_t none[kFileCount] = {0, 0, 0};
  uint8_t header[kHeaderLength];
  makeHeader(header, kRollForward, none);
  platform::DosFile file;
  FileResult e = file.create(disk, c.files.journal);
  if (e.ok()) e = file.write(header, sizeof header);
  if (e.ok()) e = file.sync();
  if (e.ok()) e = file.close();
  if (e.ok()) e = disk.syncFolderHolding(c.hosts.journal);
  if (!e.ok()) {
    (void)disk.fileSystem().unlink(c.hosts.journal.c_str());  // the failure reported is the journal's write
    return e;
  }
  // From here the compile is done: a run cut off now is finished by the
  // next one.
  journal.compileActive = 0;
  for (const std::string* path : dos) {
    failedPath = *path;
    if (FileResult r = platform::moveFileOver(disk, temporaryIndexName(*path), *path); !r.ok()) return r;
  }
  // The journal goes only once the renames are on the disk (as above).
  failedPath = c.files.journal;
  if (FileResult r = disk.syncFolderHolding(c.hosts.journal); !r.ok()) return r;
  e = disk.eraseFile(c.files.journal);
  if (e.ok()) e = disk.syncFolderHolding(c.hosts.journal);
  return e;
}

void abandonIndexChange(IndexJournal& journal) {
  if (journal.compileActive != 0 && journal.compile != nullptr) {
    journal.compileActive = 0;
    // On the way out: a temporary file that stays is erased by the next run's recovery.
    for (const std::string& tmp : journal.compile->hosts.temporary)
      (void)journal.disk.fileSystem().unlink(tmp.c_str());
  }
  if (journal.updateActive != 0 && journal.update != nullptr) {
    journal.updateActive = 0;
    UpdateState& u = *journal.update;
    const HostPaths& h = u.hosts;
    const char* names[kFileCount] = {h.files[0].c_str(), h.files[1].c_str(), h.files[2].c_str()};
    // A journal that cannot be rolled back now stays for the next run's recovery.
    (void)rollBack(u.disk, h.journal.c_str(), names, u.entry.data());
  }
}
