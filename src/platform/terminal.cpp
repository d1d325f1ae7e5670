#include "platform/terminal.h"

#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/ascii.h"
#include "platform/charconv.h"
#include "platform/keys.h"
#include "platform/rawtty.h"

namespace platform {
namespace {

// Code page 437, bytes 128 to 255.
const char* const kCp437High[128] = {
    "Ç", "ü", "é", "â", "ä", "à", "å", "ç", "ê", "ë", "è", "ï", "î", "ì", "Ä", "Å",
    "É", "æ", "Æ", "ô", "ö", "ò", "û", "ù", "ÿ", "Ö", "Ü", "¢", "£", "¥", "₧", "ƒ",
    "á", "í", "ó", "ú", "ñ", "Ñ", "ª", "º", "¿", "⌐", "¬", "½", "¼", "¡", "«", "»",
    "░", "▒", "▓", "│", "┤", "╡", "╢", "╖", "╕", "╣", "║", "╗", "╝", "╜", "╛", "┐",
    "└", "┴", "┬", "├", "─", "┼", "╞", "╟", "╚", "╔", "╩", "╦", "╠", "═", "╬", "╧",
    "╨", "╤", "╥", "╙", "╘", "╒", "╓", "╫", "╪", "┘", "┌", "█", "▄", "▌", "▐", "▀",
    "α", "ß", "Γ", "π", "Σ", "σ", "µ", "τ", "Φ", "Θ", "Ω", "δ", "∞", "φ", "ε", "∩",
    "≡", "±", "≥", "≤", "⌠", "⌡", "÷", "≈", "°", "∙", "·", "√", "ⁿ", "²", "■", "\u00a0",
};

// The glyphs of code page 437 for bytes 0 to 31, which a PC screen shows
// where a terminal would act, and for 127.
const char* const kCp437Low[32] = {
    " ", "☺", "☻", "♥", "♦", "♣", "♠", "•", "◘", "○", "◙", "♂", "♀", "♪", "♫", "☼",
    "►", "◄", "↕", "‼", "¶", "§", "▬", "↨", "↑", "↓", "→", "←", "∟", "↔", "▲", "▼",
};
constexpr const char* kCp437Delete = "⌂";

// The glyph bytes of code page 437 art that pass the output filter: no
// text of the door's own holds them.
bool isArtGlyph(uint8_t b) {
  return (b >= 1 && b <= 4) || b == 6 || (b >= 0x10 && b <= 0x17) || b == 0x19 || (b >= 0x1C && b <= 0x1F) ||
         b == 0x7F;
}

// False when the text could not be written whole.
bool writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t w = ::write(fd, text.data(), text.size());
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    text.remove_prefix(size_t(w));
  }
  return true;
}

// Standard output and, unless the line is standard input, standard input.
class HostTerminal : public LocalTerminal {
 public:
  explicit HostTerminal(bool keyboard) : keyboard_(keyboard) {
    screenIsTerminal_ = ::isatty(STDOUT_FILENO) == 1;
    // A terminal whose foreground is another process group (the door run in
    // the background) would stop the door at the first read: no keyboard.
    pid_t foreground = keyboard_ && ::isatty(STDIN_FILENO) ? ::tcgetpgrp(STDIN_FILENO) : -1;
    if (foreground != -1 && foreground != ::getpgrp()) keyboard_ = false;
    if (keyboard_) {
      keyboardIsTerminal_ = makeRaw(STDIN_FILENO);
    } else {
      ended_ = true;
    }
    utf8_ = localeIsUtf8();
    // Without the keyboard, standard output is the caller's line too: what
    // goes there is never translated.
    translateOutput_ = keyboard_ && screenIsTerminal_ && utf8_;
    translateInput_ = keyboardIsTerminal_ && utf8_;
  }

  void show(std::string_view text) override {
    if (!translateOutput_) {
      if (holdsRun(text)) {
        showCp437(text);
      } else {
        screenWritten(writeAll(STDOUT_FILENO, text));
      }
      return;
    }
    std::string out;
    appendCp437AsUtf8(text, out);
    screenWritten(writeAll(STDOUT_FILENO, out));
  }

  // Text for a screen that is no UTF-8 terminal: its runs in code page 437.
  void showCp437(std::string_view text) {
    std::string out;
    appendShownAsCp437(text, out);
    screenWritten(writeAll(STDOUT_FILENO, out));
  }

  void clear() override {
    if (keyboard_ && screenIsTerminal_) writeAll(STDOUT_FILENO, "\x1b[2J\x1b[H");
  }

  bool keyWaiting() override {
    if (head_ < count_) return true;
    head_ = count_ = 0;
    feedTypedRun();
    if (count_ > 0) return true;
    while (!ended_ && count_ == 0) {
      if (!readAvailable(0)) break;
    }
    // A lone Escape: a sequence that stays open for a moment is no sequence.
    if (count_ == 0 && decoder_.pending() && !readAvailable(kEscapeWaitMs)) {
      count_ = decoder_.flush(keys_);
    }
    if (count_ == 0 && ended_ && decoder_.pending()) count_ = decoder_.flush(keys_);
    return count_ > 0;
  }

  uint16_t readKey() override { return head_ < count_ ? keys_[head_++] : 0; }

  bool keyboardEnded() override { return ended_ && head_ >= count_ && !decoder_.pending(); }

  WaitItem keyboardWait() override {
    if (ended_) return WaitItem{};
    return WaitItem{STDIN_FILENO, POLLIN};
  }

