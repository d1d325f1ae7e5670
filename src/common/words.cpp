/*
 * Finds words in a single forward walk that counts each change from blank to non-blank.
 * extractWords calls wordStart twice, for its first word and for the word after its last.
 */
#include "common/words.h"

#include "platform/ascii.h"

uint8_t wordCount(std::string_view s) {
  uint8_t count = 0;
  bool inWord = false;
  for (char c : s) {
    if (c == ' ') {
      inWord = false;
    } else if (!inWord) {
      inWord = true;
      ++count;
    }
  }
  return count;
}

size_t wordStart(std::string_view s, size_t p, unsigned n) {
  if (s.empty() || n == 0 || p == 0 || p > s.size()) return 0;
  unsigned counted = 0;
  bool inWord = false;
  for (size_t i = p - 1; i < s.size(); ++i) {
    if (s[i] == ' ') {
      inWord = false;
    } else if (!inWord) {
      inWord = true;
      if (++counted == n) return i + 1;
    }
  }
  return 0;
}

std::string extractWords(std::string_view s, unsigned first, unsigned count) {
  if (s.empty() || count == 0) return {};
  size_t start = wordStart(s, 1, first);
  if (start == 0) return {};
  size_t end = s.size();  // position of the last character taken
  // Counting from start makes the first wanted word number 1. For words 1 and 2 of "one two
  // three", next is 10, end starts at 9 and steps back to 7.
  if (size_t next = wordStart(s, start, count + 1); next != 0) {
    end = next - 1;
    while (end > start && s[end - 1] == ' ') --end;
  }
  return std::string(s.substr(start - 1, end - start + 1));
}

std::string upperCase(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = upperAscii(c);
  return r;
}
