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

constexpr int kMaxTosserTags = 100;
constexpr size_t kTosserTagLength = 32;

struct TagList {
  std::array<std::string, kMaxTosserTags> tags;
  int count = 0;

  // True when some tag equals tag exactly (same length, same bytes).
  bool contains(std::string_view tag) const;
};

// Cuts the bytes of a tosser log into tags as they arrive. A line ends at CR
// (an LF right after it belongs to it) or at LF; a Ctrl-Z ends the file; the
// text after the last line end is a line when it is not empty. Blank lines
// give empty tags. Once the list holds 100 tags the rest is not looked at.
class TagCollector {
 public:
  explicit TagCollector(TagList& list) : list_(list) {}
  // Takes the next bytes of the file. Returns false when nothing more is
  // wanted (the list is full or the file ended with Ctrl-Z).
  bool feed(std::string_view bytes);
  // Ends the file: a last line without a line end becomes a tag.
  void finish();

 private:
  void endLine();

  TagList& list_;
  std::string line_;
  bool lineStarted_ = false;
  bool afterCr_ = false;
  bool ended_ = false;
};

// Fills tags from the tosser log named by the settings (mode U with the tosser
// log in use): writes the "Update using: " lines; a log that cannot be
// opened gives one empty tag, the "EchoToss file: " lines and a log entry.
// With DELETE_ECHOTOSS the log is erased once read. A read or erase error
// ends the program with its DOS error number.
void readTosserLog(TagList& tags);

#endif  // QUIL_COMPILER_TOSSERLOG_H_
