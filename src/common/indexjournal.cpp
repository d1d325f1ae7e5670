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
#include "platform/dosfile.h"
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

// The DOS error for the errno value err, or fallback where it has none.
int dosError(int err, int fallback) {
  int code = platform::dosErrorFromErrno(err);
  return code == 0 ? fallback : code;
}

// What reading n bytes of a journal gave: all of them, the end of the file
// first (a journal cut off while it was made), or a read that failed, which
// is never taken for an end: what follows may be what undoes an update.
constexpr int kReadAll = 0;
constexpr int kReadEnd = -1;

// kReadAll, kReadEnd, or the DOS error of the failed read.
int readFull(int fd, uint8_t* buf, size_t n) {
  size_t got = 0;
  while (got < n) {
    size_t r;
    int err = platform::fileSystem().read(fd, buf + got, n - got, &r);
    if (err == EINTR) continue;
    if (err != 0) return dosError(err, platform::kReadFault);
    if (r == 0) return kReadEnd;
    got += r;
  }
  return kReadAll;
}

// 0 or the errno value of the failure (EIO for a write that makes no way).
int writeFull(int fd, const uint8_t* buf, size_t n, uint64_t offset) {
  size_t done = 0;
  while (done < n) {
    size_t w;
    int err = platform::fileSystem().writeAt(fd, buf + done, n - done, offset + done, &w);
    if (err == EINTR) continue;
    if (err != 0) return err;
    if (w == 0) return EIO;
    done += w;
  }
  return 0;
}

// Opens path with flags: the descriptor, or -1 with err set. A file of
// the index is never reached through a symbolic link (EACCES); a folder, the
// sysop's choice of PATH_TO_QUILMAIL, may be one.
int openFile(const char* path, int flags, int& err) {
  int fd;
  err = (flags & O_DIRECTORY) ? platform::fileSystem().open(path, flags, 0, &fd)
                              : platform::openOwnFile(path, flags, 0, &fd);
  return err == 0 ? fd : -1;
}

// The kind of the journal open on fd ('R' or 'F') with the sizes of
// before, or 0 when its header does not check or could not be read (error
// then holds the DOS error of the read, else 0).
char readJournalHeader(int fd, uint64_t sizes[kFileCount], int& error) {
  uint8_t header[kHeaderLength];
  error = 0;
  const int r = readFull(fd, header, sizeof header);
  if (r > 0) error = r;
  if (r != kReadAll) return 0;
  if (std::memcmp(header, kMagic, sizeof kMagic) != 0) return 0;
  if (getU32(header + kHeaderSumAt) != checksum(header, kHeaderSumAt)) return 0;
  char kind = char(header[kKindAt]);
  if (kind != kRollBack && kind != kRollForward) return 0;
  for (int f = 0; f < kFileCount; ++f) sizes[f] = getU64(header + kSizesAt + 8 * size_t(f));
  return kind;
}

void syncFolderOf(const char* hostFile) {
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
  int err;
  int fd = openFile(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC, err);
  if (fd < 0) return;
  platform::fileSystem().sync(fd);
  platform::fileSystem().close(fd);
}

// The room rollBack reads one entry into.
constexpr size_t kEntryBufferLength = kEntryHeadLength + kMaxEntryBytes + 4;

