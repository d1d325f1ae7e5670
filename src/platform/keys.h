// Keys: the one decoder that turns the bytes of an input source into the
// door's keys, for the local keyboard and the caller's line alike.
//
// A key is a 16-bit word in the form of the PC's keyboard service: the scan
// code in the high byte and the character in the low byte. A byte that
// starts no escape sequence is the key of that character, except DEL (127),
// which is Backspace (8): the Backspace key of most terminals sends it. An
// escape sequence of an extended key (cursor keys, Home, End, Insert,
// Delete, function keys) is read whole: one of the table of the usual
// terminals (xterm, the Linux console, VT100 keypad modes) gives character 0
// and its PC scan code; any other well-formed one (ESC [ parameters final,
// ESC O letter) gives no key at all, so no part of it ever acts as a letter.
// A byte that cannot belong to the sequence begun (a control character, a
// byte above 126) ends it unread and is taken as itself.
//
// The strings that a terminal sends in answer to a query (DCS ESC P, OSC
// ESC ], APC ESC _, PM ESC ^ and SOS ESC X, each up to its string terminator
// ESC \, an OSC also up to BEL) are read whole and give no key, whatever
// they hold and however long they are, so that no answer acts as a key; CAN
// or SUB cancels one, and an ESC followed by anything but "\" ends it and
// begins a sequence of its own. A string is not timed by kEscapeWaitMs: its
// bytes may come in pieces, and one that is never ended lasts until the
// inactivity time-out of the prompt, as silence would. The bytes 128 to 159
// are letters of code page 437 wherever the door reads 8 bits, so their C1
// meanings (8-bit DCS, OSC, ST) are not taken.
//
// Escape is a key of its own: an ESC that no other byte of a sequence
// follows within kEscapeWaitMs is flushed as the key 27. Each source waits
// that long for the next byte of an open sequence, then calls flush.
#ifndef QUIL_PLATFORM_KEYS_H_
#define QUIL_PLATFORM_KEYS_H_

#include <cstddef>
#include <cstdint>

namespace platform {

// How long the bytes of one escape sequence may lie apart.
constexpr int kEscapeWaitMs = 50;

// The most keys that one feed or flush gives.
constexpr int kMaxKeysPerByte = 2;

class KeyDecoder {
 public:
  // Takes one byte and gives into out the keys it completes; returns their
  // count (0 while a sequence is open, or when it ended as no key).
  int feed(uint8_t byte, uint16_t out[kMaxKeysPerByte]);
  // Ends an open sequence: a lone ESC gives the Escape key, a begun sequence
  // gives nothing. Returns the count of keys given.
  int flush(uint16_t out[kMaxKeysPerByte]);
  // A sequence other than a string is open: the source should wait
  // kEscapeWaitMs for more, then flush.
  bool pending() const { return length_ > 0 && state_ != State::kString && state_ != State::kStringEscape; }

 private:
  // The bytes of the open sequence kept for the table (longer ones are
  // still read whole, and match no entry).
  static constexpr size_t kHeld = 8;
  enum class State : uint8_t { kIdle, kEscape, kCsi, kCsiLinux, kSs3, kString, kStringEscape };
  // The key of the completed sequence, 0 for one outside the table.
  uint16_t completed();
  State state_ = State::kIdle;
  bool belEnds_ = false;  // the open string is an OSC, which BEL ends too
  uint8_t held_[kHeld] = {};
  size_t length_ = 0;
};

}  // namespace platform

#endif  // QUIL_PLATFORM_KEYS_H_
