// The user key table: the name keys of the board's users, read from the
// board's user-name index USER.IDX (4-byte little-endian name keys, no
// header, kept by the board's user manager). The full compile indexes a
// message only when its recipient's key is in the table (or the recipient is
// the broadcast name). Any number of users is held; a lookup costs a binary
// search, not a pass over every user.
#ifndef QUIL_COMPILER_USERKEYS_H_
#define QUIL_COMPILER_USERKEYS_H_

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

struct CompilerSettings;
struct RunContext;

// The keys of one board, sorted, for a binary search per message.
class UserKeys {
 public:
  // Makes keys the table (the keys of USER.IDX in file order).
  void set(std::vector<uint32_t> keys);
  // True when key is one of the table's keys.
  bool contains(uint32_t key) const;
  size_t count() const { return keys_.size(); }

 private:
  std::vector<uint32_t> keys_;
};

// Reads USER.IDX of the board directory of settings into keys, writing the
// "Reading User Records." lines, the three memory stats and the count. A
// file that cannot be opened gets the I/O error report (exit code the DOS
// error); an empty file or one that cannot be read in full gives "Error
// reading your USER.IDX, please reindex with OMan" and exit code
// kExitBadUserIndex. The whole records of a file whose size is no multiple
// of 4 are used; the bytes after them are ignored. A file too large for the
// memory the host has gives exit code kExitHeapOverflow.
void loadUserKeys(RunContext& run, const CompilerSettings& settings, UserKeys& keys);

// The name keys read from USER.IDX bytes: one per whole 4-byte record.
std::vector<uint32_t> decodeUserKeys(std::string_view bytes);

#endif  // QUIL_COMPILER_USERKEYS_H_