// Rolls the update journal at journal back into the three files (host
// paths, in journal order) and erases it, reading each entry into entry
// (kEntryBufferLength bytes). A journal whose header does not check is
// erased: nothing had changed yet. Returns 0 or a DOS error (the journal
// then stays).
int rollBack(const char* journal, const char* const hosts[kFileCount], uint8_t* entry) {
  platform::FileSystem& fs = platform::fileSystem();
  int err;
  int jfd = openFile(journal, O_RDONLY | O_CLOEXEC, err);
  if (jfd < 0) return err == ENOENT ? 0 : dosError(err, platform::kAccessDenied);
  uint64_t sizes[kFileCount];
  int readError = 0;
  char kind = readJournalHeader(jfd, sizes, readError);
  if (kind != kRollBack) {
    fs.close(jfd);
    if (readError != 0) return readError;                      // the journal stays for a run that can read it
    if (kind == kRollForward) return platform::kAccessDenied;  // not ours to undo
    if ((err = fs.unlink(journal)) != 0) {
      return dosError(err, platform::kAccessDenied);  // a folder of that name, say
    }
    syncFolderOf(journal);
    return 0;
  }
  int fds[kFileCount] = {-1, -1, -1};
  int error = 0;
  for (int f = 0; f < kFileCount && error == 0; ++f) {
    fds[f] = openFile(hosts[f], O_WRONLY | O_CLOEXEC, err);
    if (fds[f] < 0) error = dosError(err, platform::kAccessDenied);
  }
  // Entries up to the end of the journal, or the first one cut off.
  for (int r; error == 0 && (r = readFull(jfd, entry, kEntryHeadLength)) != kReadEnd;) {
    if (r != kReadAll) {
      error = r;
      break;
    }
    int file = entry[0];
    uint64_t offset = getU64(entry + 1);
    uint32_t length = getU32(entry + 9);
    // An entry covers bytes inside the file's old end, or it is no entry.
    if (file >= kFileCount || length > kMaxEntryBytes || offset > sizes[file] ||
        length > sizes[file] - offset)
      break;
    if ((r = readFull(jfd, entry + kEntryHeadLength, length + 4)) == kReadEnd) break;
    if (r != kReadAll) {
      error = r;
      break;
    }
    if (getU32(entry + kEntryHeadLength + length) != checksum(entry, kEntryHeadLength + length)) break;
    if ((err = writeFull(fds[file], entry + kEntryHeadLength, length, offset)) != 0)
      error = dosError(err, platform::kDiskWriteError);
  }
  // An update only makes files longer: an old size beyond the file's end
  // is not cut to (that would lengthen the file).
  for (int f = 0; f < kFileCount && error == 0; ++f) {
    struct stat st;
    if ((err = fs.status(fds[f], &st)) != 0) error = dosError(err, platform::kDiskReadError);
    if (error == 0 && sizes[f] <= uint64_t(st.st_size) && (err = fs.truncate(fds[f], sizes[f])) != 0)
      error = dosError(err, platform::kDiskWriteError);
    if (error == 0 && (err = fs.sync(fds[f])) != 0) error = dosError(err, platform::kDiskWriteError);
  }
  for (int fd : fds) {
    if (fd >= 0) fs.close(fd);
  }
  fs.close(jfd);
  if (error != 0) return error;
  if ((err = fs.unlink(journal)) != 0) return dosError(err, platform::kAccessDenied);
  syncFolderOf(journal);
  return 0;
}

// ---- The state of this run ----

struct HostPaths {
  std::string journal;
  std::string files[kFileCount];      // the three files
  std::string temporary[kFileCount];  // their temporary names
};

int resolveAll(const IndexFiles& files, HostPaths& hosts) {
  const std::string* dos[kFileCount] = {&files.areaTable, &files.mailData, &files.mailIndex};
  if (int e = platform::resolvePath(files.journal, hosts.journal, true)) return e;
  for (int f = 0; f < kFileCount; ++f) {
    if (int e = platform::resolvePath(*dos[f], hosts.files[f], true)) return e;
    if (int e = platform::resolvePath(temporaryIndexName(*dos[f]), hosts.temporary[f], true)) return e;
  }
  return 0;
}

}  // namespace

struct IndexJournal::UpdateState {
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

[[noreturn]] void journalFatal(const UpdateState& u, int error) {
  containerFatal(error, u.files.journal, -1, "the journal cannot be written");
}

void makeJournal(UpdateState& u) {
  if (u.made) return;
  std::string table;
  {
    platform::DosFile file;
    uint64_t size = 0;
    int e = file.open(u.files.areaTable, platform::DosFile::Access::kReadOwn);
    if (e == 0) e = file.size(&size);
    if (e == 0 && size > kMaxEntryBytes) e = platform::kDiskReadError;
    table.resize(e == 0 ? size_t(size) : 0);
    if (e == 0 && size > 0) e = file.readExact(table.data(), table.size());
    if (e != 0) containerFatal(e, u.files.areaTable, -1, "the area table cannot be kept in the journal");
    u.sizes[kAreaFile] = size;
  }
  uint8_t header[kHeaderLength];
  makeHeader(header, kRollBack, u.sizes);
  std::string bytes(reinterpret_cast<const char*>(header), sizeof header);
  if (!table.empty())
    appendEntry(bytes, kAreaFile, 0, reinterpret_cast<const uint8_t*>(table.data()), table.size());
  int e = u.journal.create(u.files.journal);
  if (e == 0) e = u.journal.write(bytes.data(), bytes.size());
  if (e == 0) e = u.journal.sync();
  if (e == 0) e = platform::syncFolder(platform::hostFolderOf(u.hosts.journal));
  if (e != 0) journalFatal(u, e);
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
        int e = file.file.seek(at);
        if (e == 0) e = file.file.readExact(old.data(), take);
        if (e != 0) containerFatal(e, file.path, n, "a record cannot be kept in the journal");
      }
      if (std::memcmp(old.data(), ranges[r].data + (at - start), take) == 0) continue;
      u.kept[which].insert(n);
      appendEntry(entries, which, at, old.data(), take);
    }
  }
  if (entries.empty() && !grows) return;
  makeJournal(u);
  if (entries.empty()) return;
  int e = u.journal.write(entries.data(), entries.size());
  if (e == 0) e = u.journal.sync();
  if (e != 0) journalFatal(u, e);
}

