// The two letter-case forms in which the compiler shows paths on its screen.
#ifndef QUIL_COMPILER_SCREENFORMS_H_
#define QUIL_COMPILER_SCREENFORMS_H_

#include <string>
#include <string_view>

// Proper case, for the "Reading " and "Writing " lines of the area table:
// every letter A to Z becomes lower case, then in each run of characters
// between blanks the first letter a to z becomes upper case (other
// characters before it stay). C:\OPUS\QUIL.CFG gives C:\opus\quil.cfg.
std::string properCaseWords(std::string_view text);

// Capitalised words, for the "Update using: " line: every letter a to z
// becomes upper case, then every letter that directly follows another letter
// becomes lower case, so each run of letters keeps only its first letter
// upper case. C:\FIDO\ECHO.LOG gives C:\Fido\Echo.Log.
std::string capitalisedWords(std::string_view text);

#endif  // QUIL_COMPILER_SCREENFORMS_H_
