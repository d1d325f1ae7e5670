#include "platform/utf8line.h"

#include <string>

#include "platform/charconv.h"
#include "platform/terminal.h"

namespace platform {
namespace {

// Code page 437 text taken at once: each byte gives at most three bytes of
// UTF-8, so what is held stays small.
constexpr size_t kTakeLimit = 1024;

class Utf8Line : public Line {
 public:
  explicit Utf8Line(Line& inner) : inner_(inner) {}

  bool carrier() override { return inner_.carrier(); }
  bool sevenBit() override { return inner_.sevenBit(); }

  bool receiveWaiting() override {
    if (!received_ && !run_.empty()) {
      byte_ = uint8_t(run_.front());
      run_.erase(0, 1);
      received_ = true;
    }
    while (!received_ && inner_.receiveWaiting()) {
      received_ = reader_.take(inner_.receive(), byte_);
      // SO and SI are the door's own marks of a run: the caller's are no keys.
      if (received_ && (byte_ == uint8_t(kRunStart) || byte_ == uint8_t(kRunEnd))) received_ = false;
      // A 7-bit line carries ASCII only: a character beyond it is dropped,
      // never cut to another one.
      if (received_ && byte_ >= 0x80 && inner_.sevenBit()) received_ = false;
      // A letter code page 437 lacks arrives as a Unicode run, byte by byte.
      if (!received_ && reader_.lacking() != 0 && !inner_.sevenBit()) {
        byte_ = uint8_t(kRunStart);
        appendUtf8(reader_.lacking(), run_);
        run_ += kRunEnd;
        received_ = true;
      }
    }
    return received_;
  }

  uint8_t receive() override {
    if (!received_ && !receiveWaiting()) return 0;
    received_ = false;
    return byte_;
  }

  size_t transmit(std::string_view bytes) override {
    if (!sendHeld()) return 0;
    std::string_view take = bytes.substr(0, kTakeLimit);
    appendCp437AsUtf8(take, held_);
    sendHeld();
    return take.size();
  }

  bool transmitEmpty() override { return sendHeld() && inner_.transmitEmpty(); }

  void purge() override {
    held_.clear();
    run_.clear();
    inner_.purge();
  }

  void setDtr(bool raised) override { inner_.setDtr(raised); }
  void enableFlowControl() override { inner_.enableFlowControl(); }
  void localDisplay(std::string_view text) override { inner_.localDisplay(text); }
  LineWait waitFor(bool output) override { return inner_.waitFor(output); }

 private:
  // Offers what is held to the inner line; true when nothing is held any
  // more.
  bool sendHeld() {
    while (!held_.empty()) {
      size_t accepted = inner_.transmit(held_);
      if (accepted == 0) return false;
      held_.erase(0, accepted);
    }
    return true;
  }

  Line& inner_;
  Utf8Reader reader_;
  uint8_t byte_ = 0;
  bool received_ = false;  // byte_ is a character not yet taken
  std::string run_;        // the rest of a Unicode run being received
  std::string held_;       // UTF-8 the inner line has not taken yet
};

}  // namespace

std::unique_ptr<Line> utf8Line(Line& inner) { return std::make_unique<Utf8Line>(inner); }

}  // namespace platform