int syncFile(const std::string& dosPath) {
  platform::DosFile file;
  int e = file.open(dosPath, platform::DosFile::Access::kReadOwn);
  if (e == 0) e = file.sync();
  return e;
}

// Whether the file at dosPath is there: 0 with there set, or the DOS error
// of a look that failed, which is never taken for a missing file (a
// recovery that passed over a file it could not see would report success
// with the index half changed).
int lookFor(const std::string& dosPath, bool& there) {
  there = false;
  std::string host;
  if (int e = platform::resolvePath(dosPath, host, true)) return e == platform::kPathNotFound ? 0 : e;
  struct stat st;
  const int err = platform::fileSystem().linkStatus(host.c_str(), &st);
  if (err == ENOENT) return 0;
  if (err != 0) return dosError(err, platform::kReadFault);
  there = true;
  return 0;
}

}  // namespace

IndexJournal::IndexJournal() = default;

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

bool indexLeftoversExist(const IndexFiles& files) {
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
      platform::findFiles(folder + "*.*", platform::kAttrAnyFile, entries, platform::FileOrder::kAny);
      listed.clear();
      for (const platform::DirEntry& e : entries) listed.insert(upperCase(e.name));
      listedFolder = folder;
    }
    if (listed.count(upperCase(path.substr(folder.size()))) != 0) return true;
  }
  return false;
}

int recoverIndex(const IndexFiles& files) {
  HostPaths hosts;
  if (int e = resolveAll(files, hosts)) return e == platform::kPathNotFound ? 0 : e;
  int err;
  int jfd = openFile(hosts.journal.c_str(), O_RDONLY | O_CLOEXEC, err);
  if (jfd >= 0) {
    uint64_t sizes[kFileCount];
    int readError = 0;
    char kind = readJournalHeader(jfd, sizes, readError);
    platform::fileSystem().close(jfd);
    if (readError != 0) return readError;
    if (kind == kRollForward) {
      // The three files were complete: the renames still to do are done.
      const std::string* dos[kFileCount] = {&files.areaTable, &files.mailData, &files.mailIndex};
      for (int f = 0; f < kFileCount; ++f) {
        bool there = false;
        if (int e = lookFor(temporaryIndexName(*dos[f]), there)) return e;
        if (!there) continue;
        int e = platform::moveFileOver(temporaryIndexName(*dos[f]), *dos[f]);
        if (e != 0) return e;
      }
      // The journal goes only once the renames are on the disk: else a power
      // cut could keep some of them without the journal that finishes them.
      if (int e = platform::syncFolder(platform::hostFolderOf(hosts.journal))) return e;
      if ((err = platform::fileSystem().unlink(hosts.journal.c_str())) != 0)
        return dosError(err, platform::kAccessDenied);
      syncFolderOf(hosts.journal.c_str());
    } else {
      const char* names[kFileCount] = {hosts.files[0].c_str(), hosts.files[1].c_str(),
                                       hosts.files[2].c_str()};
      std::vector<uint8_t> entry(kEntryBufferLength);
      if (int e = rollBack(hosts.journal.c_str(), names, entry.data())) return e;
    }
  } else if (err != ENOENT) {
    return dosError(err, platform::kAccessDenied);
  }
  for (const std::string* path : {&files.areaTable, &files.mailData, &files.mailIndex}) {
    bool there = false;
    if (int e = lookFor(temporaryIndexName(*path), there)) return e;
    if (!there) continue;
    int e = platform::eraseFile(temporaryIndexName(*path));
    if (e != 0) return e;
  }
  return 0;
}

