// The keyed-file container: fixed-length record files with a chain of free
// records (RecordFile), and B-tree key indexes of fixed-size pages
// (KeyIndex) that share one page cache. The mail index files are a record
// file and a key index of this container; both programs read and write this
// exact on-disk format.
//
// Record file: records of one fixed length L; record n lies at byte n * L.
// Record 0 is the header, data records are numbered from 1 (signed 32-bit).
//
//   Header record
//   offset  width  field
//   0       4      first free record (signed LE), -1 when the chain is empty
//   4       4      number of free records (signed LE)
//   8       4      spare value: 0, or the root page number of a key index
//   12      2      record length L (unsigned LE), at least 14
//   14      L-14   zero
//
// A free record holds the number of the next free record (or -1) in its
// first four bytes. Neither program frees records; appending still takes
// the head of the chain first when there is one.
//
// Key index: a record file whose records are the pages of a B-tree of order
// 8. With key length K a page is 16 * K + 149 bytes (197 for K = 3); page 0
// stands for no page.
//
//   Page
//   offset          width  field
//   0               1      item count, 0 to 16
//   1               4      left child (signed LE): entries before item 1; 0 in a leaf
//   5 + 12 (k - 1)  12     item k, k = 1 to 16
//
//   Item
//   offset  width  field
//   0       4      record number of the entry (signed LE)
//   4       4      right child (signed LE): entries between this item and the next
//   8       1      key length, 0 to 3
//   9       3      key characters (bytes beyond the length carry nothing)
//
// Entries are ordered by key (bytes compared unsigned over the common length,
// then the shorter first), then by ascending record number. Every page but
// the root holds 8 to 16 items, the root 1 to 16, all leaves at one depth.
// Slots beyond the item count keep whatever the page held before; a page
// that the container makes starts zero-filled.
//
// The container of a run (Container) holds the page cache, the fatal state
// and the buffer of a header record being written; every file and index is
// opened on one, which must outlive it while open.
//
// Page cache: one least-recently-used cache shared by every key index
// opened on the same Container. It grows as pages are used, up to
// kPageCacheBuffers buffers of 224 bytes (at most 56 MiB, plus 4 bytes a
// page of each open index for finding its pages; a compile of a million
// entries, about 100,000 pages, at most 135,000 when every page holds 8
// items, never reads a page twice). A changed page reaches the disk
// only when its buffer is reused or its index is closed; header records are
// written only by the create operations and at close, so an index that was
// never closed reads as the empty index its header says. Appended records
// are gathered in a write buffer (64 KiB) and written in order before any
// other write to the file, so the file holds the same bytes as when each
// record is written at once. Reads of records and pages go through blocks of
// about 64 KiB read ahead, at most 512 a file (32 MiB), dropped at every
// write to the file.
//
// Failures: createRecordFile, openRecordFile and openKeyIndex report a file
// that cannot be created or opened through their result. Every other failure
// is fatal: a DOS error on a seek, read, write or close (a short read is 100,
// a short write 101), a wrong record length in a header, a key length above
// 3, and damage read from disk (an item count above 16, a key length byte
// above 3, a child page, root page or record number beyond the end of its
// file, a broken free chain, a tree deeper than its file can hold). The
// fatal path writes the error number, the reason, the file name and the
// record number where there is one on the screen and appends the same as
// one block to the error report file QUILERR.LOG in the current folder, then
// calls the registered fatal-error hook once (a fatal error inside the hook
// ends the program at once, without calling it again) and ends the run
// through platform::endRun with the fatal exit code.
//
// A Container and what is open on it belong to one thread at a time; two
// runs side by side each have their own. Within a run one record file and
// one key index are normally open at a time; RecordFile and KeyIndex objects
// must stay at one address while open (the run's mail index holds them:
// common/mailindex.h).
#ifndef QUIL_COMMON_CONTAINER_H_
#define QUIL_COMMON_CONTAINER_H_

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/dosfile.h"

// Error numbers of the fatal path beyond the DOS ones of platform/fileresult.h.
enum : int {
  kContainerOutOfMemory = 8,   // DOS: insufficient memory
  kContainerInvalidData = 13,  // DOS: invalid data; damage read from disk
  kContainerBadArgument = 1,   // DOS: invalid function; a key length above 3
};

constexpr int kMaxKeyLength = 3;
constexpr int kMaxPageItems = 16;
constexpr int kMinPageItems = 8;
constexpr size_t kRecordHeaderLength = 14;
constexpr size_t kPageHeaderLength = 5;
constexpr size_t kItemLength = 12;
// The page length for key length k: 16 * k + 149.
constexpr size_t pageLength(int keyLength) { return 16 * size_t(keyLength) + 149; }
constexpr size_t kMaxPageLength = pageLength(kMaxKeyLength);
static_assert(kMaxPageLength == 197, "a page of a key index with 3-byte keys is 197 bytes");
static_assert(kPageHeaderLength + kMaxPageItems * kItemLength == 197,
              "16 items of 12 bytes after the 5-byte head");

