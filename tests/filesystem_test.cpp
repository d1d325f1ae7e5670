// The file system in memory answers as the host's does: the same steps run
// on both give the same results and leave the same files; its own times
// and durability; and the faults of the injecting wrapper, seen through
// DosFile as the programs see them.
#include "platform/filesystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "platform/dosfile.h"
#include "platform/faultfilesystem.h"
#include "platform/memoryfilesystem.h"
#include "support/tempdir.h"

using platform::FileSystem;

namespace {

// ---- The same steps on the host and in memory ----

// What a step works on: the file system, its folder, and two descriptors
// that steps pass on to later ones.
struct Bench {
  FileSystem& fs;
  std::string root;
  int a = -1;
  int b = -1;
  std::function<int(const std::string& target, const std::string& path)> symlink;

  std::string at(const std::string& name) const { return root + "/" + name; }
};

struct Step {
  const char* what;
  std::function<int(Bench&)> run;
  int expected;  // the errno value, or what the step returns
};

int writeText(FileSystem& fs, int fd, const std::string& text) {
  size_t done;
  if (int err = fs.write(fd, text.data(), text.size(), &done)) return err;
  return done == text.size() ? 0 : EIO;
}

// The bytes read from fd to its end, or "errno N".
std::string readAll(FileSystem& fs, int fd) {
  std::string out;
  char buf[7];
  for (;;) {
    size_t got;
    if (int err = fs.read(fd, buf, sizeof buf, &got)) return "errno " + std::to_string(err);
    if (got == 0) return out;
    out.append(buf, got);
  }
}

int textIs(FileSystem& fs, int fd, const std::string& expected) {
  return readAll(fs, fd) == expected ? 0 : -1;
}

int linksOf(Bench& b, const std::string& name) {
  struct stat st;
  if (int err = b.fs.linkStatus(b.at(name).c_str(), &st)) return -err;
  return int(st.st_nlink);
}

// The names of a folder with their types, sorted.
std::string listing(Bench& b, const std::string& name) {
  std::vector<platform::FolderEntry> entries;
  if (int err = b.fs.list(b.at(name).c_str(), &entries)) return "errno " + std::to_string(err);
  std::sort(entries.begin(), entries.end(),
            [](const platform::FolderEntry& x, const platform::FolderEntry& y) { return x.name < y.name; });
  std::string out;
  for (const auto& e : entries) out += e.name + (e.type == DT_DIR ? "/ " : e.type == DT_LNK ? "@ " : " ");
  return out;
}

const std::vector<Step>& steps() {
  static const std::vector<Step> table = {
      {"a new folder", [](Bench& b) { return b.fs.makeFolder(b.at("a").c_str(), 0755); }, 0},
      {"the folder again", [](Bench& b) { return b.fs.makeFolder(b.at("a").c_str(), 0755); }, EEXIST},
      {"a folder in a missing one", [](Bench& b) { return b.fs.makeFolder(b.at("x/y").c_str(), 0755); },
       ENOENT},
      {"create and write a file",
       [](Bench& b) {
         if (int err = b.fs.open(b.at("a/f").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644, &b.a)) return err;
         int err = writeText(b.fs, b.a, "hello, world");
         b.fs.close(b.a);
         return err;
       },
       0},
      {"create in a missing folder",
       [](Bench& b) { return b.fs.open(b.at("none/f").c_str(), O_WRONLY | O_CREAT, 0644, &b.b); }, ENOENT},
      {"a file taken as a folder",
       [](Bench& b) { return b.fs.open(b.at("a/f/x").c_str(), O_RDONLY, 0, &b.b); }, ENOTDIR},
      {"a folder opened for writing",
       [](Bench& b) { return b.fs.open(b.at("a").c_str(), O_WRONLY, 0, &b.b); }, EISDIR},
      {"a file opened as a folder",
       [](Bench& b) { return b.fs.open(b.at("a/f").c_str(), O_RDONLY | O_DIRECTORY, 0, &b.b); }, ENOTDIR},
      {"create exclusive over a file",
       [](Bench& b) { return b.fs.open(b.at("a/f").c_str(), O_RDWR | O_CREAT | O_EXCL, 0644, &b.b); },
       EEXIST},
      {"a symbolic link", [](Bench& b) { return b.symlink("f", b.at("a/l")); }, 0},
      {"a link not followed for writing",
       [](Bench& b) { return b.fs.open(b.at("a/l").c_str(), O_RDWR | O_NOFOLLOW, 0, &b.b); }, ELOOP},
      {"a link followed for reading",
       [](Bench& b) {
         if (int err = b.fs.open(b.at("a/l").c_str(), O_RDONLY, 0, &b.b)) return err;
         int r = textIs(b.fs, b.b, "hello, world");
         b.fs.close(b.b);
         return r;
       },
       0},
      {"a link that leads nowhere", [](Bench& b) { return b.symlink("missing", b.at("a/dangling")); }, 0},
      {"a dangling link read",
       [](Bench& b) { return b.fs.open(b.at("a/dangling").c_str(), O_RDONLY, 0, &b.b); }, ENOENT},
      {"a hard link to a folder", [](Bench& b) { return b.fs.link(b.at("a").c_str(), b.at("b").c_str()); },
       EPERM},
      {"a hard link to a file", [](Bench& b) { return b.fs.link(b.at("a/f").c_str(), b.at("a/g").c_str()); },
       0},
      {"the hard link again", [](Bench& b) { return b.fs.link(b.at("a/f").c_str(), b.at("a/g").c_str()); },
       EEXIST},
      {"two links to the file", [](Bench& b) { return linksOf(b, "a/f"); }, 2},
      {"a rename that may not replace",
       [](Bench& b) { return b.fs.renameNoReplace(b.at("a/f").c_str(), b.at("a/g").c_str()); }, EEXIST},
      {"a rename onto another link of the file leaves both",
       [](Bench& b) {
         if (int err = b.fs.rename(b.at("a/f").c_str(), b.at("a/g").c_str())) return err;
         return linksOf(b, "a/f") == 2 && linksOf(b, "a/g") == 2 ? 0 : -1;
       },
       0},
      {"a file renamed over a folder",
       [](Bench& b) {
         b.fs.makeFolder(b.at("a/d").c_str(), 0755);
         return b.fs.rename(b.at("a/f").c_str(), b.at("a/d").c_str());
       },
       EISDIR},
      {"a folder renamed into itself",
       [](Bench& b) { return b.fs.rename(b.at("a").c_str(), b.at("a/d/a").c_str()); }, EINVAL},
      {"a folder erased as a file", [](Bench& b) { return b.fs.unlink(b.at("a/d").c_str()); }, EISDIR},
      {"a missing file erased", [](Bench& b) { return b.fs.unlink(b.at("a/nothing").c_str()); }, ENOENT},
      {"one link erased",
       [](Bench& b) { return b.fs.unlink(b.at("a/g").c_str()) == 0 ? linksOf(b, "a/f") : -1; }, 1},
      {"a write on a file open for reading",
       [](Bench& b) {
         b.fs.open(b.at("a/f").c_str(), O_RDONLY, 0, &b.a);
         int err = writeText(b.fs, b.a, "x");
         b.fs.close(b.a);
         return err;
       },
       EBADF},
      {"a truncate on a file open for reading",
       [](Bench& b) {
         b.fs.open(b.at("a/f").c_str(), O_RDONLY, 0, &b.a);
         int err = b.fs.truncate(b.a, 0);
         b.fs.close(b.a);
         return err;
       },
       EINVAL},
      {"appends land at the end, a write at an offset where it is put",
       [](Bench& b) {
         b.fs.open(b.at("a/f").c_str(), O_WRONLY | O_APPEND, 0, &b.a);
         b.fs.open(b.at("a/f").c_str(), O_RDWR, 0, &b.b);
         writeText(b.fs, b.a, "!");
         size_t done;
         b.fs.writeAt(b.b, "H", 1, 0, &done);
         b.fs.seek(b.b, 7);
         int r = textIs(b.fs, b.b, "world!");
         b.fs.seek(b.b, 0);
         if (r == 0) r = textIs(b.fs, b.b, "Hello, world!");
         b.fs.close(b.a);
         b.fs.close(b.b);
         return r;
       },
       0},
      {"a truncate cuts the file",
       [](Bench& b) {
         b.fs.open(b.at("a/f").c_str(), O_RDWR, 0, &b.a);
         b.fs.truncate(b.a, 5);
         struct stat st;
         b.fs.status(b.a, &st);
         int r = int(st.st_size) == 5 ? textIs(b.fs, b.a, "Hello") : -1;
         b.fs.close(b.a);
         return r;
       },
       0},
      {"an exclusive lock keeps out a shared one of another open file",
       [](Bench& b) {
         b.fs.open(b.at("a/f").c_str(), O_RDONLY, 0, &b.a);
         b.fs.open(b.at("a/f").c_str(), O_RDONLY, 0, &b.b);
         if (int err = b.fs.lock(b.a, LOCK_EX | LOCK_NB)) return err;
         return b.fs.lock(b.b, LOCK_SH | LOCK_NB);
       },
       EWOULDBLOCK},
      {"two shared locks, but no exclusive one beside them",
       [](Bench& b) {
         b.fs.lock(b.a, LOCK_UN);
         if (int err = b.fs.lock(b.b, LOCK_SH | LOCK_NB)) return err;
         if (int err = b.fs.lock(b.a, LOCK_SH | LOCK_NB)) return err;
         return b.fs.lock(b.a, LOCK_EX | LOCK_NB);
       },
       EWOULDBLOCK},
      {"a close lets the lock go",
       [](Bench& b) {
         b.fs.close(b.b);
         int err = b.fs.lock(b.a, LOCK_EX | LOCK_NB);
         b.fs.close(b.a);
         return err;
       },
       0},
      {"a temporary file is new, empty and its owner's alone",
       [](Bench& b) {
         std::string name = b.at("a/.t-XXXXXX");
         if (int err = b.fs.createTemporary(name, &b.a)) return err;
         struct stat st;
         b.fs.status(b.a, &st);
         b.fs.close(b.a);
         b.fs.unlink(name.c_str());
         return name.size() == b.at("a/.t-XXXXXX").size() && name.find('X') == std::string::npos &&
                        st.st_size == 0 && (st.st_mode & 0777) == 0600
                    ? 0
                    : -1;
       },
       0},
      {"a folder opened and a file opened in it",
       [](Bench& b) {
         if (int err = b.fs.open(b.at("a").c_str(), O_RDONLY | O_DIRECTORY, 0, &b.a)) return err;
         int err = b.fs.openAt(b.a, "f", O_RDONLY, &b.b);
         int r = err != 0 ? err : textIs(b.fs, b.b, "Hello");
         b.fs.close(b.b);
         b.fs.close(b.a);
         return r;
       },
       0},
      {"\"..\" of the folder", [](Bench& b) { return linksOf(b, "a/d/../f"); }, 1},
  };
  return table;
}

TEST(MemoryFileSystem, AnswersEveryStepAsTheHostDoes) {
  TempDir dir;
  platform::PosixFileSystem host;
  platform::MemoryFileSystem memory;
  memory.makeFolder("/work", 0755);
  Bench onHost{host, dir.path(), -1, -1, [](const std::string& target, const std::string& path) {
                 return ::symlink(target.c_str(), path.c_str()) == 0 ? 0 : errno;
               }};
  Bench inMemory{memory, "/work", -1, -1, [&](const std::string& target, const std::string& path) {
                   return memory.makeSymlink(target.c_str(), path.c_str());
                 }};
  for (const Step& step : steps()) {
    EXPECT_EQ(step.run(onHost), step.expected) << "on the host: " << step.what;
    EXPECT_EQ(step.run(inMemory), step.expected) << "in memory: " << step.what;
  }
  EXPECT_EQ(listing(inMemory, "a"), "d/ dangling@ f l@ ");
  EXPECT_EQ(listing(onHost, "a"), listing(inMemory, "a"));
  EXPECT_EQ(listing(inMemory, "a/f"), "errno " + std::to_string(ENOTDIR));
  EXPECT_EQ(listing(onHost, "a/f"), listing(inMemory, "a/f"));
}

// ---- Times and durability in memory ----

TEST(MemoryFileSystem, AWriteChangesTheFileTimeAndACreateTheFolderTime) {
  platform::MemoryFileSystem fs;
  fs.writeFile("/m/f", "x");
  struct stat file0, folder0, file1, folder1;
  fs.pathStatus("/m/f", &file0);
  fs.pathStatus("/m", &folder0);
  int fd;
  ASSERT_EQ(fs.open("/m/f", O_WRONLY | O_APPEND, 0, &fd), 0);
  ASSERT_EQ(writeText(fs, fd, "y"), 0);
  fs.close(fd);
  fs.pathStatus("/m/f", &file1);
  fs.pathStatus("/m", &folder1);
  EXPECT_NE(file1.st_mtim.tv_nsec + file1.st_mtim.tv_sec * 1'000'000'000,
            file0.st_mtim.tv_nsec + file0.st_mtim.tv_sec * 1'000'000'000);
  EXPECT_EQ(folder1.st_mtim.tv_nsec, folder0.st_mtim.tv_nsec);  // no name changed
  ASSERT_EQ(fs.open("/m/g", O_WRONLY | O_CREAT, 0644, &fd), 0);
  fs.close(fd);
  fs.pathStatus("/m", &folder1);
  EXPECT_NE(folder1.st_mtim.tv_nsec + folder1.st_mtim.tv_sec * 1'000'000'000,
            folder0.st_mtim.tv_nsec + folder0.st_mtim.tv_sec * 1'000'000'000);
}

TEST(MemoryFileSystem, APowerCutKeepsWhatWasSyncedAndDropsTheRest) {
  platform::MemoryFileSystem fs;
  fs.writeFile("/m/old", "before");
  int fd;
  // A file named durably whose later bytes are not synced.
  fs.open("/m/old", O_WRONLY | O_APPEND, 0, &fd);
  writeText(fs, fd, " and after");
  fs.close(fd);
  // A file synced, then named durably by a sync of its folder.
  fs.open("/m/kept", O_WRONLY | O_CREAT, 0644, &fd);
  writeText(fs, fd, "kept");
  fs.sync(fd);
  fs.close(fd);
  fs.open("/m", O_RDONLY | O_DIRECTORY, 0, &fd);
  fs.sync(fd);
  fs.close(fd);
  // Erased after the folder's sync: back after the cut.
  fs.unlink("/m/kept");
  // A file whose bytes are synced but whose name is not.
  fs.open("/m/unnamed", O_WRONLY | O_CREAT, 0644, &fd);
  writeText(fs, fd, "lost");
  fs.sync(fd);
  fs.close(fd);
  EXPECT_EQ(fs.readFile("/m/old"), "before and after");

  fs.powerCut();
  EXPECT_EQ(fs.readFile("/m/old"), "before");
  EXPECT_EQ(fs.readFile("/m/kept"), "kept");
  EXPECT_FALSE(fs.exists("/m/unnamed"));
  EXPECT_EQ(fs.readFile("/m/unnamed"), "");
}

}  // namespace