void beginUpdateJournal(IndexJournal& journal, const IndexFiles& files, MailIndex& mail) {
  if (journal.update == nullptr) journal.update = std::make_unique<UpdateState>();
  UpdateState& u = *journal.update;
  u.files = files;
  u.made = false;
  u.indexSynced = false;
  for (auto& kept : u.kept) kept.clear();
  if (int e = resolveAll(files, u.hosts)) containerFatal(e, files.journal, -1, "the journal cannot be made");
  uint64_t size = 0;
  if (int e = mail.recordFile.file.size(&size))
    containerFatal(e, files.mailData, -1, "the file size is unknown");
  u.sizes[kDataFile] = size;
  if (int e = mail.keyIndex.records.file.size(&size))
    containerFatal(e, files.mailIndex, -1, "the file size is unknown");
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
    if (int e = syncFile(*path)) containerFatal(e, *path, -1, "the file cannot be synced");
  }
  u.indexSynced = true;
}

int commitUpdate(IndexJournal& journal) {
  UpdateState& u = *journal.update;
  if (!u.made) {
    journal.updateActive = 0;
    return 0;
  }
  for (const std::string* path : {&u.files.mailData, &u.files.mailIndex, &u.files.areaTable}) {
    if (u.indexSynced && path != &u.files.areaTable) continue;
    if (int e = syncFile(*path)) return e;
  }
  (void)u.journal.close();  // synced above and erased next: a failed close loses nothing
  if (int err = platform::fileSystem().unlink(u.hosts.journal.c_str()))
    return dosError(err, platform::kAccessDenied);
  journal.updateActive = 0;
  // A journal whose erasure may not last can come back after a power cut
  // and undo the update: said, not passed over.
  return platform::syncFolder(platform::hostFolderOf(u.hosts.journal));
}

void beginCompileFiles(IndexJournal& journal, const IndexFiles& files) {
  if (journal.compile == nullptr) journal.compile = std::make_unique<IndexJournal::CompileState>();
  journal.compile->files = files;
  resolveAll(files, journal.compile->hosts);
  undoOnSignal(journal);
  journal.compileActive = 1;
}

bool canPutInPlace(const std::string& path) {
  platform::DosFile file;
  int e = file.open(path, platform::DosFile::Access::kReadWrite);
  return e == 0 || e == platform::kFileNotFound;
}

int commitCompile(IndexJournal& journal, std::string& failedPath) {
  platform::TerminationSignalsHeld held;
  const IndexJournal::CompileState& c = *journal.compile;
  const std::string* dos[kFileCount] = {&c.files.mailData, &c.files.mailIndex, &c.files.areaTable};
  for (const std::string* path : dos) {
    failedPath = *path;
    if (!canPutInPlace(*path)) return platform::kAccessDenied;
    if (int e = syncFile(temporaryIndexName(*path))) return e;
  }
  failedPath = c.files.journal;
  const uint64_t none[kFileCount] = {0, 0, 0};
  uint8_t header[kHeaderLength];
  makeHeader(header, kRollForward, none);
  platform::DosFile file;
  int e = file.create(c.files.journal);
  if (e == 0) e = file.write(header, sizeof header);
  if (e == 0) e = file.sync();
  if (e == 0) e = file.close();
  if (e == 0) e = platform::syncFolder(platform::hostFolderOf(c.hosts.journal));
  if (e != 0) {
    platform::fileSystem().unlink(c.hosts.journal.c_str());
    return e;
  }
  // From here the compile is done: a run cut off now is finished by the
  // next one.
  journal.compileActive = 0;
  for (const std::string* path : dos) {
    failedPath = *path;
    e = platform::moveFileOver(temporaryIndexName(*path), *path);
    if (e != 0) return e;
  }
  // The journal goes only once the renames are on the disk (as above).
  failedPath = c.files.journal;
  if ((e = platform::syncFolder(platform::hostFolderOf(c.hosts.journal))) != 0) return e;
  e = platform::eraseFile(c.files.journal);
  if (e == 0) e = platform::syncFolder(platform::hostFolderOf(c.hosts.journal));
  return e;
}

void abandonIndexChange(IndexJournal& journal) {
  if (journal.compileActive != 0 && journal.compile != nullptr) {
    journal.compileActive = 0;
    for (const std::string& tmp : journal.compile->hosts.temporary)
      platform::fileSystem().unlink(tmp.c_str());
  }
  if (journal.updateActive != 0 && journal.update != nullptr) {
    journal.updateActive = 0;
    UpdateState& u = *journal.update;
    const HostPaths& h = u.hosts;
    const char* names[kFileCount] = {h.files[0].c_str(), h.files[1].c_str(), h.files[2].c_str()};
    rollBack(h.journal.c_str(), names, u.entry.data());
  }
}
