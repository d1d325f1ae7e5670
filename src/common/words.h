// The word functions on which the configuration syntax, the quoting and the
// editor's word wrap rest.
//
// A word is a longest run of characters other than the blank (code 32); only
// the blank separates words, a tab is an ordinary word character. Positions
// count from 1. Strings are byte strings of code page 437 of at most 255
// characters.
#ifndef QUIL_COMMON_WORDS_H_
#define QUIL_COMMON_WORDS_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The number of words in s.
uint8_t wordCount(std::string_view s);

// The position of the first character of the n-th word of s, counting words
// from position p (the walk starts between words, so a p inside a word
// counts the rest of that word as word 1). 0 when s is empty, n is 0, p is 0
// or beyond the end of s, or the end of s comes before the n-th word.
size_t wordStart(std::string_view s, size_t p, unsigned n);

// The text of s from the first character of word `first` to the last
// character of word first + count - 1, with the blanks between those words
// as they stand. When no word follows the last one taken, the text runs to
// the end of s, trailing blanks included. Empty when s is empty, word `first`
// does not exist or count is 0.
std::string extractWords(std::string_view s, unsigned first, unsigned count);

// s with a to z replaced by A to Z; every other byte stays as it is.
std::string upperCase(std::string_view s);

#endif  // QUIL_COMMON_WORDS_H_
