/*
 * Recases paths for display, shifting only A to Z and a to z, by the 32 that separates the two
 * ranges.
 */
#include "compiler/screenforms.h"

namespace {

bool isUpper(char c) { return c >= 'A' && c <= 'Z'; }
bool isLower(char c) { return c >= 'a' && c <= 'z'; }

}  // namespace

std::string properCaseWords(std::string_view text) {
  std::string s(text);
  for (char& c : s) {
    if (isUpper(c)) c = char(c + 32);
  }
  bool wantCapital = true;
  for (char& c : s) {
    // Only a blank or a letter changes the flag, so 1ST becomes 1St.
    if (c == ' ') {
      wantCapital = true;
    } else if (wantCapital && isLower(c)) {
      c = char(c - 32);
      wantCapital = false;
    }
  }
  return s;
}

std::string capitalisedWords(std::string_view text) {
  std::string s(text);
  for (char& c : s) {
    if (isLower(c)) c = char(c - 32);
  }
  // Decide on the upper-cased text, so that a run keeps its first letter only.
  bool previousLetter = false;
  for (char& c : s) {
    // Tested before c is lowered: in ECHO the C, H and O each follow a letter, giving Echo.
    bool letter = isUpper(c);
    if (letter && previousLetter) c = char(c + 32);
    previousLetter = letter;
  }
  return s;
}
