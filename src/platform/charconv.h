// Character sets of the host's C library (iconv), for the text of messages
// written in a character set other than code page 437, and the door's
// display form of text.
//
// The door's text is code page 437. A character that code page lacks (a
// Cyrillic letter of a CP866 message, a "€" typed by a UTF-8 caller) is
// carried in it as a Unicode run: SO (0x0E), the character's UTF-8, SI
// (0x0F). Message text brings no SO or SI into the door's text (the output
// filter drops both, names have their control characters blanked), a typed
// run is taken only as one character that may be typed, and an SO or SI
// that begins no well-formed run (a sysop's screen file may hold one) is an
// ordinary byte. At the edge where text leaves, a run becomes what the other
// side takes: its UTF-8 on a UTF-8 terminal, its code page 437
// transliteration elsewhere.
#ifndef QUIL_PLATFORM_CHARCONV_H_
#define QUIL_PLATFORM_CHARCONV_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

constexpr char kRunStart = '\x0e';  // SO
constexpr char kRunEnd = '\x0f';    // SI

// Converts text of the iconv character set named to UTF-8. A byte that is
// no character of the set (a broken UTF-8 sequence, an unassigned code)
// becomes "?". False, with out untouched, when the host has no such set.
bool iconvToUtf8(const char* charsetName, std::string_view text, std::string& out);

// The code page 437 form of one Unicode character that code page 437 lacks,
// by the C library's transliteration ("Ł" gives "L", "€" "EUR", "Ж" "Zh"):
// at least one character, "?" when there is none. Never a control
// character.
std::string transliterateToCp437(uint32_t codePoint);

// Decodes one UTF-8 character from the front of text: its code point and
// length; a broken or overlong sequence gives 0xFFFD and length 1.
uint32_t decodeUtf8(std::string_view text, size_t& length);

// Appends the UTF-8 of codePoint to out.
void appendUtf8(uint32_t codePoint, std::string& out);

// Appends text in the door's display form to out as code page 437: every
// run becomes its characters in code page 437 (exact where the code page
// has them, else transliterated); every other byte is appended as it is.
void appendShownAsCp437(std::string_view text, std::string& out);

// Where the last character of door text begins: a run that ends it counts
// as one character (the runs a caller types hold one each).
inline size_t lastCharacterStart(std::string_view text) {
  if (text.empty()) return 0;
  if (text.back() == kRunEnd) {
    size_t start = text.rfind(kRunStart);
    if (start != std::string_view::npos) return start;
  }
  return text.size() - 1;
}

// A character a caller may type into a text that code page 437 lacks: from
// U+00A0 on, none of the line and paragraph separators, the marks that turn
// the direction of text, the byte order mark, the specials or surrogates.
bool isTypedText(uint32_t codePoint);

// The longest Unicode run a line hands on: SO, four bytes of UTF-8, SI.
constexpr size_t kTypedRunLimit = 6;

// The length of the Unicode run that begins at text[at] (SO, the UTF-8 of
// one or more characters from U+0080 on, SI), 0 when none does: an SO or SI
// that is no part of a well-formed run is a byte like any other, shown as
// it is (as a sysop's screen file may hold one).
size_t runLength(std::string_view text, size_t at);

// True when text holds a Unicode run.
inline bool holdsRun(std::string_view text) { return text.find(kRunStart) != std::string_view::npos; }

}  // namespace platform

#endif  // QUIL_PLATFORM_CHARCONV_H_
