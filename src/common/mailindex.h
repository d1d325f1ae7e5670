// The mail index: the hand-over from the compiler to the door. QUILMAIL.DAT
// is a record file of 15-byte mail index records, one per indexed message,
// numbered from 1 in the order written; QUILMAIL.IDX is a key index with
// 3-byte keys and duplicates allowed that holds one entry per record: its
// number and the index key made from the record's name key.
//
// The run that uses the index owns a MailIndex, the pair of open files, and
// hands it to the small functions below (the door's DoorCall holds one for
// the search; the compiler's full compile and update each make their own).
// abandonOpenMailIndex is the fatal-error hook that both programs register
// on the run's container. Failures other than a file that cannot be
// created or opened end the program through the container's fatal path.
#ifndef QUIL_COMMON_MAILINDEX_H_
#define QUIL_COMMON_MAILINDEX_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/container.h"
#include "common/runcontext.h"

// One indexed message.
struct MailIndexRecord {
  uint32_t nameKey = 0;       // name key of the recipient (the to-name)
  uint8_t areaRecord = 0;     // 0-based record number of the area in QUILAREA.DAT
  int16_t messageNumber = 0;  // n of the message file n.MSG
};

//   Mail index record (little-endian)
//   offset  width  field
//   0       4      reserved: the free-chain link while free; written as 0
//   4       4      nameKey (unsigned)
//   8       1      areaRecord
//   9       2      messageNumber (signed)
//   11      4      reserved; written as 0
constexpr size_t kMailIndexRecordLength = 15;

// The index files in PATH_TO_QUILMAIL, named alike by the door and the
// compiler: the mail records, their index by name key, and the area table.
constexpr std::string_view kMailDataName = "QUILMAIL.DAT";
constexpr std::string_view kMailIndexName = "QUILMAIL.IDX";
constexpr std::string_view kAreaTableName = "QUILAREA.DAT";

// The path of the file name in the mail folder mailPath (kept without a
// trailing backslash): mailPath, "\\" and name.
std::string mailFolderFile(std::string_view mailPath, std::string_view name);

// The lock file beside the index files in PATH_TO_QUILMAIL: the compiler
// holds it exclusively for a whole run, the door shared while it searches
// (platform/filelock.h). Its content is never read; it stays empty.
constexpr std::string_view kIndexLockName = "QUILMAIL.LCK";
void encodeMailIndexRecord(const MailIndexRecord& record, uint8_t* out);  // 15 bytes
MailIndexRecord decodeMailIndexRecord(const uint8_t* in);                 // 15 bytes

// The key length of QUILMAIL.IDX.
constexpr int kMailKeyLength = 3;

// The index key of a name key: its four bytes, least significant first, read
// as a length-prefixed string: byte 0 is the length (above 3 taken as 3),
// bytes 1 to 3 the characters.
IndexKey indexKeyOf(uint32_t nameKey);

// The mail files of one run: QUILMAIL.DAT and QUILMAIL.IDX, closed until
// createMailIndex or openMailIndex opens them on the run's container. It
// must stay at one address while its files are open (the container's rule),
// and one index is open at a time: createMailIndex and openMailIndex make it
// the run's index in use, which the fatal-error hook abandons;
// closeMailIndex gives that up. An index that goes away with its files open
// (a run that stops and unwinds) closes them without writing into them, as
// the hook does.
struct MailIndex {
  MailIndex() = default;
  ~MailIndex();
  MailIndex(const MailIndex&) = delete;
  MailIndex& operator=(const MailIndex&) = delete;

  RecordFile recordFile;      // QUILMAIL.DAT
  KeyIndex keyIndex;          // QUILMAIL.IDX
  RunContext* run = nullptr;  // the run it was last made or opened for
};

// Full compile: creates both files (replacing them). Fails with the DOS
// error, neither file created, when QUILMAIL.DAT cannot be created; a key
// index that cannot be created is fatal.
platform::FileResult createMailIndex(RunContext& run, MailIndex& mail, std::string_view dataPath,
                                     std::string_view indexPath);

// Update and mail search: opens both files, for reading and writing (the
// update) or for reading only (the search: its close writes nothing).
// A file that is no whole number of records (cut short, or not a file of
// this index) counts as one that cannot be opened. When error is not
// nullptr it receives the failure of the open that failed (success for a
// file that opened but is no whole number of records).
enum class MailIndexOpen {
  kOpened,
  kDataMissing,   // QUILMAIL.DAT cannot be opened; nothing is open
  kIndexMissing,  // QUILMAIL.IDX cannot be opened; QUILMAIL.DAT was closed again
};
MailIndexOpen openMailIndex(RunContext& run, MailIndex& mail, std::string_view dataPath,
                            std::string_view indexPath, OpenFor how = OpenFor::kReadWrite,
                            platform::FileResult* error = nullptr);

// Appends record to QUILMAIL.DAT and enters its number under the index key
// of its name key. Returns the record number.
int32_t addMailRecord(MailIndex& mail, const MailIndexRecord& record);

// The run of one name's mail, in ascending record number. firstMailRecord
// looks up the index key of nameKey and reads the first record of that key
// that carries nameKey; nextMailRecord advances to the next such record.
// Names can share an index key, so records of other names under the key are
// passed over (one readRecord each). Each gives kRecord with record set, or
// kEnd at the end of the run (the entries end or the next entry has another
// index key), or kMismatch when an entry names a record whose name key
// gives another index key: QUILMAIL.DAT and QUILMAIL.IDX are not of one
// compile, and the run cannot be trusted.
enum class MailRun { kRecord, kEnd, kMismatch };
MailRun firstMailRecord(MailIndex& mail, uint32_t nameKey, MailIndexRecord& record);
MailRun nextMailRecord(MailIndex& mail, uint32_t nameKey, MailIndexRecord& record);

// Closes the mail record file and the key index, each only when it is open
// (rewriting their headers); mail is no longer the index in use.
void closeMailIndex(MailIndex& mail);

// Closes both files of the run's index in use, each only when it is open,
// without writing anything into them: the fatal-error hook of both
// programs, so that a stop for damage leaves the files as it found them.
// Does nothing when no index is in use.
void abandonOpenMailIndex(RunContext& run);

#endif  // QUIL_COMMON_MAILINDEX_H_
