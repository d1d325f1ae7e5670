// The board's last-caller record: the user who is logged on, as the board
// leaves it in the file named by LASTUSENAME in its system folder. The door
// reads it at start-up (door/caller.h); quilboard writes it with the same
// codec when it logs a caller on.
#ifndef QUIL_COMMON_LASTCALLER_H_
#define QUIL_COMMON_LASTCALLER_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The board's 1024-byte user record and 59 further bytes.
constexpr size_t kLastCallerRecordSize = 1083;

// The longest name kept from the record.
constexpr size_t kMaxLastCallerName = 35;

// Attribute bit: the user's terminal takes ANSI sequences.
constexpr uint16_t kUserAnsi = 0x0020;

// The fields of the record that the system uses.
struct LastCallerRecord {
  std::string name;        // at most 35 characters, as stored
  uint8_t privilege = 0;   // TWIT 16, DISGRACE 48, NORMAL 80, WORTHY 96, ...
  uint16_t attributes = 0;
};

// Codec of the record (integers little-endian; the other bytes are the
// board's and are written as 0):
//
//   offset  width  field
//        0     36  name         NUL-terminated; without NUL empty
//      138      1  privilege
//      146      2  attributes   bit 0x20: ANSI
void decodeLastCaller(const uint8_t* p, LastCallerRecord& caller);
void encodeLastCaller(const LastCallerRecord& caller, uint8_t* p);

// The privilege level that name stands for, written in upper case: TWIT 16,
// DISGRACE 48, NORMAL 80, WORTHY 96; std::nullopt for any other text.
std::optional<uint8_t> namedPrivilege(std::string_view name);

#endif  // QUIL_COMMON_LASTCALLER_H_
