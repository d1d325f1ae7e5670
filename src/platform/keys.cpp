#include "platform/keys.h"

#include <cstring>

namespace platform {
namespace {

constexpr uint8_t kEsc = 0x1b;
constexpr uint8_t kDel = 0x7f;
constexpr uint8_t kBackspace = 8;
constexpr uint8_t kBel = 7;
constexpr uint8_t kCan = 0x18;
constexpr uint8_t kSub = 0x1a;
// ESC \, the string terminator, has this second byte.
constexpr uint8_t kStringTerminator = '\\';

// The second bytes of the escape sequences that open a string, and whether
// BEL ends that string as well as ESC \ does.
struct StringSequence {
  uint8_t introducer;
  bool belEnds;
};
constexpr StringSequence kStringSequences[] = {
    {'P', false},  // DCS: settings and capability answers (DECRQSS, XTGETTCAP)
    {']', true},   // OSC: colour and title reports
    {'_', false},  // APC
    {'^', false},  // PM
    {'X', false},  // SOS
};

// The escape sequences of the usual terminals and the scan codes of the PC
// keys they stand for.
struct KeySequence {
  const char* bytes;
  uint8_t scan;
};
const KeySequence kKeySequences[] = {
    {"\x1b[A", 0x48},   {"\x1b[B", 0x50},   {"\x1b[C", 0x4D},   {"\x1b[D", 0x4B},  // arrows
    {"\x1bOA", 0x48},   {"\x1bOB", 0x50},   {"\x1bOC", 0x4D},   {"\x1bOD", 0x4B},   {"\x1b[H", 0x47},
    {"\x1b[F", 0x4F},   {"\x1bOH", 0x47},   {"\x1bOF", 0x4F},  // Home, End
    {"\x1b[1~", 0x47},  {"\x1b[4~", 0x4F},  {"\x1b[7~", 0x47},  {"\x1b[8~", 0x4F},  {"\x1b[2~", 0x52},
    {"\x1b[3~", 0x53},  {"\x1b[5~", 0x49},  {"\x1b[6~", 0x51},                     // Ins Del PgUp PgDn
    {"\x1bOP", 0x3B},   {"\x1bOQ", 0x3C},   {"\x1bOR", 0x3D},   {"\x1bOS", 0x3E},  // F1-F4
    {"\x1b[11~", 0x3B}, {"\x1b[12~", 0x3C}, {"\x1b[13~", 0x3D}, {"\x1b[14~", 0x3E}, {"\x1b[[A", 0x3B},
    {"\x1b[[B", 0x3C},  {"\x1b[[C", 0x3D},  {"\x1b[[D", 0x3E},  {"\x1b[[E", 0x3F},  {"\x1b[15~", 0x3F},
    {"\x1b[17~", 0x40}, {"\x1b[18~", 0x41}, {"\x1b[19~", 0x42},                      // F5-F8
    {"\x1b[20~", 0x43}, {"\x1b[21~", 0x44}, {"\x1b[23~", 0x85}, {"\x1b[24~", 0x86},  // F9-F12
};

bool isFinal(uint8_t b) { return b >= 0x40 && b <= 0x7E; }
// Parameter and intermediate bytes of a control sequence.
bool isParameter(uint8_t b) { return b >= 0x20 && b <= 0x3F; }

}  // namespace

uint16_t KeyDecoder::completed() {
  // A sequence longer than held_ was only counted, not stored, so comparing it would read past the
  // array.
  if (length_ > kHeld) return 0;
  for (const KeySequence& seq : kKeySequences) {
    if (std::strlen(seq.bytes) == length_ && std::memcmp(seq.bytes, held_, length_) == 0) {
      // The scan code goes in the high byte with character 0: ESC [ A gives 0x4800. No scan code
      // in the table is 0, so 0 can mean no match.
      return uint16_t(seq.scan << 8);
    }
  }
  return 0;
}

int KeyDecoder::feed(uint8_t byte, uint16_t out[kMaxKeysPerByte]) {
  int n = 0;
  auto hold = [this, byte](State next) {
    if (length_ < kHeld) held_[length_] = byte;
    ++length_;
    state_ = next;
  };
  auto complete = [this, &hold, &n, out]() {
    hold(State::kIdle);
    if (uint16_t key = completed()) out[n++] = key;
    length_ = 0;
    return n;
  };
  switch (state_) {
    case State::kIdle:
      break;
    case State::kEscape:
      if (byte == '[') {
        hold(State::kCsi);
        return 0;
      }
      if (byte == 'O') {
        hold(State::kSs3);
        return 0;
      }
      for (const StringSequence& seq : kStringSequences) {
        if (byte != seq.introducer) continue;
        belEnds_ = seq.belEnds;
        hold(State::kString);
        return 0;
      }
      out[n++] = kEsc;  // Escape, then this byte as itself
      break;
    case State::kString:
      if (byte == kEsc) {
        hold(State::kStringEscape);
        return 0;
      }
      if (byte == kCan || byte == kSub || (byte == kBel && belEnds_)) {
        state_ = State::kIdle;
        length_ = 0;
        return 0;
      }
      hold(State::kString);  // the string's own bytes, whatever they are
      return 0;
    case State::kStringEscape:
      state_ = State::kIdle;
      length_ = 0;
      if (byte == kStringTerminator) return 0;
      // An ESC that ends the string unterminated begins a sequence of its own.
      held_[0] = kEsc;
      length_ = 1;
      state_ = State::kEscape;
      return feed(byte, out);
    case State::kCsi:
      if (byte == '[' && length_ == 2) {
        hold(State::kCsiLinux);
        return 0;
      }
      if (isParameter(byte)) {
        hold(State::kCsi);
        return 0;
      }
      if (isFinal(byte)) return complete();
      break;  // a broken sequence: dropped
    case State::kCsiLinux:
    case State::kSs3:
      if (isFinal(byte)) return complete();
      break;
  }
  state_ = State::kIdle;
  length_ = 0;
  if (byte == kEsc) {
    hold(State::kEscape);
    return n;
  }
  out[n++] = byte == kDel ? kBackspace : byte;
  return n;
}

int KeyDecoder::flush(uint16_t out[kMaxKeysPerByte]) {
  // Noted before the reset below wipes the state.
  const bool loneEscape = state_ == State::kEscape;
  state_ = State::kIdle;
  length_ = 0;
  if (!loneEscape) return 0;
  out[0] = kEsc;
  return 1;
}

}  // namespace platform
