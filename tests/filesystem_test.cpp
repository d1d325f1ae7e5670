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

#include "platform/atomicwrite.h"
#include "platform/dosfile.h"
#include "platform/faultfilesystem.h"
#include "platform/filesearch.h"
#include "platform/memoryfilesystem.h"
#include "support/tempdir.h"

using platform::FileSystem;

namespace {

// ---- The same steps on the host and in memory ----

// What a step works on: the file system, its folder, and two descriptors
// that steps pass on to later ones.
struct Bench {
  // Held by reference: the table of steps is shared, and everything that differs between the host
  // and memory comes in through the Bench.
  FileSystem& fs;
  std::string root;
  // Kept in the Bench and not in a step because some steps leave both descriptors open for the
  // next: the three lock steps work on one pair of open files.
  int a = -1;
  int b = -1;
  // A link is made by ::symlink on the host and by makeSymlink in memory, so each bench brings its
  // own call. The target is stored as given: "f" in a/l means a/f.
  std::function<int(const std::string& target, const std::string& path)> symlink;

  std::string at(const std::string& name) const { return root + "/" + name; }
};

// One call to compare on both file systems; what only names it in a failure message. Checks made
// inside run come back as -1, which no errno value equals.
struct Step {
  const char* what;
  std::function<int(Bench&)> run;
  int expected;  // the errno value, or what the step returns
};

// Makes a single write and does not carry on a short one: a count below the size of the text is
// reported as EIO, so no step goes on with half a text.
int writeText(FileSystem& fs, int fd, const std::string& text) {
  size_t done;
  if (int err = fs.write(fd, text.data(), text.size(), &done)) return err;
  return done == text.size() ? 0 : EIO;
}

// The bytes read from fd to its end, or "errno N".
std::string readAll(FileSystem& fs, int fd) {
  std::string out;
  // Small on purpose in effect: the 12 bytes of "hello, world" take more than one read, so the
  // position must move on between reads for the text to come out right.
  char buf[7];
  for (;;) {
    size_t got;
    if (int err = fs.read(fd, buf, sizeof buf, &got)) return "errno " + std::to_string(err);
    // A read of no bytes without an error is the end of the file.
    if (got == 0) return out;
    out.append(buf, got);
  }
}

// Reads from the present position, not from the start; a caller that wants the whole file must be
// at offset 0.
int textIs(FileSystem& fs, int fd, const std::string& expected) {
  return readAll(fs, fd) == expected ? 0 : -1;
}

// Opens a/f with flags, runs op on the descriptor and closes it again:
// what op returns.
int onFileOpen(Bench& b, int flags, const std::function<int(int fd)>& op) {
  (void)b.fs.open(b.at("a/f").c_str(), flags, 0, &b.a);  // a step: its outcome shows in the step compared
  const int r = op(b.a);
  (void)b.fs.close(b.a);  // a step: its outcome shows in the step compared
  return r;
}

int linksOf(Bench& b, const std::string& name) {
  struct stat st;
  // The error is negated to keep it apart from a count: ENOENT is 2 on Linux, and a missing file
  // would otherwise pass for one with two links.
  if (int err = b.fs.linkStatus(b.at(name).c_str(), &st)) return -err;
  return int(st.st_nlink);
}

// The names of a folder with their types, sorted.
std::string listing(Bench& b, const std::string& name) {
  std::vector<platform::FolderEntry> entries;
  if (int err = b.fs.list(b.at(name).c_str(), &entries)) return "errno " + std::to_string(err);
  // Two file systems need not list a folder in the same order, so the names are sorted before they
  // are compared.
  std::sort(entries.begin(), entries.end(),
            [](const platform::FolderEntry& x, const platform::FolderEntry& y) { return x.name < y.name; });
  std::string out;
  // The type is part of the text: a folder d, a link l and a file f give "d/ f l@ ", so a link
  // listed as a plain file shows up as a difference.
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
         (void)b.fs.close(b.a);  // a step: its outcome shows in the step compared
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
         (void)b.fs.close(b.b);  // a step: its outcome shows in the step compared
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
         (void)b.fs.makeFolder(b.at("a/d").c_str(), 0755);  // a step: its outcome shows in the step compared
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
       [](Bench& b) { return onFileOpen(b, O_RDONLY, [&](int fd) { return writeText(b.fs, fd, "x"); }); },
       EBADF},
      {"a truncate on a file open for reading",
       [](Bench& b) { return onFileOpen(b, O_RDONLY, [&](int fd) { return b.fs.truncate(fd, 0); }); },
       EINVAL},
      {"appends land at the end, a write at an offset where it is put",
       [](Bench& b) {
         (void)b.fs.open(b.at("a/f").c_str(), O_WRONLY | O_APPEND, 0,
                         &b.a);  // a step: its outcome shows in the step compared
         (void)b.fs.open(b.at("a/f").c_str(), O_RDWR, 0,
                         &b.b);  // a step: its outcome shows in the step compared
         writeText(b.fs, b.a, "!");
         size_t done;
         (void)b.fs.writeAt(b.b, "H", 1, 0, &done);  // a step: its outcome shows in the step compared
         (void)b.fs.seek(b.b, 7);                    // a step: its outcome shows in the step compared
         int r = textIs(b.fs, b.b, "world!");
         (void)b.fs.seek(b.b, 0);  // a step: its outcome shows in the step compared
         if (r == 0) r = textIs(b.fs, b.b, "Hello, world!");
         (void)b.fs.close(b.a);  // a step: its outcome shows in the step compared
         (void)b.fs.close(b.b);  // a step: its outcome shows in the step compared
         return r;
       },
       0},
      {"a read at an offset leaves the position alone",
       [](Bench& b) {
         return onFileOpen(b, O_RDONLY, [&](int fd) {
           char buf[5];
           size_t got;
           (void)b.fs.readAt(fd, buf, sizeof buf, 7, &got);  // a step: its outcome shows in the step compared
           int r = std::string(buf, got) == "world" ? textIs(b.fs, fd, "Hello, world!") : -1;
           (void)b.fs.readAt(fd, buf, sizeof buf, 40,
                             &got);  // a step: its outcome shows in the step compared
           return r == 0 ? int(got) : r;
         });
       },
       0},
      {"a truncate cuts the file",
       [](Bench& b) {
         return onFileOpen(b, O_RDWR, [&](int fd) {
           (void)b.fs.truncate(fd, 5);  // a step: its outcome shows in the step compared
           struct stat st;
           (void)b.fs.status(fd, &st);  // a step: its outcome shows in the step compared
           return int(st.st_size) == 5 ? textIs(b.fs, fd, "Hello") : -1;
         });
       },
       0},
      {"an exclusive lock keeps out a shared one of another open file",
       [](Bench& b) {
         (void)b.fs.open(b.at("a/f").c_str(), O_RDONLY, 0,
                         &b.a);  // a step: its outcome shows in the step compared
         (void)b.fs.open(b.at("a/f").c_str(), O_RDONLY, 0,
                         &b.b);  // a step: its outcome shows in the step compared
         if (int err = b.fs.lock(b.a, LOCK_EX | LOCK_NB)) return err;
         return b.fs.lock(b.b, LOCK_SH | LOCK_NB);
       },
       EWOULDBLOCK},
      {"two shared locks, but no exclusive one beside them",
       [](Bench& b) {
         (void)b.fs.lock(b.a, LOCK_UN);  // a step: its outcome shows in the step compared
         if (int err = b.fs.lock(b.b, LOCK_SH | LOCK_NB)) return err;
         if (int err = b.fs.lock(b.a, LOCK_SH | LOCK_NB)) return err;
         return b.fs.lock(b.a, LOCK_EX | LOCK_NB);
       },
       EWOULDBLOCK},
      {"a close lets the lock go",
       [](Bench& b) {
         (void)b.fs.close(b.b);  // a step: its outcome shows in the step compared
         int err = b.fs.lock(b.a, LOCK_EX | LOCK_NB);
         (void)b.fs.close(b.a);  // a step: its outcome shows in the step compared
         return err;
       },
       0},
      {"a record write lock keeps out one of another open file on the same byte",
       [](Bench& b) {
         (void)b.fs.open(b.at("a/f").c_str(), O_RDWR, 0,
                         &b.a);  // a step: its outcome shows in the step compared
         (void)b.fs.open(b.at("a/f").c_str(), O_RDWR, 0,
                         &b.b);  // a step: its outcome shows in the step compared
         if (int err = b.fs.lockBytes(b.a, F_WRLCK, 0, 1)) return err;
         return b.fs.lockBytes(b.b, F_RDLCK, 0, 1);
       },
       EAGAIN},
      {"but not one on other bytes, nor a whole-file flock",
       [](Bench& b) {
         if (int err = b.fs.lockBytes(b.b, F_WRLCK, 1, 4)) return err;
         return b.fs.lock(b.b, LOCK_EX | LOCK_NB);
       },
       0},
      {"a record lock goes with its open file's close",
       [](Bench& b) {
         (void)b.fs.close(b.a);  // a step: its outcome shows in the step compared
         int err = b.fs.lockBytes(b.b, F_WRLCK, 0, 1);
         (void)b.fs.close(b.b);  // a step: its outcome shows in the step compared
         return err;
       },
       0},
      {"a record write lock needs a file open for writing",
       [](Bench& b) {
         return onFileOpen(b, O_RDONLY, [&](int fd) { return b.fs.lockBytes(fd, F_WRLCK, 0, 1); });
       },
       EBADF},
      {"a temporary file is new, empty and its owner's alone",
       [](Bench& b) {
         std::string name = b.at("a/.t-XXXXXX");
         if (int err = b.fs.createTemporary(name, &b.a)) return err;
         struct stat st;
         (void)b.fs.status(b.a, &st);      // a step: its outcome shows in the step compared
         (void)b.fs.close(b.a);            // a step: its outcome shows in the step compared
         (void)b.fs.unlink(name.c_str());  // a step: its outcome shows in the step compared
         // The six X were replaced (a random letter may be an X itself).
         return name.size() == b.at("a/.t-XXXXXX").size() && !name.ends_with("XXXXXX") && st.st_size == 0 &&
                        (st.st_mode & 0777) == 0600
                    ? 0
                    : -1;
       },
       0},
      {"a folder opened and a file opened in it",
       [](Bench& b) {
         if (int err = b.fs.open(b.at("a").c_str(), O_RDONLY | O_DIRECTORY, 0, &b.a)) return err;
         int err = b.fs.openAt(b.a, "f", O_RDONLY, 0, &b.b);
         int r = err != 0 ? err : textIs(b.fs, b.b, "Hello");
         (void)b.fs.close(b.b);  // a step: its outcome shows in the step compared
         (void)b.fs.close(b.a);  // a step: its outcome shows in the step compared
         return r;
       },
       0},
      {"\"..\" of the folder", [](Bench& b) { return linksOf(b, "a/d/../f"); }, 1},
  };
  return table;
}

