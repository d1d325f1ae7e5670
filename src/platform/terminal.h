// The local screen and keyboard: the sysop's terminal, or whatever the
// process's standard output and input are.
//
// The keyboard gives keys in the form of the PC's keyboard service, decoded
// from what standard input gives by the one key decoder (platform/keys.h):
// an extended key (arrows, Home, F1, ...) has character 0 and never reaches
// the door as printable characters, DEL is Backspace.
//
// On a terminal, standard input is put in raw mode (no echo, no line
// editing, no signals: Ctrl-C arrives as key 3, Ctrl-Z as key 26) and put
// back on every way out of the program. When the locale is UTF-8, text shown
// is translated from code page 437 to UTF-8 and typed UTF-8 is read as code
// page 437; control characters and ANSI sequences pass unchanged. A
// standard input that is not a terminal gives its bytes (code page 437) to
// the same decoder, and its end is reported by keyboardEnded.
#ifndef QUIL_PLATFORM_TERMINAL_H_
#define QUIL_PLATFORM_TERMINAL_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/clock.h"

namespace platform {

class LocalTerminal {
 public:
  virtual ~LocalTerminal() = default;

  // Shows code page 437 text on the local screen. An output error ends the
  // keyboard (keyboardEnded) when there is one; it is otherwise ignored.
  virtual void show(std::string_view text) = 0;
  // Clears the local screen (nothing when it is not a terminal).
  virtual void clear() = 0;

  // A key is waiting (reads what the host holds without waiting, except for
  // the few milliseconds that tell a lone Escape from an escape sequence).
  virtual bool keyWaiting() = 0;
  // The next key, scan code in the high byte; only after keyWaiting.
  virtual uint16_t readKey() = 0;
  // No key can come any more: input that is not a terminal has ended, or
  // there is no local keyboard at all.
  virtual bool keyboardEnded() = 0;
  // What to wait for until a key arrives (fd -1: nothing to wait for).
  virtual WaitItem keyboardWait() = 0;
};

// The process's terminal: standard output as the screen, standard input as
// the keyboard; raw mode begins with the first call. With keyboard false
// both are the caller's line ("stdio"): standard input is left alone, there
// is no keyboard, and text shown goes to standard output as it is, never
// translated or cleared. Lives for the whole run.
LocalTerminal& hostTerminal(bool keyboard);

// The locale (LC_ALL, LC_CTYPE or LANG, the first that is set) names UTF-8.
bool localeIsUtf8();

// Code page 437 to UTF-8 for one byte, for display.
std::string_view cp437ToUtf8(uint8_t byte);

// The glyph that a PC screen shows for a byte of code page 437: for 1 to 31
// and 127 the signs of art (☺ ♥ ► ▲ ⌂ ...), which a terminal would act on
// as control characters; for the other bytes cp437ToUtf8.
std::string_view cp437GlyphToUtf8(uint8_t byte);

// The code page 437 byte (32 to 255, or an ASCII control character) for a
// Unicode code point, 0 when it has none.
uint8_t unicodeToCp437(uint32_t codePoint);

// Appends code page 437 text in the door's form (platform/charconv.h) to out
// as UTF-8: a Unicode run gives its UTF-8, and the glyph bytes of art that
// the output filter passes (1 to 4, 6, 16 to 23, 25, 28 to 31, 127) their
// glyphs; the other bytes below 128 (control characters the door sends,
// ANSI sequences) are appended as they are.
void appendCp437AsUtf8(std::string_view text, std::string& out);

// Reads UTF-8 as code page 437, one byte at a time. take gives into out the
// code page 437 byte of the character that byte completes and returns true;
// a byte below 128 comes back as it is, also when it breaks off a character
// begun before. A character that code page 437 lacks, a stray continuation
// byte and a broken character give nothing (false).
//
// lacking gives the character that the last take completed when code page
// 437 lacks it and it is text (not a control or formatting character), 0
// otherwise: a line that carries such characters into the door's text hands
// them on as Unicode runs (platform/charconv.h).
class Utf8Reader {
 public:
  bool take(uint8_t byte, uint8_t& out);
  bool pending() const { return length_ > 0; }
  uint32_t lacking() const { return lacking_; }

 private:
  int length_ = 0;  // continuation bytes still to come
  uint32_t codePoint_ = 0;
  uint32_t lacking_ = 0;
};

}  // namespace platform

#endif  // QUIL_PLATFORM_TERMINAL_H_
