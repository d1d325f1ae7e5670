// Text routines for the door's screens, the editor and quoting. Strings are
// byte strings of code page 437 of at most 255 characters; positions count
// from 1; the blank is code 32 and nothing else. Upper- and lower-casing
// touch only the ASCII letters.
#ifndef QUIL_COMMON_TEXT_H_
#define QUIL_COMMON_TEXT_H_

#include <cstddef>
#include <string>
#include <string_view>

// Exactly width characters: text, then fill up to the width; a longer text
// keeps its first width characters.
std::string padRight(std::string_view text, size_t width, char fill = ' ');

// Exactly width characters: a shorter text is preceded by
// (width - length) / 2 fill characters and followed by fill up to the width;
// a longer text keeps the width characters from position
// (length - width) / 2 + 1, so the right end loses one more when the excess
// is odd.
std::string padCenter(std::string_view text, size_t width, char fill = ' ');

// A to Z become a to z.
std::string lowerCase(std::string_view text);

// lowerCase, then the first letter a to z at the start of the text or after
// a blank becomes upper case; other characters do not use up the capital,
// so "(ALL users)" becomes "(All Users)".
std::string capitaliseAfterBlanks(std::string_view text);

// A letter: A to Z, a to z, or a letter of code page 437 (the accented
// letters 128 to 154 and 159 to 165, the Greek letters 224 to 235, 237 and
// 238, ß among them).
bool isCp437Letter(char c);

// Which letters a run of letters counts in capitaliseLetterRuns.
enum class LetterRun { kAscii, kCodePage437 };

// Every letter a to z becomes upper case, then every letter A to Z that
// directly follows another letter becomes lower case, so each run of
// letters keeps only its first letter upper case: "jOHN o'bRIEN" gives
// "John O'Brien", C:\FIDO\ECHO.LOG gives C:\Fido\Echo.Log. With
// kCodePage437 the letters of code page 437 belong to a run too, so that
// "JÜRGEN" gives "Jürgen" and not "JüRgen".
std::string capitaliseLetterRuns(std::string_view text, LetterRun run = LetterRun::kAscii);

// mode (either case) "L": removes ch from the start while the text begins
// with it; "R": the same at the end; "B": both; "A": every occurrence. Any
// other mode returns the text unchanged.
std::string stripChar(std::string_view text, char mode, char ch);

// The position of the last ch in text, 0 when there is none.
size_t lastPos(char ch, std::string_view text);

// Removes one trailing backslash from a folder path (a path that ends in two
// keeps one), as every folder taken from the configuration or an area file
// is stored.
void dropTrailingBackslash(std::string& folder);

#endif  // QUIL_COMMON_TEXT_H_