// Each step runs on the host first and then in memory, both against the same written value, so a
// wrong expectation shows on the real file system too. A failed step does not stop the run, and
// later failures may only follow from it.
TEST(MemoryFileSystem, AnswersEveryStepAsTheHostDoes) {
  TempDir dir;
  platform::PosixFileSystem host;
  platform::MemoryFileSystem memory;
  // Stands in for the temporary folder, which the host already has.
  memory.makeFolder("/work", 0755);
  // The host call reports failure as -1 with the reason in errno; the steps want the reason
  // itself.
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
  // What the steps leave: a/g and the temporary file are erased again, and the rest must be there
  // with its type.
  EXPECT_EQ(listing(inMemory, "a"), "d/ dangling@ f l@ ");
  EXPECT_EQ(listing(onHost, "a"), listing(inMemory, "a"));
  EXPECT_EQ(listing(inMemory, "a/f"), "errno " + std::to_string(ENOTDIR));
  EXPECT_EQ(listing(onHost, "a/f"), listing(inMemory, "a/f"));
}

// ---- Times and durability in memory ----

TEST(MemoryFileSystem, AWriteChangesTheFileTimeAndACreateTheFolderTime) {
  platform::MemoryFileSystem fs;
  // Makes the folder /m along with the file, as nothing here makes it first.
  fs.writeFile("/m/f", "x");
  struct stat file0, folder0, file1, folder1;
  fs.pathStatus("/m/f", &file0);
  fs.pathStatus("/m", &folder0);
  int fd;
  // Opened without O_CREAT, so only bytes change and the folder keeps its names.
  ASSERT_EQ(fs.open("/m/f", O_WRONLY | O_APPEND, 0, &fd), 0);
  ASSERT_EQ(writeText(fs, fd, "y"), 0);
  fs.close(fd);
  fs.pathStatus("/m/f", &file1);
  fs.pathStatus("/m", &folder1);
  // Seconds and nanoseconds are joined into one number, since the nanoseconds alone could be equal
  // in two different seconds.
  EXPECT_NE(file1.st_mtim.tv_nsec + file1.st_mtim.tv_sec * 1'000'000'000,
            file0.st_mtim.tv_nsec + file0.st_mtim.tv_sec * 1'000'000'000);
  EXPECT_EQ(folder1.st_mtim.tv_nsec, folder0.st_mtim.tv_nsec);  // no name changed
  ASSERT_EQ(fs.open("/m/g", O_WRONLY | O_CREAT, 0644, &fd), 0);
  fs.close(fd);
  fs.pathStatus("/m", &folder1);
  EXPECT_NE(folder1.st_mtim.tv_nsec + folder1.st_mtim.tv_sec * 1'000'000'000,
            folder0.st_mtim.tv_nsec + folder0.st_mtim.tv_sec * 1'000'000'000);
}

// Bytes and names are made durable apart: a sync of a file keeps its bytes, a sync of the folder
// keeps the names in it. Each file below has a different share of the two.
TEST(MemoryFileSystem, APowerCutKeepsWhatWasSyncedAndDropsTheRest) {
  platform::MemoryFileSystem fs;
  // Counts as being on the disk at once: "before" outlives the cut although nothing here syncs it.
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
  // A folder is synced through a descriptor of its own. Without this, /m/kept would be lost like
  // /m/unnamed, synced bytes or not.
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
  // Until the power goes, readers see the unsynced bytes as well.
  EXPECT_EQ(fs.readFile("/m/old"), "before and after");

  fs.powerCut();
  EXPECT_EQ(fs.readFile("/m/old"), "before");
  EXPECT_EQ(fs.readFile("/m/kept"), "kept");
  EXPECT_FALSE(fs.exists("/m/unnamed"));
  // A missing file reads as "", the same as an empty one, so only exists tells the two apart.
  EXPECT_EQ(fs.readFile("/m/unnamed"), "");
}

}  // namespace

// ---- Faults, seen through DosFile ----

using Kind = platform::FaultFileSystem::Kind;

class Faults : public ::testing::Test {
 protected:
  void SetUp() override {
    memory.writeFile("/c/MAIL/1.MSG", "first");
    dosDisk.setDriveRoot('C', "/c");
  }

  // The names in /c/MAIL, hidden ones too.
  std::string mailNames() {
    std::vector<platform::FolderEntry> entries;
    memory.list("/c/MAIL", &entries);
    std::string out;
    for (const auto& e : entries) out += e.name + " ";
    return out;
  }

  platform::MemoryFileSystem memory;
  platform::FaultFileSystem faults{memory};
  platform::DosDisk dosDisk{faults};
};

struct FailCase {
  const char* what;
  Kind kind;
  int err;
  std::function<platform::FileResult()> call;
  int dosError;
};

TEST_F(Faults, TheNthOperationOfAKindFailsWithTheDosErrorOfItsErrno) {
  platform::DosFile file;
  const std::vector<FailCase> cases = {
      {"open, too many files", Kind::kOpen, EMFILE,
       [&] { return file.open(dosDisk, "C:\\MAIL\\1.MSG", platform::DosFile::Access::kRead); }, 4},
      {"create, access denied", Kind::kOpen, EACCES, [&] { return file.create(dosDisk, "C:\\MAIL\\3.MSG"); },
       5},
      {"read, a failing disk", Kind::kRead, EIO,
       [&] {
         (void)file.open(dosDisk, "C:\\MAIL\\1.MSG",
                         platform::DosFile::Access::kRead);  // a failed open shows as the read's error
         char buf[5];
         return file.readExact(buf, sizeof buf);
       },
       platform::kReadFault},
      {"write, a failing disk", Kind::kWrite, EIO,
       [&] {
         (void)file.create(dosDisk, "C:\\MAIL\\3.MSG");  // a failed create shows as the write's error
         return file.write("abc", 3);
       },
       101},
      {"sync, a failing disk", Kind::kSync, EIO,
       [&] {
         (void)file.open(dosDisk, "C:\\MAIL\\1.MSG",
                         platform::DosFile::Access::kReadWrite);  // a failed open shows as the sync's error
         return file.sync();
       },
       101},
      {"erase, access denied", Kind::kUnlink, EPERM, [&] { return dosDisk.eraseFile("C:\\MAIL\\1.MSG"); }, 5},
      {"search, access denied", Kind::kList, EACCES,
       [&] {
         std::vector<platform::DirEntry> found;
         return platform::findFiles(dosDisk, "C:\\MAIL\\*.MSG", platform::kAttrAnyFile, found);
       },
       5},
  };
  // Each call once as it goes, then again with its last operation of the
  // kind failing (an open of the file itself, not of its folder).
  auto fresh = [&] {
    (void)file.close();  // closed only to start afresh
    memory.unlink("/c/MAIL/3.MSG");
    memory.writeFile("/c/MAIL/1.MSG", "first");
    dosDisk.useFileSystem(faults);  // no listing kept from before
  };
  for (const FailCase& c : cases) {
    fresh();
    const int before = faults.count(c.kind);
    ASSERT_EQ(c.call().code(), 0) << c.what;
    const int used = faults.count(c.kind) - before;
    fresh();
    faults.failNth(c.kind, used, c.err);
    EXPECT_EQ(c.call().code(), c.dosError) << c.what;
  }
  fresh();
  // Only the nth fails: here the second of three opens, EIO being the
  // disk's failure (a read fault), not a file that may not be read.
  faults.failNth(Kind::kOpen, 2, EIO);
  EXPECT_EQ(file.open(dosDisk, "C:\\MAIL\\1.MSG", platform::DosFile::Access::kRead).code(), 0);
  EXPECT_EQ(file.open(dosDisk, "C:\\MAIL\\1.MSG", platform::DosFile::Access::kRead).code(),
            platform::kReadFault);
  EXPECT_EQ(file.open(dosDisk, "C:\\MAIL\\1.MSG", platform::DosFile::Access::kRead).code(), 0);
}

TEST_F(Faults, AShortWriteIsCarriedOnAndAFullDiskLeavesNoHalfLine) {
  platform::DosFile file;
  ASSERT_EQ(file.create(dosDisk, "C:\\MAIL\\LOG.TXT").code(), 0);
  faults.shortWrite(1, 2);
  EXPECT_EQ(file.write("one\r\n", 5).code(), 0);
  EXPECT_EQ(memory.readFile("/c/MAIL/LOG.TXT"), "one\r\n");
  (void)file.close();  // what the file holds is checked above

  ASSERT_EQ(file.openAppend(dosDisk, "C:\\MAIL\\LOG.TXT").code(), 0);
  faults.shortWrite(1, 3);
  faults.fullDiskFrom(2);
  size_t left = 99;
  EXPECT_EQ(file.appendWhole("two\r\n", 5, &left).code(), 101);
  EXPECT_EQ(memory.readFile("/c/MAIL/LOG.TXT"), "one\r\n");
  EXPECT_EQ(left, 0u);
  EXPECT_EQ(file.write("x", 1).code(), 101);
}

// A full disk whose cut of the half line fails too (the truncate, or the
// size query before it): the half line stays, and the append says how much
// of it, so that the caller can name it.
TEST_F(Faults, AHalfLineThatCannotBeCutOffAgainIsCounted) {
  for (Kind kind : {Kind::kTruncate, Kind::kStatus}) {
    platform::FaultFileSystem faults(memory);  // faults of this case alone
    dosDisk.useFileSystem(faults);
    platform::DosFile file;
    ASSERT_EQ(file.create(dosDisk, "C:\\MAIL\\LOG.TXT").code(), 0);
    ASSERT_EQ(file.write("one\r\n", 5).code(), 0);
    faults.shortWrite(1, 3);
    faults.fullDiskFrom(2);
    // The size before the write is the first status; the one after it fails.
    faults.failNth(kind, kind == Kind::kStatus ? 2 : 1, EIO);
    size_t left = 0;
    EXPECT_EQ(file.appendWhole("two\r\n", 5, &left).code(), 101) << int(kind);
    EXPECT_EQ(memory.readFile("/c/MAIL/LOG.TXT"), "one\r\ntwo") << int(kind);
    EXPECT_EQ(left, 3u) << int(kind);
    (void)file.close();  // what the file holds is checked above
  }
}

// A new file, failed at each of its operations in turn: reported written
// and whole, or not there at all, and no temporary file left behind.
TEST_F(Faults, ANewFileFailedAtAnyOperationIsWholeOrAbsent) {
  const std::string bytes(3000, 'm');
  ASSERT_EQ(platform::createNewFile(dosDisk, "C:\\MAIL\\2.MSG", bytes).code(), 0);
  std::vector<std::pair<Kind, int>> counts;
  for (size_t k = 0; k < platform::FaultFileSystem::kKinds; ++k) {
    if (faults.count(Kind(k)) > 0) counts.emplace_back(Kind(k), faults.count(Kind(k)));
  }
  ASSERT_FALSE(counts.empty());
  int failures = 0;
  for (const auto& [kind, count] : counts) {
    for (int n = 1; n <= count; ++n) {
      memory.unlink("/c/MAIL/2.MSG");
      dosDisk.useFileSystem(faults);
      faults.failNth(kind, n, EIO);
      const int code = platform::createNewFile(dosDisk, "C:\\MAIL\\2.MSG", bytes).code();
      const std::string where = "operation " + std::to_string(n) + " of kind " + std::to_string(int(kind));
      if (code == 0) {
        EXPECT_EQ(memory.readFile("/c/MAIL/2.MSG"), bytes) << where;
        EXPECT_EQ(mailNames(), "1.MSG 2.MSG ") << where;
      } else {
        ++failures;
        EXPECT_EQ(mailNames(), "1.MSG ") << where;
      }
    }
  }
  EXPECT_GT(failures, 3);
}

// A power cut after each operation of a new file and of a file replaced:
// a new file reported written survives whole, any other is whole or
// absent; a file replaced keeps its old bytes or has the new ones.
TEST_F(Faults, APowerCutAfterAnyOperationLeavesFilesWholeOrAsBefore) {
  const std::string bytes(3000, 'n');
  platform::MemoryFileSystem probe;
  platform::FaultFileSystem counting(probe);
  probe.writeFile("/c/MAIL/1.MSG", "first");
  dosDisk.useFileSystem(counting);
  ASSERT_EQ(platform::createNewFile(dosDisk, "C:\\MAIL\\2.MSG", bytes).code(), 0);
  const int newFileOps = counting.operations();
  ASSERT_EQ(platform::replaceFileAtomically(dosDisk, "C:\\MAIL\\1.MSG", bytes).code(), 0);
  const int replaceOps = counting.operations() - newFileOps;

  // Both outcomes are met on the way: the sweep cuts before and after.
  int lost = 0, kept = 0;
  for (int n = 1; n <= newFileOps; ++n) {
    platform::MemoryFileSystem disk;
    disk.writeFile("/c/MAIL/1.MSG", "first");
    platform::FaultFileSystem cut(disk);
    dosDisk.useFileSystem(cut);
    cut.powerCutAfter(n);
    const int code = platform::createNewFile(dosDisk, "C:\\MAIL\\2.MSG", bytes).code();
    dosDisk.useFileSystem(faults);
    disk.powerCut();
    const std::string after = disk.readFile("/c/MAIL/2.MSG");
    if (code == 0) {
      EXPECT_EQ(after, bytes) << "cut after operation " << n;
    }
    EXPECT_TRUE(after.empty() ? !disk.exists("/c/MAIL/2.MSG") : after == bytes)
        << "cut after operation " << n;
    ++(after.empty() ? lost : kept);
  }
  EXPECT_GT(lost, 0);
  EXPECT_GT(kept, 0);
  int old = 0, replaced = 0;
  for (int n = 1; n <= replaceOps; ++n) {
    platform::MemoryFileSystem disk;
    disk.writeFile("/c/MAIL/1.MSG", "first");
    platform::FaultFileSystem cut(disk);
    dosDisk.useFileSystem(cut);
    cut.powerCutAfter(n);
    (void)platform::replaceFileAtomically(dosDisk, "C:\\MAIL\\1.MSG",
                                          bytes);  // the file after the cut is what counts
    dosDisk.useFileSystem(faults);
    disk.powerCut();
    const std::string after = disk.readFile("/c/MAIL/1.MSG");
    EXPECT_TRUE(after == "first" || after == bytes) << "cut after operation " << n << ": " << after.size();
    ++(after == "first" ? old : replaced);
  }
  // The replace does not sync its folder: a cut anywhere in it gives the
  // old bytes back.
  EXPECT_EQ(old, replaceOps);
  EXPECT_EQ(replaced, 0);
}
