/*
 * Pads, re-cases and strips text, building a new string from the view it is given;
 * dropTrailingBackslash alone changes its argument in place. Case changes go through the ASCII
 * helpers byte by byte, so a result keeps the length of its input.
 */
#include "common/text.h"

#include <algorithm>
#include <cstdint>

#include "platform/ascii.h"

std::string padRight(std::string_view text, size_t width, char fill) {
  std::string r(text.substr(0, width));
  r.resize(width, fill);
  return r;
}

std::string padCenter(std::string_view text, size_t width, char fill) {
  // Nine characters cut to width 4 have an excess of 5: two go on the left, three on the right.
  if (text.size() >= width) return std::string(text.substr((text.size() - width) / 2, width));
  std::string r((width - text.size()) / 2, fill);
  r += text;
  r.resize(width, fill);
  return r;
}

std::string lowerCase(std::string_view text) {
  std::string r(text);
  for (char& c : r) c = lowerAscii(c);
  return r;
}

std::string capitaliseAfterBlanks(std::string_view text) {
  std::string r = lowerCase(text);
  bool capital = true;  // the next letter starts a word
  for (char& c : r) {
    if (c == ' ') {
      capital = true;
    } else if (c >= 'a' && c <= 'z') {
      if (capital) c = upperAscii(c);
      capital = false;
    }
  }
  return r;
}

bool isCp437Letter(char c) {
  // Where char is signed, bytes from 128 up are negative and would miss the upper ranges without
  // this cast.
  const uint8_t u = uint8_t(c);
  return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= 128 && u <= 154) || (u >= 159 && u <= 165) ||
         (u >= 224 && u <= 235) || u == 237 || u == 238;
}

std::string capitaliseLetterRuns(std::string_view text, LetterRun run) {
  std::string r(text);
  bool afterLetter = false;
  for (char& c : r) {
    c = upperAscii(c);
    const bool ascii = c >= 'A' && c <= 'Z';
    // The letter was just raised to upper case, so it is lowered again inside a run; afterLetter
    // still describes the previous character here.
    if (ascii && afterLetter) c = lowerAscii(c);
    afterLetter = run == LetterRun::kCodePage437 ? isCp437Letter(c) : ascii;
  }
  return r;
}

std::string stripChar(std::string_view text, char mode, char ch) {
  mode = upperAscii(mode);
  std::string r(text);
  switch (mode) {
    case 'A':
      std::erase(r, ch);
      return r;
    case 'L':
    case 'R':
    case 'B':
      break;
    default:
      return r;
  }
  // If the text is nothing but ch, the search gives npos; min turns that into the full size and
  // all of it is erased.
  if (mode != 'R') r.erase(0, std::min(r.find_first_not_of(ch), r.size()));
  if (mode != 'L') {
    size_t last = r.find_last_not_of(ch);
    r.erase(last == std::string::npos ? 0 : last + 1);
  }
  return r;
}

size_t lastPos(char ch, std::string_view text) {
  size_t p = text.rfind(ch);
  return p == std::string_view::npos ? 0 : p + 1;
}

void dropTrailingBackslash(std::string& folder) {
  if (!folder.empty() && folder.back() == '\\') folder.pop_back();
}
