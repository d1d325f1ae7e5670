#include "platform/telnet.h"

namespace platform {
namespace {

constexpr uint8_t kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251, kSb = 250, kSe = 240;
constexpr uint8_t kBinary = 0, kEcho = 1, kSuppressGoAhead = 3;

}  // namespace

std::string_view Telnet::greeting() {
  static const char text[] = {char(kIac), char(kWill), char(kEcho), char(kIac), char(kWill),
                              char(kSuppressGoAhead), char(kIac), char(kDo), char(kSuppressGoAhead)};
  return std::string_view(text, sizeof text);
}

std::string_view Telnet::willEcho() { return greeting().substr(0, 3); }

std::string_view Telnet::setBinary(bool binary) {
  static const char on[] = {char(kIac), char(kWill), char(kBinary), char(kIac), char(kDo), char(kBinary)};
  static const char off[] = {char(kIac), char(kWont), char(kBinary), char(kIac), char(kDont), char(kBinary)};
  binary_ = binary;
  // A request answered before is answered again in the other state.
  answered_[0][kBinary] = answered_[1][kBinary] = false;
  if (state_ == State::kCr) state_ = State::kData;
  return binary ? std::string_view(on, sizeof on) : std::string_view(off, sizeof off);
}

void Telnet::answer(uint8_t command, uint8_t option, std::string& replies) {
  // The door offers echo and suppress-go-ahead and wants the client to
  // suppress go-ahead; it refuses every other option. Acknowledgements of
  // what the door offered need no answer.
  bool ours = option == kEcho || option == kSuppressGoAhead || (binary_ && option == kBinary);
  uint8_t reply = 0;
  int side = 0;
  switch (command) {
    case kDo:
      if (ours) return;
      reply = kWont, side = 0;
      break;
    case kWill:
      if (option == kSuppressGoAhead || (binary_ && option == kBinary)) return;
      reply = kDont, side = 1;
      break;
    default:
      return;  // DONT and WONT: the option stays off, nothing to say
  }
  if (answered_[side][option]) return;
  answered_[side][option] = true;
  replies += char(kIac);
  replies += char(reply);
  replies += char(option);
}

void Telnet::receive(std::string_view bytes, std::string& data, std::string& replies) {
  for (char ch : bytes) {
    uint8_t b = uint8_t(ch);
    switch (state_) {
      case State::kCr:
        state_ = State::kData;
        if (b == '\n' || b == 0) break;  // the CR was delivered already
        [[fallthrough]];
      case State::kData:
        if (b == kIac) {
          state_ = State::kIac;
        } else {
          data += ch;
          if (b == '\r' && !binary_) state_ = State::kCr;
        }
        break;
      case State::kIac:
        if (b == kIac) {
          data += ch;
          state_ = State::kData;
        } else if (b >= kWill) {
          command_ = b;
          state_ = State::kOption;
        } else if (b == kSb) {
          state_ = State::kSub;
        } else {
          state_ = State::kData;  // a two-byte command (NOP, AYT, GA, ...)
        }
        break;
      case State::kOption:
        answer(command_, b, replies);
        state_ = State::kData;
        break;
      case State::kSub:
        if (b == kIac) state_ = State::kSubIac;
        break;
      case State::kSubIac:
        state_ = b == kSe ? State::kData : State::kSub;
        break;
    }
  }
}

void Telnet::escape(std::string_view bytes, std::string& out) {
  for (char c : bytes) {
    out += c;
    if (uint8_t(c) == kIac) out += c;
  }
}

}  // namespace platform
