/*
 * Keeps a tree of folders, files and symbolic links in memory; its file calls return 0 or an errno
 * value. A path goes through resolve to a Place, on which the path calls act, while calls on a
 * descriptor find their OpenFile in open_, which shares its node with the tree. A node holds two
 * states: what the program sees now and what sync last recorded. powerCut throws the first away
 * and rebuilds the tree from the second. writeFile and writeFolder put content in without a
 * descriptor and mark what they add as durable. Permission bits are stored but not checked.
 */
#include "platform/memoryfilesystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unordered_set>
#include <vector>

namespace platform {

// Names hold a node through shared pointers, so several names may lead to one file, and an open
// file without a name lives until its last descriptor closes.
struct MemoryFileSystem::Node {
  mode_t mode = 0;  // type and permission bits, as st_mode
  uint64_t inode = 0;
  std::string data;                                                   // a file's bytes, a link's target
  std::string synced;                                                 // a file's bytes on the disk
  std::map<std::string, std::shared_ptr<Node>, std::less<>> entries;  // a folder's names
  // The names as of the folder's last sync; powerCut undoes what was added or removed since.
  std::map<std::string, std::shared_ptr<Node>, std::less<>> syncedEntries;
  // Weak, since the parent already owns the folder through entries: a shared pointer back would
  // form a cycle that is never freed. Empty for the root.
  std::weak_ptr<Node> parent;  // a folder's
  nlink_t links = 0;
  struct timespec mtime {};
  struct timespec ctime {};
  int sharedLocks = 0;
  bool exclusiveLock = false;

  bool isFolder() const { return S_ISDIR(mode); }
  bool isFile() const { return S_ISREG(mode); }
  bool isLink() const { return S_ISLNK(mode); }
};

// Each open makes one of these: two descriptors of the same file have their own positions and
// locks and share only the node.
struct MemoryFileSystem::OpenFile {
  std::shared_ptr<Node> node;
  uint64_t position = 0;
  int flags = 0;
  int lock = 0;  // 0, LOCK_SH or LOCK_EX
  // The record lock held (lockBytes): F_UNLCK for none.
  short rangeType = F_UNLCK;
  uint64_t rangeStart = 0;
  uint64_t rangeLength = 0;  // 0: to the end of any file

