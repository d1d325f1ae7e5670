// The records that a door call's steps hand each other: the text the editor
// writes, the quote file's lines as the + command read them back, and what a
// reply packet says of a reply's header. Plain records without behaviour of
// their own, so that every step (the editor, its commands, quoting, saving,
// the reply packet) and the call's state (doorcall.h) can hold them without
// including one another.
#ifndef QUIL_DOOR_CALLRECORDS_H_
#define QUIL_DOOR_CALLRECORDS_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/charset.h"

constexpr int16_t kEditorLineCount = 100;  // lines in the buffer
constexpr size_t kEditorLineLength = 80;   // characters a buffer line keeps

// The message being written: lines 1 to 100.
struct EditorBuffer {
  std::array<std::string, kEditorLineCount> lines;  // lines[0] is line 1

  std::string& line(int16_t n) { return lines[size_t(n - 1)]; }
  const std::string& line(int16_t n) const { return lines[size_t(n - 1)]; }
  // Stores text (door text) as line n, cut to 80 characters.
  void setLine(int16_t n, std::string_view text) { line(n) = cutShown(text, kEditorLineLength); }
};

constexpr size_t kQuoteLineLimit = 96;  // quote file lines read back

// The quote file's lines as the + command read them back.
struct QuoteBuffer {
  std::array<std::string, kQuoteLineLimit> lines;
  size_t count = 0;
};

// What a reply of a reply packet says of its own header, in the door's
// code page 437; an empty field says nothing.
struct ReplyHeader {
  std::string toName;
  std::string subject;
};

#endif  // QUIL_DOOR_CALLRECORDS_H_
