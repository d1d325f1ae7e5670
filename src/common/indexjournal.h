// Atomic changes of the index: the area table QUILAREA.DAT and the mail
// index QUILMAIL.DAT / QUILMAIL.IDX change together or not at all, whatever
// cuts a run off (a signal, SIGKILL, a power cut).
//
// A full compile writes the three files under temporary names (the last
// character of the extension becomes "$": QUILAREA.DA$, QUILMAIL.DA$,
// QUILMAIL.ID$), syncs them, and then puts them in place through a
// roll-forward journal: the journal QUILMAIL.JNL says "F", is synced, the
// three renames follow, and the journal is erased. A journal "F" met later
// means that the three files were complete: the renames still to do are
// done.
//
// An update changes the files in place under a rollback journal, as a
// database keeps one: before its first write the journal holds the sizes
// of the three files and the whole area table; before a record or page
// inside the old end of QUILMAIL.DAT or QUILMAIL.IDX is overwritten, its
// old bytes are added to the journal and the journal synced. At the end
// the index files are synced, then the area table (its next-message marks
// are written last), and the erase of the journal commits the update. A
// journal "R" met later is rolled back: the old bytes are written back and
// each file is cut to its old size, which gives the index of before.
//
//   Journal header (little-endian)
//   offset  width  field
//   0       8      "QUILJNL" and 0x1A
//   8       1      'R' (an update to roll back) or 'F' (a compile to finish)
//   9       8      size of QUILAREA.DAT before the update ('F': 0)
//   17      8      size of QUILMAIL.DAT before
//   25      8      size of QUILMAIL.IDX before
//   33      4      checksum of bytes 0 to 32
//
//   Entry ('R' only; entries follow the header to the end of the file)
//   0       1      file: 0 QUILAREA.DAT, 1 QUILMAIL.DAT, 2 QUILMAIL.IDX
//   1       8      offset in that file
//   9       4      length n, at most 65,536
//   13      n      the bytes that were there before
//   13 + n  4      checksum of the entry's bytes before it
//
// A journal whose header does not check was cut off while it was made,
// before any index file changed: it is erased. Entries are read up to the
// first one that does not check (cut off while it was added, before the
// write it guards) or that lies beyond its file's old end.
//
// Recovery runs in whichever program meets a journal first, under the
// exclusive index lock: quilcomp at the start of every run, the door when
// it finds one before it searches. Temporary files of a compile that did
// not finish are erased then too.
#ifndef QUIL_COMMON_INDEXJOURNAL_H_
#define QUIL_COMMON_INDEXJOURNAL_H_

#include <csignal>
#include <memory>
#include <string>
#include <string_view>

#include "platform/dosdisk.h"
#include "platform/fileresult.h"

struct MailIndex;

// The journal's name beside the index files in PATH_TO_QUILMAIL.
constexpr std::string_view kIndexJournalName = "QUILMAIL.JNL";

// The DOS paths of one index: its three files and its journal.
struct IndexFiles {
  std::string areaTable;  // QUILAREA.DAT
  std::string mailData;   // QUILMAIL.DAT
  std::string mailIndex;  // QUILMAIL.IDX
  std::string journal;    // QUILMAIL.JNL
};

// The files of the index in mailPath (PATH_TO_QUILMAIL) with the given
// paths of the three files; the journal lies in mailPath.
IndexFiles indexFilesIn(const std::string& mailPath, const std::string& areaTable,
                        const std::string& mailData, const std::string& mailIndex);

// The temporary name a full compile writes path under: its last character
// becomes "$".
std::string temporaryIndexName(const std::string& path);

// True when a journal or a temporary file of a compile lies beside the
// index: something for recoverIndex to do.
bool indexLeftoversExist(platform::DosDisk& disk, const IndexFiles& files);

// Finishes or undoes what a run that was cut off left (see above) and
// erases the temporary files of an unfinished compile. The caller holds the
// index lock exclusively. Fails with the DOS error that stopped it (the
// journal then stays for the next try).
platform::FileResult recoverIndex(platform::DosDisk& disk, const IndexFiles& files);

// The change of the index that one run makes: its update's rollback
// journal or its compile's temporary files, with what undoing it on the way
// out needs at hand (the host paths resolved, a buffer for the journal's
// entries), so that undoing it makes system calls only. The run owns it and
// hands it to the calls below, which alone change it. While a change is
// under way a termination signal's clean-up undoes it: the signal handler
// reaches the journal through the one pointer it can see, which points at
// the journal that began a change last until that journal is destroyed (a
// program makes one change at a time). Its files are those of disk, which
// must outlive it.
class IndexJournal {
 public:
  explicit IndexJournal(platform::DosDisk& disk);
  ~IndexJournal();
  IndexJournal(const IndexJournal&) = delete;
  IndexJournal& operator=(const IndexJournal&) = delete;

  platform::DosDisk& disk;
  struct UpdateState;
  struct CompileState;
  std::unique_ptr<UpdateState> update;  // the update's journal, from beginUpdateJournal
  volatile sig_atomic_t updateActive = 0;
  std::unique_ptr<CompileState> compile;  // the compile's files, from beginCompileFiles
  volatile sig_atomic_t compileActive = 0;
};

// ---- The update ----

// Starts the update's journal once the area table and both mail files of
// mail are open (common/mailindex.h): their sizes now are the sizes of
// before, and every later write into the mail files is guarded. The journal
// itself is made at the first write.
void beginUpdateJournal(IndexJournal& journal, const IndexFiles& files, MailIndex& mail);

// To call once the mail files are closed and before the area table's
// records are rewritten: the journal is made if it was not (it keeps the
// whole table), and the mail files' changes are made durable first.
void journalAreaTableWrites(IndexJournal& journal);

// Commits the update: syncs what it changed and erases the journal. Fails
// with the DOS error (the journal then stays: the program's way out, or
// else the next run, rolls the update back).
platform::FileResult commitUpdate(IndexJournal& journal);

// ---- The full compile ----

// Marks the start of a full compile's temporary files: from now on an end
// of the program before commitCompile erases them.
void beginCompileFiles(IndexJournal& journal, const IndexFiles& files);

// Whether the final name path can take a compiled file: true when nothing
// is there, or a plain file that may be written.
bool canPutInPlace(platform::DosDisk& disk, const std::string& path);

// Puts the three compiled files in place (see above), the termination
// signals held meanwhile. Fails with the DOS error, failedPath set to the
// file that could not be put in place; with failedPath the mail data file
// nothing changed.
platform::FileResult commitCompile(IndexJournal& journal, std::string& failedPath);

// ---- Every way out ----

// What a run that ends before its commit leaves: a compile's temporary
// files are erased, an update is rolled back. Only system calls: safe in
// the exit clean-up that a signal handler runs (platform/process.h).
void abandonIndexChange(IndexJournal& journal);

#endif  // QUIL_COMMON_INDEXJOURNAL_H_
