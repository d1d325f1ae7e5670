#include "common/outputfilter.h"

#include <array>

// The text filter is a table-driven parser in the manner of the DEC VT500
// parser: every byte falls into a class, and the pair (state, class) gives
// the next state and an action. A terminal never sees the start of a
// sequence that the filter drops, so what the filter takes for the end of a
// dropped sequence only decides which text is shown after it.

namespace {

enum ByteClass : uint8_t {
  kPass,   // tab, LF, CR
  kGlyph,  // 1 to 31 and 127 that a terminal does not act on: code page 437 art
  kBel,    // ends an OSC string
  kAbort,  // CAN, SUB: end any sequence
  kEsc,
  kControl,       // the other control characters and DEL
  kIntermediate,  // 0x20 to 0x2F
  kParameter,     // digits and ";"
  kSaveDigit,     // "7" and "8": parameters, or ESC 7 and ESC 8 (cursor save and restore)
  kPrivate,       // ":", "<", "=", ">", "?": parameters of other functions
  kCsiIntro,      // "["
  kOscIntro,      // "]"
  kStringIntro,   // "^" (PM), "_" (APC)
  kStringOrEdit,  // "P" (DCS), "X" (SOS) after ESC; delete and erase characters in CSI
  kMoveFinal,     // A B C D E F G H f d J K @ L M S T m: colour, cursor moves, edits
  kBareFinal,     // s u: cursor save and restore, only without parameters
  kFinal,         // the other bytes 0x40 to 0x7E
  kHigh,          // 128 to 255: code page 437 characters
  kClassCount
};

constexpr std::array<ByteClass, 256> makeClasses() {
  std::array<ByteClass, 256> c{};
  for (int b = 0; b < 256; ++b) {
    if (b < 0x20) {
      c[b] = kControl;
    } else if (b < 0x30) {
      c[b] = kIntermediate;
    } else if (b < 0x40) {
      c[b] = kPrivate;
    } else if (b < 0x7F) {
      c[b] = kFinal;
    } else if (b == 0x7F) {
      c[b] = kControl;
    } else {
      c[b] = kHigh;
    }
  }
  for (int b = '0'; b <= '9'; ++b) c[b] = kParameter;
  c[';'] = kParameter;
  c['\t'] = c['\n'] = c['\r'] = kPass;
  for (int b : {0x01, 0x02, 0x03, 0x04, 0x06, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x19, 0x1C, 0x1D,
                0x1E, 0x1F, 0x7F})
    c[b] = kGlyph;
  c['7'] = c['8'] = kSaveDigit;
  c[0x07] = kBel;
  c[0x18] = c[0x1A] = kAbort;
  c[0x1B] = kEsc;
  c['['] = kCsiIntro;
  c[']'] = kOscIntro;
  for (char b : {'^', '_'}) c[uint8_t(b)] = kStringIntro;
  c['P'] = c['X'] = kStringOrEdit;
  for (char b : {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'f', 'd', 'J', 'K', '@', 'L', 'M', 'S', 'T', 'm'})
    c[uint8_t(b)] = kMoveFinal;
  c['s'] = c['u'] = kBareFinal;
  return c;
}

constexpr std::array<ByteClass, 256> kClasses = makeClasses();

enum Action : uint8_t {
  kPrint,         // the byte passes
  kIgnore,        // the byte is dropped
  kStartCsi,      // ESC [ is held
  kCollect,       // a parameter byte is held
  kDispatch,      // the held sequence and its final byte pass
  kDispatchBare,  // the same, only when no parameter was held
  kDrop,          // the held bytes are dropped
  kDropPrint,     // the held bytes are dropped and the byte passes
  kPrintEscaped,  // ESC and the byte pass (ESC 7, ESC 8)
};

using State = TextFilter::State;

struct Transition {
  State next;
  Action action;
};

using Row = std::array<Transition, kClassCount>;

// A row where every class goes to next with action.
constexpr Row rowOf(State next, Action action) {
  Row row{};
  for (Transition& t : row) t = {next, action};
  return row;
}

// The behaviour shared by the states inside an escape or CSI sequence:
// tab, CR and LF act as in the text (a terminal executes them there too),
// other control characters are dropped, CAN and SUB end the sequence, ESC
// starts a new one, and a character 128 to 255 ends it and is shown. Any other
// byte ends it with onEnd, back in the text.
constexpr Row sequenceRow(State self, Action onEnd) {
  Row row = rowOf(State::kGround, onEnd);
  row[kPass] = {self, kPrint};
  row[kBel] = {self, kIgnore};
  row[kControl] = row[kGlyph] = {self, kIgnore};
  row[kAbort] = {State::kGround, onEnd};
  row[kEsc] = {State::kEscape, onEnd};
  row[kHigh] = {State::kGround, onEnd == kDrop ? kDropPrint : kPrint};
  return row;
}

constexpr std::array<Row, State::kStateCount> makeTable() {
  std::array<Row, State::kStateCount> table{};

  Row& ground = table[State::kGround];
  ground = rowOf(State::kGround, kPrint);
  ground[kBel] = ground[kAbort] = ground[kControl] = {State::kGround, kIgnore};
  ground[kEsc] = {State::kEscape, kIgnore};

  Row& escape = table[State::kEscape];
  escape = sequenceRow(State::kEscape, kIgnore);
  escape[kIntermediate] = {State::kEscapeIntermediate, kIgnore};
  escape[kCsiIntro] = {State::kCsi, kStartCsi};
  escape[kOscIntro] = {State::kOsc, kIgnore};
  escape[kStringIntro] = escape[kStringOrEdit] = {State::kString, kIgnore};
  escape[kSaveDigit] = {State::kGround, kPrintEscaped};

  Row& intermediate = table[State::kEscapeIntermediate];
  intermediate = sequenceRow(State::kEscapeIntermediate, kIgnore);
  intermediate[kIntermediate] = {State::kEscapeIntermediate, kIgnore};

  Row& csi = table[State::kCsi];
  csi = sequenceRow(State::kCsi, kDrop);
  csi[kParameter] = csi[kSaveDigit] = {State::kCsi, kCollect};
  csi[kIntermediate] = csi[kPrivate] = {State::kCsiIgnore, kDrop};
  csi[kMoveFinal] = csi[kStringOrEdit] = {State::kGround, kDispatch};
  csi[kBareFinal] = {State::kGround, kDispatchBare};

  Row& ignore = table[State::kCsiIgnore];
  ignore = sequenceRow(State::kCsiIgnore, kIgnore);
  ignore[kIntermediate] = ignore[kParameter] = ignore[kSaveDigit] = ignore[kPrivate] = {State::kCsiIgnore,
                                                                                         kIgnore};

  // A string takes every byte up to its end: ST (ESC \, which the escape
  // state drops whole), BEL for OSC, or CAN and SUB.
  Row& osc = table[State::kOsc];
  osc = rowOf(State::kOsc, kIgnore);
  osc[kBel] = osc[kAbort] = {State::kGround, kIgnore};
  osc[kEsc] = {State::kEscape, kIgnore};

  Row& strings = table[State::kString];
  strings = rowOf(State::kString, kIgnore);
  strings[kAbort] = {State::kGround, kIgnore};
  strings[kEsc] = {State::kEscape, kIgnore};
  return table;
}

constexpr std::array<Row, State::kStateCount> kTable = makeTable();

bool isControl(char c) { return uint8_t(c) < 0x20 || uint8_t(c) == 0x7F; }

}  // namespace

