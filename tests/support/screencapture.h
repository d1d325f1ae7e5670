// Test sinks for a run's screen (common/screen.h): handed to a run
// (RunHost), or installed as a screen's sink while it lives, putting standard
// output back afterwards.
#ifndef QUIL_TESTS_SUPPORT_SCREENCAPTURE_H_
#define QUIL_TESTS_SUPPORT_SCREENCAPTURE_H_

#include <string>
#include <string_view>

#include "common/screen.h"

// Keeps everything written on screen; a clear is recorded as the text
// "<clear>".
class ScreenCapture : public ScreenSink {
 public:
  ScreenCapture() = default;
  explicit ScreenCapture(Screen& screen);
  ~ScreenCapture() override;
  ScreenCapture(const ScreenCapture&) = delete;
  ScreenCapture& operator=(const ScreenCapture&) = delete;
  void write(std::string_view text) override { text_ += text; }
  void clear() override { text_ += "<clear>"; }
  const std::string& text() const { return text_; }

 private:
  Screen* screen_ = nullptr;  // the screen it is installed on
  std::string text_;
};

#endif  // QUIL_TESTS_SUPPORT_SCREENCAPTURE_H_
