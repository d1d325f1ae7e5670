// The tosser log: the text file in which EchoToss (and the door, after a
// reply) lists the echo areas that received mail, one echo tag per line. The
// update keeps the first 100 lines, each cut to its first 32 characters as
// written, and in mode U updates an echo area only when its tag is among
// them.
#ifndef QUIL_COMPILER_TOSSERLOG_H_
#define QUIL_COMPILER_TOSSERLOG_H_

#include <array>
#include <string>
#include <string_view>

struct CompilerRun;

constexpr int kMaxTosserTags = 100;
constexpr size_t kTosserTagLength = 32;

struct TagList {
  std::array<std::string, kMaxTosserTags> tags;
  int count = 0;

  // True when some tag equals tag exactly (same length, same bytes).
  bool contains(std::string_view tag) const;
};

// Fills tags from the tosser log named by the run's settings (mode U with
// the tosser log in use): writes the "Update using: " lines, then keeps the
// first 100 lines, each cut to 32 characters (blank lines give empty tags),
// waiting on the run's clock for a door that holds the log. A log that
// cannot be opened gives one empty tag, the "EchoToss file: " lines and a
// log entry.
// With DELETE_ECHOTOSS the log is erased once read. A read or erase error
// ends the program with its DOS error number.
void readTosserLog(const CompilerRun& run, TagList& tags);

#endif  // QUIL_COMPILER_TOSSERLOG_H_