// Most page buffers the shared cache holds.
constexpr size_t kPageCacheBuffers = size_t(1) << 18;
// Reads go through blocks of whole records of about this size, at most this
// many blocks a file.
constexpr size_t kReadBlockBytes = 64 * 1024;
constexpr size_t kReadBlocksPerFile = 512;

// The key of an entry: 0 to 3 bytes. A length above 3 counts as 3.
struct IndexKey {
  uint8_t length = 0;
  uint8_t chars[kMaxKeyLength] = {0, 0, 0};
};
bool operator==(const IndexKey& a, const IndexKey& b);

struct RecordFile;
struct PageCache;
class Screen;

// The hook that the fatal path calls once before it ends the program; the
// program's clean-up of its open container files. nullptr: none.
using FatalErrorHook = std::function<void()>;

// The container of one run. Plain data; only the container's operations
// change it. Its files are those of disk; the fatal report goes to screen,
// stamped with the time of clock.
struct Container {
  // A container started with startContainer(cacheBuffers).
  Container(Screen& screen, platform::Clock& clock, platform::DosDisk& disk,
            size_t cacheBuffers = kPageCacheBuffers);
  // Indexes still open on it lose their cached pages unwritten.
  ~Container();
  Container(const Container&) = delete;
  Container& operator=(const Container&) = delete;

  Screen& screen;
  platform::Clock& clock;
  platform::DosDisk& disk;
  std::unique_ptr<PageCache> cache;
  FatalErrorHook hook;
  int fatalExitCode = 0;
  bool stopping = false;        // the hook has been called (or is running)
  std::vector<uint8_t> header;  // the header record being written
};

// Writes that the container is about to make into a record file: each a
// run of whole records from record first, bytes long, of the bytes at data.
struct RecordRange {
  int32_t first;
  size_t bytes;
  const uint8_t* data;
};
// Called before the container writes the ranges into file, so that the
// program can keep what they replace (a journal); it returns once that is
// safe, or ends the program through the fatal path.
using WriteGuard = std::function<void(RecordFile& file, const RecordRange* ranges, size_t count)>;

// Copies length bytes of record n (at most a record) into out when the
// blocks read ahead hold them, and returns whether they did. The blocks go at
// every write to the file, so what they hold is what the file holds: a guard
// takes the old bytes from there instead of reading them again.
bool readAheadBytes(const RecordFile& file, int32_t n, size_t length, uint8_t* out);

// An open record file. Plain data; only the container's operations change it.
struct RecordFile {
  RecordFile() = default;
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;

  platform::DosFile file;
  Container* container = nullptr;  // the one it was last opened on
  std::string path;  // the DOS path, for the fatal report
  bool isOpen = false;
  uint16_t recordLength = 0;  // L
  int32_t firstFree = -1;     // header: first record of the free chain
  int32_t freeCount = 0;      // header: number of free records
  int32_t spare = 0;          // header: spare value (a key index's root page)
  int32_t nextRecord = 1;     // the number an append without free chain takes
  // Appended records not yet written: records pendingFirst and up.
  std::vector<uint8_t> pending;
  int32_t pendingFirst = 0;
  // Blocks of whole records read ahead, by block number (empty: not read),
  // and the order in which they were read.
  std::vector<std::vector<uint8_t>> readBlocks;
  std::deque<uint32_t> readOrder;
  // Called before every write into the file while it is open; nullptr:
  // none. Set after the open; the close clears it.
  WriteGuard guard = nullptr;
  // Opened for reading only (OpenFor::kRead): nothing is ever written.
  bool readOnly = false;
};

// One step of a key index cursor: a page and an item position in it
// (0 = before the first item).
struct CursorStep {
  int32_t page;
  int position;
};

// An open key index. Plain data; only the container's operations change it.
struct KeyIndex {
  KeyIndex() = default;
  ~KeyIndex();  // drops its cached pages unwritten when it was not closed
  KeyIndex(const KeyIndex&) = delete;
  KeyIndex& operator=(const KeyIndex&) = delete;

  RecordFile records;  // the pages; records.spare is the root page
  int keyLength = kMaxKeyLength;
  bool duplicatesAllowed = true;
  std::vector<CursorStep> cursor;  // from the root; empty: no current entry
  // Cache buffer of each page (index + 1; 0 = not cached), by page number.
  std::vector<uint32_t> cachedPage;
  int maxDepth = 0;  // deepest tree the current page count can hold
};

// Sets up the page cache of container again (dropping every buffer, changed
// or not), clears the registered fatal-error hook and the fatal state (the
// fatal exit code is 0 again), as a new program starts. cacheBuffers (at
// least 3, at most kPageCacheBuffers) bounds the cache; tests pass a small
// number to exercise reuse of buffers.
void startContainer(Container& container, size_t cacheBuffers = kPageCacheBuffers);