  // The access mode is a value to compare, not a bit to test: O_RDONLY is 0.
  bool readable() const { return (flags & O_ACCMODE) != O_WRONLY; }
  bool writable() const { return (flags & O_ACCMODE) != O_RDONLY; }
};

// Where a path leads: the folder of its last component, that name, and the
// node there (nullptr when there is none).
struct MemoryFileSystem::Place {
  std::shared_ptr<Node> folder;
  std::string name;
  std::shared_ptr<Node> node;
};

namespace {

// Links followed in one lookup before it is ELOOP, as Linux counts them.
constexpr int kMaxLinks = 40;

// The parts are views into path, which must outlive them. Empty parts are dropped, so "/a//b/"
// gives "a" and "b".
std::vector<std::string_view> componentsOf(std::string_view path) {
  std::vector<std::string_view> parts;
  while (!path.empty()) {
    size_t cut = path.find('/');
    std::string_view part = path.substr(0, cut);
    if (!part.empty()) parts.push_back(part);
    path.remove_prefix(cut == std::string_view::npos ? path.size() : cut + 1);
  }
  return parts;
}

}  // namespace

MemoryFileSystem::MemoryFileSystem() { clear(); }
MemoryFileSystem::~MemoryFileSystem() = default;

std::shared_ptr<MemoryFileSystem::Node> MemoryFileSystem::newNode(mode_t type, mode_t mode) {
  auto node = std::make_shared<Node>();
  node->mode = type | (mode & 07777);
  node->inode = nextInode_++;
  touch(*node);
  return node;
}

// If the clock reads 1000 ns twice, the first change gets 1000 and the second 1001. A clock that
// is set back still yields rising times.
void MemoryFileSystem::touch(Node& node) {
  struct timespec now;
  ::clock_gettime(CLOCK_REALTIME, &now);
  // Every change gets a time of its own, so that a change always shows.
  int64_t ns = std::max(int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec, lastTimeNs_ + 1);
  lastTimeNs_ = ns;
  node.mtime = node.ctime = {time_t(ns / 1'000'000'000), long(ns % 1'000'000'000)};
}

void MemoryFileSystem::clear() {
  open_.clear();
  root_ = newNode(S_IFDIR, 0755);
  root_->links = 1;
}

// Walks the path one component at a time, from the root or from start. A result of 0 with a null
// node means that only the last name is missing: callers take that as ENOENT or as the spot for a
// new entry. A name missing earlier in the path is ENOENT here.
int MemoryFileSystem::resolve(const std::shared_ptr<Node>& start, std::string_view path, bool followLast,
                              Place* out, int depth) const {
  // depth grows with each link followed inside another, so a link that leads to itself ends in
  // ELOOP instead of endless recursion.
  if (depth > kMaxLinks) return ELOOP;
  if (path.empty()) return ENOENT;
  std::shared_ptr<Node> at = path[0] == '/' ? root_ : start;
  const std::vector<std::string_view> parts = componentsOf(path);
  if (parts.empty()) {
    *out = Place{at, ".", at};
    return 0;
  }
  for (size_t i = 0; i < parts.size(); ++i) {
    if (!at->isFolder()) return ENOTDIR;
    std::shared_ptr<Node> next;
    if (parts[i] == ".") {
      next = at;
    } else if (parts[i] == "..") {
      // The root has no parent, so ".." there stays at the root: "/../a" is "/a".
      next = at->parent.lock();
      if (next == nullptr) next = root_;
    } else if (auto it = at->entries.find(parts[i]); it != at->entries.end()) {
      next = it->second;
    }
    const bool last = i + 1 == parts.size();
    if (last && !(next != nullptr && next->isLink() && followLast)) {
      *out = Place{at, std::string(parts[i]), next};
      return 0;
    }
    if (next == nullptr) return ENOENT;
    if (next->isLink()) {
      Place target;
      // A relative target starts at the folder that holds the link, not at start: a link /d/l with
      // the target "x" leads to /d/x.
      if (int err = resolve(at, next->data, true, &target, depth + 1)) return err;
      // The target's Place is handed on even when its node is null, so that creating a file
      // through a dangling link makes it under the target's name.
      if (last) {
        *out = std::move(target);
        return 0;
      }
      if (target.node == nullptr) return ENOENT;
      next = target.node;
    }
    at = next;
  }
  return ENOENT;  // not reached: the last component returns above
}

int MemoryFileSystem::place(const char* path, bool followLast, Place* out) const {
  return resolve(root_, path, followLast, out);
}

MemoryFileSystem::OpenFile* MemoryFileSystem::openFile(int fd) {
  auto it = open_.find(fd);
  return it == open_.end() ? nullptr : it->second.get();
}

void MemoryFileSystem::fill(const Node& node, struct stat* st) const {
  std::memset(st, 0, sizeof *st);
  st->st_dev = 0x4d46;
  st->st_ino = node.inode;
  st->st_mode = node.mode;
  st->st_nlink = node.links;
  st->st_size = off_t(node.isFolder() ? 4096 : node.data.size());
  st->st_blksize = 4096;
  st->st_blocks = blkcnt_t((node.data.size() + 511) / 512);
  st->st_atim = node.mtime;
  st->st_mtim = node.mtime;
  st->st_ctim = node.ctime;
}

int MemoryFileSystem::openNode(const std::shared_ptr<Node>& start, const char* path, int flags, mode_t mode,
                               int* fd) {
  *fd = -1;
  Place p;
  if (int err = resolve(start, path, !(flags & O_NOFOLLOW), &p)) return err;
  std::shared_ptr<Node> node = p.node;
  if (node != nullptr && (flags & O_CREAT) && (flags & O_EXCL)) return EEXIST;
  if (node == nullptr) {
    if (!(flags & O_CREAT)) return ENOENT;
    node = newNode(S_IFREG, mode);
    node->links = 1;
    p.folder->entries[p.name] = node;
    touch(*p.folder);
  }
  if (node->isLink()) return ELOOP;
  const int access = flags & O_ACCMODE;
  if ((flags & O_DIRECTORY) && !node->isFolder()) return ENOTDIR;
  if (node->isFolder() && access != O_RDONLY) return EISDIR;
  if ((flags & O_TRUNC) && node->isFile() && access != O_RDONLY && !node->data.empty()) {
    // Only the current bytes go. synced keeps the old ones, which return if powerCut comes before
    // the next sync.
    node->data.clear();
    touch(*node);
  }
  *fd = nextFd_++;
  open_[*fd] = std::make_unique<OpenFile>(OpenFile{node, 0, flags, 0});
  return 0;
}

int MemoryFileSystem::open(const char* path, int flags, mode_t mode, int* fd) {
  return openNode(root_, path, flags, mode, fd);
}

int MemoryFileSystem::openAt(int folderFd, const char* name, int flags, mode_t mode, int* fd) {
  *fd = -1;
  OpenFile* folder = openFile(folderFd);
  if (folder == nullptr) return EBADF;
  if (!folder->node->isFolder()) return ENOTDIR;
  return openNode(folder->node, name, flags, mode, fd);
}

int MemoryFileSystem::blockAgain(int fd) { return openFile(fd) == nullptr ? EBADF : 0; }

int MemoryFileSystem::close(int fd) {
  auto it = open_.find(fd);
  if (it == open_.end()) return EBADF;
  // Must come before the OpenFile goes: the lock is counted in the node, where a leftover count
  // would refuse later lockers.
  lock(fd, LOCK_UN);
  open_.erase(it);  // its record lock goes with it
  return 0;
}

int MemoryFileSystem::readAt(int fd, void* buf, size_t n, uint64_t offset, size_t* done) {
  *done = 0;
  OpenFile* f = openFile(fd);
  if (f == nullptr || !f->readable()) return EBADF;
  if (f->node->isFolder()) return EISDIR;
  const std::string& data = f->node->data;
  // Reading at or past the end is no error but gives 0 bytes. In a file of 10 bytes, asking for 5
  // at offset 8 gives 2.
  if (offset >= data.size()) return 0;
  *done = std::min(n, size_t(data.size() - offset));
  std::memcpy(buf, data.data() + offset, *done);
  return 0;
}

int MemoryFileSystem::read(int fd, void* buf, size_t n, size_t* done) {
  *done = 0;
  OpenFile* f = openFile(fd);
  if (f == nullptr) return EBADF;
  if (int err = readAt(fd, buf, n, f->position, done)) return err;
  f->position += *done;
  return 0;
}

int MemoryFileSystem::writeAt(int fd, const void* buf, size_t n, uint64_t offset, size_t* done) {
  *done = 0;
  OpenFile* f = openFile(fd);
  if (f == nullptr || !f->writable()) return EBADF;
  std::string& data = f->node->data;
  // Writing past the end fills the gap with zero bytes: 2 bytes at offset 5 of a 3-byte file make
  // it 7 long, with zeros at 3 and 4.
  if (data.size() < offset + n) data.resize(offset + n, '\0');
  std::memcpy(data.data() + offset, buf, n);
  *done = n;
  touch(*f->node);
  return 0;
}

int MemoryFileSystem::write(int fd, const void* buf, size_t n, size_t* done) {
  *done = 0;
  OpenFile* f = openFile(fd);
  if (f == nullptr || !f->writable()) return EBADF;
  // The end is looked up at each write, so two descriptors that append to one file do not
  // overwrite each other's bytes.
  if (f->flags & O_APPEND) f->position = f->node->data.size();
  if (int err = writeAt(fd, buf, n, f->position, done)) return err;
  f->position += *done;
  return 0;
}

int MemoryFileSystem::seek(int fd, uint64_t offset) {
  OpenFile* f = openFile(fd);
  if (f == nullptr) return EBADF;
  f->position = offset;
  return 0;
}

// A file's sync covers its bytes, a folder's sync the names directly in it. A new file needs both
// to outlast powerCut: without the folder's its name is lost, without its own it comes back empty.
int MemoryFileSystem::sync(int fd) {
  OpenFile* f = openFile(fd);
  if (f == nullptr) return EBADF;
  if (f->node->isFolder()) {
    f->node->syncedEntries = f->node->entries;
  } else {
    f->node->synced = f->node->data;
  }
  return 0;
}

int MemoryFileSystem::truncate(int fd, uint64_t size) {
  OpenFile* f = openFile(fd);
  if (f == nullptr) return EBADF;
  if (!f->writable() || !f->node->isFile()) return EINVAL;
  f->node->data.resize(size, '\0');
  touch(*f->node);
  return 0;
}

int MemoryFileSystem::setMode(int fd, mode_t mode) {
  OpenFile* f = openFile(fd);
  if (f == nullptr) return EBADF;
  f->node->mode = (f->node->mode & S_IFMT) | (mode & 07777);
  return 0;
}

int MemoryFileSystem::lock(int fd, int operation) {
  OpenFile* f = openFile(fd);
  if (f == nullptr) return EBADF;
  Node& node = *f->node;
  const int wanted = operation & ~LOCK_NB;
  if (wanted != LOCK_UN && wanted != LOCK_SH && wanted != LOCK_EX) return EINVAL;
  // Leaves out the descriptor's own lock, so that a sole sharer can go to exclusive: 1 - 1 = 0.
  // With two sharers each sees 1 and is refused, and keeps the shared lock it had.
  const int othersShared = node.sharedLocks - (f->lock == LOCK_SH ? 1 : 0);
  const bool othersExclusive = node.exclusiveLock && f->lock != LOCK_EX;
  // One thread holds every descriptor here: a lock that would wait, waits
  // for ever, so it is refused as a non-blocking one is.
  if ((wanted == LOCK_SH && othersExclusive) || (wanted == LOCK_EX && (othersExclusive || othersShared > 0)))
    return EWOULDBLOCK;
  if (f->lock == LOCK_SH) --node.sharedLocks;
  if (f->lock == LOCK_EX) node.exclusiveLock = false;
  f->lock = wanted == LOCK_UN ? 0 : wanted;
  if (f->lock == LOCK_SH) ++node.sharedLocks;
  if (f->lock == LOCK_EX) node.exclusiveLock = true;
  return 0;
}

// A descriptor holds one range, which a successful call replaces; F_UNLCK drops it whatever start
// and length say. Conflicts are sought among the other descriptors open on the same node, and two
// read locks may overlap.
int MemoryFileSystem::lockBytes(int fd, short type, uint64_t start, uint64_t length) {
  OpenFile* f = openFile(fd);
  if (f == nullptr) return EBADF;
  if (type != F_WRLCK && type != F_RDLCK && type != F_UNLCK) return EINVAL;
  if ((type == F_WRLCK && !f->writable()) || (type == F_RDLCK && !f->readable())) return EBADF;
  const uint64_t end = length == 0 ? UINT64_MAX : start + length;
  if (type != F_UNLCK) {
    for (const auto& [otherFd, other] : open_) {
      if (other.get() == f || other->node != f->node || other->rangeType == F_UNLCK) continue;
      const uint64_t otherEnd = other->rangeLength == 0 ? UINT64_MAX : other->rangeStart + other->rangeLength;
      // A range excludes its end: 0 to 10 and 10 to 20 do not overlap, since 10 < 10 is false.
      const bool overlap = start < otherEnd && other->rangeStart < end;
      if (overlap && (type == F_WRLCK || other->rangeType == F_WRLCK)) return EAGAIN;
    }
  }
  f->rangeType = type;
  f->rangeStart = start;
  f->rangeLength = length;
  return 0;
}

int MemoryFileSystem::status(int fd, struct stat* st) {
  OpenFile* f = openFile(fd);
  if (f == nullptr) return EBADF;
  fill(*f->node, st);
  return 0;
}

int MemoryFileSystem::pathStatus(const char* path, struct stat* st) {
  Place p;
  if (int err = place(path, true, &p)) return err;
  if (p.node == nullptr) return ENOENT;
  fill(*p.node, st);
  return 0;
}

int MemoryFileSystem::linkStatus(const char* path, struct stat* st) {
  Place p;
  if (int err = place(path, false, &p)) return err;
  if (p.node == nullptr) return ENOENT;
  fill(*p.node, st);
  return 0;
}

int MemoryFileSystem::makeFolder(const char* path, mode_t mode) {
  Place p;
  if (int err = place(path, false, &p)) return err;
  if (p.node != nullptr) return EEXIST;
  auto folder = newNode(S_IFDIR, mode);
  folder->links = 1;
  folder->parent = p.folder;
  p.folder->entries[p.name] = folder;
  touch(*p.folder);
  return 0;
}

int MemoryFileSystem::makeSymlink(const char* target, const char* path) {
  Place p;
  if (int err = place(path, false, &p)) return err;
  if (p.node != nullptr) return EEXIST;
  auto node = newNode(S_IFLNK, 0777);
  // The target is kept as text and followed only at lookup, so it need not exist yet.
  node->data = target;
  node->links = 1;
  p.folder->entries[p.name] = node;
  touch(*p.folder);
  return 0;
}

int MemoryFileSystem::unlink(const char* path) {
  Place p;
  if (int err = place(path, false, &p)) return err;
  if (p.node == nullptr) return ENOENT;
  if (p.node->isFolder()) return EISDIR;
  p.folder->entries.erase(p.name);
  --p.node->links;
  touch(*p.folder);
  // The link count changed, so ctime moves; mtime stays, as the bytes did not change.
  p.node->ctime = p.folder->ctime;
  return 0;
}

int MemoryFileSystem::renameIn(const char* from, const char* to, bool replace) {
  Place source, target;
  if (int err = place(from, false, &source)) return err;
  if (source.node == nullptr) return ENOENT;
  if (int err = place(to, false, &target)) return err;
  if (source.name == "." || source.name == ".." || target.name == "." || target.name == "..") return EBUSY;
  if (target.node != nullptr && !replace) return EEXIST;
  // Two names of one node: both stay and nothing changes, as POSIX has it for rename.
  if (target.node == source.node) return 0;
  if (target.node != nullptr) {
    if (target.node->isFolder() && !source.node->isFolder()) return EISDIR;
    if (!target.node->isFolder() && source.node->isFolder()) return ENOTDIR;
    if (target.node->isFolder() && !target.node->entries.empty()) return ENOTEMPTY;
  }
  // Moving /a to /a/b/c climbs from /a/b to /a, meets the source and gives EINVAL. Without this
  // the moved branch would hang from itself, cut off from the root.
  if (source.node->isFolder()) {
    // A folder cannot move into itself.
    for (auto at = target.folder; at != nullptr; at = at->parent.lock()) {
      if (at == source.node) return EINVAL;
    }
  }
  std::shared_ptr<Node> node = source.node;
  source.folder->entries.erase(source.name);
  if (target.node != nullptr) --target.node->links;
  target.folder->entries[target.name] = node;
  // parent must follow the move, or ".." would lead to the old folder.
  if (node->isFolder()) node->parent = target.folder;
  touch(*source.folder);
  touch(*target.folder);
  node->ctime = target.folder->ctime;
  return 0;
}

int MemoryFileSystem::rename(const char* from, const char* to) { return renameIn(from, to, true); }

int MemoryFileSystem::renameNoReplace(const char* from, const char* to) { return renameIn(from, to, false); }

int MemoryFileSystem::link(const char* from, const char* to) {
  Place source, target;
  if (int err = place(from, false, &source)) return err;
  if (source.node == nullptr) return ENOENT;
  if (source.node->isFolder()) return EPERM;
  if (int err = place(to, false, &target)) return err;
  if (target.node != nullptr) return EEXIST;
  target.folder->entries[target.name] = source.node;
  ++source.node->links;
  touch(*target.folder);
  source.node->ctime = target.folder->ctime;
  return 0;
}

int MemoryFileSystem::list(const char* folder, std::vector<FolderEntry>* out) {
  out->clear();
  Place p;
  if (int err = place(folder, true, &p)) return err;
  if (p.node == nullptr) return ENOENT;
  if (!p.node->isFolder()) return ENOTDIR;
  out->reserve(p.node->entries.size());
  for (const auto& [name, node] : p.node->entries) {
    const unsigned char type = node->isFolder() ? DT_DIR : node->isLink() ? DT_LNK : DT_REG;
    out->push_back(FolderEntry{name, type});
  }
  return 0;
}

int MemoryFileSystem::createTemporary(std::string& pathTemplate, int* fd) {
  *fd = -1;
  constexpr std::string_view kX = "XXXXXX";
  if (pathTemplate.size() < kX.size() || pathTemplate.compare(pathTemplate.size() - kX.size(), kX.size(), kX))
    return EINVAL;
  const size_t at = pathTemplate.size() - kX.size();
  for (int tries = 0; tries < 100; ++tries) {
    // The number is written in base 36 with the lowest digit first: 37 gives "110000". O_EXCL
    // makes a name in use fail with EEXIST, which costs one of the 100 tries.
    uint64_t n = nextTemporary_++;
    for (size_t i = 0; i < kX.size(); ++i, n /= 36)
      pathTemplate[at + i] = "0123456789abcdefghijklmnopqrstuvwxyz"[n % 36];
    int err = open(pathTemplate.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600, fd);
    if (err != EEXIST) return err;
  }
  return EEXIST;
}

// Walks the first count parts and makes each missing folder, entered in both entries and
// syncedEntries so that the name is durable in its parent without a sync.
std::shared_ptr<MemoryFileSystem::Node> MemoryFileSystem::durableFolders(
    const std::vector<std::string_view>& parts, size_t count) {
  std::shared_ptr<Node> at = root_;
  for (size_t i = 0; i < count; ++i) {
    auto it = at->entries.find(parts[i]);
    if (it == at->entries.end()) {
      auto folder = newNode(S_IFDIR, 0755);
      folder->links = 1;
      folder->parent = at;
      it = at->entries.emplace(std::string(parts[i]), folder).first;
      at->syncedEntries[std::string(parts[i])] = folder;
      touch(*at);
    }
    at = it->second;
  }
  return at;
}

void MemoryFileSystem::writeFolder(std::string_view path) {
  const std::vector<std::string_view> parts = componentsOf(path);
  durableFolders(parts, parts.size());
}

void MemoryFileSystem::writeFile(std::string_view path, std::string_view bytes) {
  const std::vector<std::string_view> parts = componentsOf(path);
  if (parts.empty()) return;
  std::shared_ptr<Node> at = durableFolders(parts, parts.size() - 1);
  auto& entry = at->entries[std::string(parts.back())];
  // An existing file keeps its node, so its other names and open descriptors see the new bytes.
  if (entry == nullptr || !entry->isFile()) {
    entry = newNode(S_IFREG, 0644);
    entry->links = 1;
    touch(*at);
  }
  at->syncedEntries[std::string(parts.back())] = entry;
  entry->data = entry->synced = std::string(bytes);
  touch(*entry);
}

std::string MemoryFileSystem::readFile(std::string_view path) const {
  Place p;
  if (resolve(root_, path, true, &p) != 0 || p.node == nullptr || !p.node->isFile()) return {};
  return p.node->data;
}

bool MemoryFileSystem::exists(std::string_view path) const {
  Place p;
  return resolve(root_, path, false, &p) == 0 && p.node != nullptr;
}

void MemoryFileSystem::powerCut() {
  // The descriptors go without close, so the locks counted in the nodes are reset by hand below.
  open_.clear();
  // Every node that durable names reach, each once.
  std::vector<std::shared_ptr<Node>> reached{root_};
  std::unordered_set<Node*> seen{root_.get()};
  // Goes by index because push_back may move the vector's storage during the loop. seen keeps a
  // file with two durable names from being listed twice.
  for (size_t i = 0; i < reached.size(); ++i) {
    for (const auto& [name, child] : reached[i]->syncedEntries) {
      if (seen.insert(child.get()).second) reached.push_back(child);
    }
  }
  // Links restart at 0 and are counted again from the restored names, so a file with two durable
  // names ends with 2.
  for (const auto& node : reached) {
    node->links = 0;
    node->sharedLocks = 0;
    node->exclusiveLock = false;
  }
  // No entry names the root, so the recount would leave it at 0.
  root_->links = 1;
  for (const auto& node : reached) {
    if (node->isFolder()) {
      node->entries = node->syncedEntries;
      for (const auto& [name, child] : node->entries) {
        ++child->links;
        // A folder whose move was not synced returns to its old place, and parent must point there
        // again.
        if (child->isFolder()) child->parent = node;
      }
    } else if (node->isFile()) {
      // A file whose name was synced but whose bytes never were comes back empty.
      node->data = node->synced;
    }
  }
}

}  // namespace platform
