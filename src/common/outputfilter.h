// What may reach a terminal of bytes that come from outside: message header
// fields, message text, area names and the caller's name as the board's
// files give them.
//
// A name or a header field is shown on one line among the door's own text,
// so no control character of it may act: blankControls turns each into a
// blank. Message text may carry the colours, cursor moves and art of an ANSI
// message, and nothing else that a terminal acts on: TextFilter passes CR,
// LF, tab, the code page 437 glyph bytes that a terminal only displays (1 to
// 31 other than ENQ, BEL, BS, TAB, LF, VT, FF, CR, SO, SI, CAN, SUB and ESC,
// and 127: the reader shows them as their glyphs to a UTF-8 caller), the
// colour sequence ESC [ params m, the display-only sequences ESC [ params A,
// B, C, D, E, F, G, H, f, d, J, K, @, P, X, L, M, S, T (cursor moves,
// erasing, inserting and deleting characters and lines, scrolling; ESC [ s
// and ESC [ u without parameters), ESC 7 and ESC 8, and drops every other
// escape sequence whole (OSC, DCS, SOS, PM and APC strings up to their end,
// CSI sequences of another kind (queries and reports, modes h and l, scroll
// margins r, any with a private or intermediate byte), the other two- and
// three-byte ESC sequences, a lone ESC) and every other control character.
// So no text can set a title, write a clipboard, change the character set or
// a mode, or make the terminal answer with bytes that would arrive as typed
// keys.
//
// The code page 437 characters 128 to 255 (letters, signs and box drawing
// alike) are text: blankControls keeps them, and TextFilter shows them
// everywhere but inside a string it drops.
#ifndef QUIL_COMMON_OUTPUTFILTER_H_
#define QUIL_COMMON_OUTPUTFILTER_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// text with every control character (0 to 31 and 127) replaced by a blank.
std::string blankControls(std::string_view text);

// Message text on its way to a terminal, fed in pieces (the display lines
// of a message, the pages of a quote): a sequence that one piece starts and
// the next ends is recognised as one, so a cut never lets half of it pass.
// The bytes of a CSI sequence are held until its final byte decides; one
// longer than kHeldLimit is dropped. Nothing else is held, so the memory
// stays the same whatever the text (a 1 MB OSC string is dropped byte by
// byte).
class TextFilter {
 public:
  static constexpr size_t kHeldLimit = 32;

  // Appends to out the bytes of piece that may pass.
  void pass(std::string_view piece, std::string& out);
  // The same, as a new string.
  std::string pass(std::string_view piece);
  // Ends the text: a sequence that has not ended is dropped, and the filter
  // starts afresh.
  void end();

  // The parser's states (for the transition table).
  enum State : uint8_t {
    kGround,
    kEscape,
    kEscapeIntermediate,
    kCsi,
    kCsiIgnore,
    kOsc,
    kString,
    kStateCount
  };

 private:
  State state_ = kGround;
  char held_[kHeldLimit];
  size_t heldLength_ = 0;
};

// A whole text through a TextFilter of its own.
std::string filterText(std::string_view text);

#endif  // QUIL_COMMON_OUTPUTFILTER_H_
