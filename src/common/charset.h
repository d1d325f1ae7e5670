// The character set of a message and the conversions of its text.
//
// A message names the character set of its names, subject and text by a
// kludge line (FTS-5003):
//   ^ACHRS: <charset> <level>     ("^ACHRS: UTF-8 4", "^ACHRS: CP866 2")
// or, in older mail, ^ACHARSET: <charset> or ^ACODEPAGE: <number>. A message
// without one, or with a character set this system does not know, is code
// page 437, the board's own.
//
// Inside the door, text is code page 437 with Unicode runs for what that
// code page lacks (platform/charconv.h): doorText gives that form of a
// message's text, exactly; the edges where text leaves make of it what the
// other side takes (UTF-8 for a UTF-8 caller, code page 437 for the board's
// files, the keys of names and the log). The bytes 0 to 127 mean the same
// in every character set here, so ANSI sequences and line ends pass every
// conversion as they are.
#ifndef QUIL_COMMON_CHARSET_H_
#define QUIL_COMMON_CHARSET_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/msgfile.h"
#include "platform/dosfile.h"

struct Charset {
  enum class Kind : uint8_t { kCp437, kUtf8, kHost };
  Kind kind = Kind::kCp437;
  const char* hostName = "CP437";  // the C library's name of the set (kHost)

  bool operator==(const Charset& other) const {
    return kind == other.kind && std::string_view(hostName) == std::string_view(other.hostName);
  }
};

constexpr Charset kCp437Charset{};
constexpr Charset kUtf8Charset{Charset::Kind::kUtf8, "UTF-8"};

// The character set named by the value of a ^ACHRS or ^ACHARSET kludge
// ("UTF-8 4", "LATIN-1 2"; the level is optional and not looked at) or, with
// codePage, of a ^ACODEPAGE kludge ("866"). Names are compared without regard
// to case; an unknown one gives code page 437.
Charset charsetNamed(std::string_view value, bool codePage = false);

// The character set of a message from the first of its ^ACHRS, ^ACHARSET or
// ^ACODEPAGE lines (lines 1 to lineCount); code page 437 without one.
Charset messageCharset(const MessageRecord& msg);

// The character set named by the first kludge of a message's text (the
// bytes after its header, lines ending at CR, LF dropped as the message's
// lines drop it).
Charset charsetOfText(std::string_view text);

// The character set of the message file at path (or called name in an open
// folder), read from its text; code page 437 when the file cannot be read,
// is larger than kMaxMessageFileSize, or names none.
Charset messageFileCharset(platform::DosDisk& disk, std::string_view path);
Charset messageFileCharset(const platform::DosFolder& folder, std::string_view name);

// True when text holds a byte from 128 up: text that depends on its
// character set.
bool holdsHigh(std::string_view text);

// A message's to-name as names are keyed and compared: in code page 437,
// the board's own. Only a name with a byte above 127 depends on the
// message's charset; charsetOf (which reads it from the message file) is
// called for such a name alone, so that mail addressed in ASCII costs no
// read of its text.
template <typename CharsetOf>
std::string keyedName(std::string_view name, CharsetOf charsetOf);

// text of charset from in the door's form: code page 437, with Unicode runs
// for the characters it lacks. A byte that is no character of from becomes
// "?".
std::string doorText(std::string_view text, Charset from);

// text of charset from in code page 437 alone, as the board's files, the
// keys of names and the log take it: a character that code page lacks
// becomes its transliteration or "?".
std::string toCp437(std::string_view text, Charset from);

// Door text (code page 437 with runs) in the character set to: code page
// 437 (runs transliterated) or UTF-8.
std::string fromDoorText(std::string_view text, Charset to);

// The columns door text takes on a screen: one per byte outside runs and one
// per character inside them.
size_t shownWidth(std::string_view text);

// padRight for door text: exactly width columns, cut (never inside a run's
// character) or filled with blanks.
std::string padShown(std::string_view text, size_t width);

// Door text cut to at most width columns, never inside a run's character.
std::string cutShown(std::string_view text, size_t width);

// A name in the door's command line (the local search), typed on a terminal
// of the locale's character set: UTF-8 when the locale names it, code page
// 437 otherwise. Gives it in code page 437, the board's character set.
std::string commandLineName(std::string_view text, bool localeUtf8);

// UTF-8 text cut to at most limit bytes, never inside a character (a
// character left incomplete at the end goes too): for the fields of a
// message saved in UTF-8.
std::string cutUtf8(std::string_view text, size_t limit);

template <typename CharsetOf>
std::string keyedName(std::string_view name, CharsetOf charsetOf) {
  return holdsHigh(name) ? toCp437(name, charsetOf()) : std::string(name);
}

#endif  // QUIL_COMMON_CHARSET_H_