void registerFatalErrorHook(Container& container, FatalErrorHook hook);

// The exit code of a fatal stop: 0 unless the program sets another at
// start-up (the door keeps 0, the compiler sets a non-zero code so that a
// failed compile does not look like success). kFatalExitErrorNumber makes it
// the error number of the failure.
constexpr int kFatalExitErrorNumber = -1;
void setFatalExitCode(Container& container, int code);

// The name of the error report file in the current folder.
constexpr std::string_view kErrorReportFile = "QUILERR.LOG";

// Ends the program through the fatal path with error number error for the
// file at path, record number record (negative: none), and a short reason.
[[noreturn]] void containerFatal(Container& container, int error, std::string_view path, int32_t record,
                                 std::string_view reason);

// Creates the file at path (replacing any file of that name) with the
// header record (empty chain, no free records, spare 0, recordLength, at
// least 14) and opens it; the next record number is 1. Fails with the DOS
// error, nothing done, when the file cannot be created.
platform::FileResult createRecordFile(Container& container, RecordFile& file, std::string_view path,
                                      uint16_t recordLength);

// How an existing file is opened: for reading and writing (a program that
// changes it), or for reading only (one that only looks things up: a file
// it may not write serves it, and its close writes nothing).
enum class OpenFor { kReadWrite, kRead };

// Opens an existing file and reads its header; the next record number is
// the file's size in whole records. Fails with the DOS error when the file
// cannot be opened. A header whose record length differs from
// recordLength, or a file shorter than its header, is fatal. A write into a
// file opened for reading is fatal (5).
platform::FileResult openRecordFile(Container& container, RecordFile& file, std::string_view path,
                                    uint16_t recordLength, OpenFor how = OpenFor::kReadWrite);

// Writes record (recordLength bytes) at the head of the free chain when the
// chain is not empty, else at the next record number, and returns the
// record's number.
int32_t appendRecord(RecordFile& file, const uint8_t* record);

// Reads record number n (1 to the last record) into record (recordLength
// bytes). A number outside the file is fatal.
void readRecord(RecordFile& file, int32_t n, uint8_t* record);

// Writes the header record with the current values and closes the file
// (opened for reading: closes it alone). Does nothing when the file is not
// open.
void closeRecordFile(RecordFile& file);

// Closes the file without writing anything: records still gathered for
// appending are dropped. The fatal path's way out, so that a stop for
// damage leaves the file as it found it; also the way out of a close that
// failed part-way. Does nothing when neither it nor its file is open.
void abandonRecordFile(RecordFile& file);

// Creates a key index at path with the page length for keyLength and writes
// its header (root 0). A key length above 3 or a file that cannot be
// created is fatal.
void createKeyIndex(Container& container, KeyIndex& index, std::string_view path, int keyLength,
                    bool duplicatesAllowed);

// Opens an existing key index as openRecordFile does, reads its root page
// number and clears the cursor. Fails with the DOS error when the file
// cannot be opened. A key length above 3, a header whose record length
// differs from the page length, or a root page beyond the end of the file
// is fatal.
platform::FileResult openKeyIndex(Container& container, KeyIndex& index, std::string_view path, int keyLength,
                                  bool duplicatesAllowed, OpenFor how = OpenFor::kReadWrite);

// Enters (recordNumber, key), the key cut to the key length, after the
// entries with an equal key and lower record numbers. Returns false, with
// nothing entered, only when the same key and record number are present
// (with duplicates not allowed: when an equal key is present). Clears the
// cursor.
bool insertKey(KeyIndex& index, int32_t recordNumber, const IndexKey& key);

// Puts the cursor on the first entry, in entry order, whose key equals key
// (cut to the key length) and sets recordNumber to it. Returns false when
// there is no such entry; the cursor then stands on the first entry that
// sorts after key (cleared when there is none).
bool lookupKey(KeyIndex& index, const IndexKey& key, int32_t& recordNumber);

// Moves the cursor to the next entry in entry order (from a cleared cursor:
// to the first entry) and sets recordNumber and key to it. Returns false,
// and clears the cursor, past the last entry.
bool advanceKey(KeyIndex& index, int32_t& recordNumber, IndexKey& key);

// Writes every changed cached page of the index, releases its buffers,
// stores the root page number in the header and closes the file as
// closeRecordFile does. Does nothing when the index is not open.
void closeKeyIndex(KeyIndex& index);

// Drops the index's cached pages unwritten and closes its file as
// abandonRecordFile does. Does nothing when neither the index nor its file
// is open.
void abandonKeyIndex(KeyIndex& index);

#endif  // QUIL_COMMON_CONTAINER_H_