std::string blankControls(std::string_view text) {
  std::string shown(text);
  for (char& c : shown) {
    if (isControl(c)) c = ' ';
  }
  return shown;
}

void TextFilter::pass(std::string_view piece, std::string& out) {
  for (char c : piece) {
    const Transition t = kTable[state_][kClasses[uint8_t(c)]];
    switch (t.action) {
      case kPrint:
        out += c;
        break;
      case kIgnore:
        break;
      case kStartCsi:
        held_[0] = '\x1b';
        held_[1] = '[';
        heldLength_ = 2;
        break;
      case kCollect:
        if (heldLength_ == kHeldLimit) {
          heldLength_ = 0;
          state_ = State::kCsiIgnore;  // too long for any colour or move
          continue;
        }
        held_[heldLength_++] = c;
        break;
      case kDispatchBare:
        if (heldLength_ != 2) {
          heldLength_ = 0;
          break;
        }
        [[fallthrough]];
      case kDispatch:
        out.append(held_, heldLength_);
        out += c;
        heldLength_ = 0;
        break;
      case kDrop:
        heldLength_ = 0;
        break;
      case kDropPrint:
        heldLength_ = 0;
        out += c;
        break;
      case kPrintEscaped:
        out += '\x1b';
        out += c;
        break;
    }
    state_ = t.next;
  }
}

std::string TextFilter::pass(std::string_view piece) {
  std::string out;
  pass(piece, out);
  return out;
}

void TextFilter::end() {
  state_ = State::kGround;
  heldLength_ = 0;
}

std::string filterText(std::string_view text) {
  TextFilter filter;
  return filter.pass(text);
}