 private:
  // A local screen that can no longer be written (its reader has gone) ends
  // the local keyboard too: nobody sees what a key would answer, and a local
  // read has no time-out.
  void screenWritten(bool whole) {
    if (!whole && keyboard_) ended_ = true;
  }

  // Reads one byte if one comes within waitMs and turns it into keys.
  // Returns false when none came.
  bool readAvailable(int waitMs) {
    struct pollfd pfd{STDIN_FILENO, POLLIN, 0};
    int r = ::poll(&pfd, 1, waitMs);
    if (r <= 0) return false;
    uint8_t b;
    ssize_t n = ::read(STDIN_FILENO, &b, 1);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return false;
    if (n <= 0) {
      ended_ = true;
      return false;
    }
    if (translateInput_) {
      if (!utf8Reader_.take(b, b)) {
        // A letter code page 437 lacks comes as a Unicode run, byte by byte.
        if (utf8Reader_.lacking() != 0) {
          typedRun_ += kRunStart;
          appendUtf8(utf8Reader_.lacking(), typedRun_);
          typedRun_ += kRunEnd;
          feedTypedRun();
        }
        return true;
      }
      // SO and SI are the door's own marks of a run: typed, they are no keys.
      if (b == uint8_t(kRunStart) || b == uint8_t(kRunEnd)) return true;
    }
    count_ = decoder_.feed(b, keys_);
    return true;
  }

  // Gives the next byte of a typed run to the decoder.
  void feedTypedRun() {
    while (count_ == 0 && !typedRun_.empty()) {
      count_ = decoder_.feed(uint8_t(typedRun_.front()), keys_);
      typedRun_.erase(0, 1);
    }
  }

  bool keyboard_;
  bool screenIsTerminal_ = false;
  bool keyboardIsTerminal_ = false;
  bool utf8_ = false;
  bool translateOutput_ = false;
  bool translateInput_ = false;
  bool ended_ = false;
  KeyDecoder decoder_;
  uint16_t keys_[kMaxKeysPerByte];
  int head_ = 0;
  int count_ = 0;
  Utf8Reader utf8Reader_;
  std::string typedRun_;  // the rest of a typed Unicode run, for the decoder
};

}  // namespace

bool localeIsUtf8() {
  const char* names[] = {"LC_ALL", "LC_CTYPE", "LANG"};
  for (const char* name : names) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') continue;
    std::string v(value);
    for (char& c : v) c = lowerAscii(c);
    return v.find("utf-8") != std::string::npos || v.find("utf8") != std::string::npos;
  }
  return false;
}

std::string_view cp437ToUtf8(uint8_t byte) {
  static constexpr auto kAscii = [] {
    std::array<char, 128> a{};
    for (int i = 0; i < 128; ++i) a[size_t(i)] = char(i);
    return a;
  }();
  if (byte >= 0x80) return kCp437High[byte - 0x80];
  return std::string_view(&kAscii[byte], 1);
}

std::string_view cp437GlyphToUtf8(uint8_t byte) {
  if (byte == 0x7F) return kCp437Delete;
  if (byte < 0x20) return kCp437Low[byte];
  return cp437ToUtf8(byte);
}

uint8_t unicodeToCp437(uint32_t codePoint) {
  if (codePoint > 0 && codePoint < 0x80) return uint8_t(codePoint);
  std::string utf8;
  appendUtf8(codePoint, utf8);
  for (int i = 0; i < 128; ++i) {
    if (utf8 == kCp437High[i]) return uint8_t(0x80 + i);
  }
  return 0;
}

void appendCp437AsUtf8(std::string_view text, std::string& out) {
  out.reserve(out.size() + text.size() + text.size() / 2);
  for (size_t at = 0; at < text.size(); ++at) {
    const char c = text[at];
    const uint8_t b = uint8_t(c);
    if (c == kRunStart) {
      if (size_t length = runLength(text, at); length > 0) {
        out.append(text.substr(at + 1, length - 2));
        at += length - 1;
        continue;
      }
    }
    if (isArtGlyph(b)) {
      out += cp437GlyphToUtf8(b);
    } else if (b < 0x80) {
      out += c;
    } else {
      out += kCp437High[b - 0x80];
    }
  }
}

bool Utf8Reader::take(uint8_t byte, uint8_t& out) {
  lacking_ = 0;
  if (length_ > 0) {
    if ((byte & 0xC0) == 0x80) {
      codePoint_ = (codePoint_ << 6) | (byte & 0x3F);
      if (--length_ > 0) return false;
      out = unicodeToCp437(codePoint_);
      if (out == 0 && isTypedText(codePoint_)) lacking_ = codePoint_;
      return out != 0;
    }
    length_ = 0;  // a broken character: start over with this byte
  }
  if (byte < 0x80) {
    out = byte;
    return true;
  }
  if ((byte & 0xE0) == 0xC0) {
    length_ = 1, codePoint_ = byte & 0x1F;
  } else if ((byte & 0xF0) == 0xE0) {
    length_ = 2, codePoint_ = byte & 0x0F;
  } else if ((byte & 0xF8) == 0xF0) {
    length_ = 3, codePoint_ = byte & 0x07;
  }
  return false;  // a lead byte, or a stray continuation byte that is dropped
}

LocalTerminal& hostTerminal(bool keyboard) {
  // Global: the process has one controlling terminal, whose modes the exit
  // clean-up puts back.
  static HostTerminal terminal(keyboard);
  return terminal;
}

}  // namespace platform
