// Test sinks for the program's screen (common/screen.h). Each installs itself
// as the screen while it lives and puts standard output back afterwards.
#ifndef QUIL_TESTS_SUPPORT_SCREENCAPTURE_H_
#define QUIL_TESTS_SUPPORT_SCREENCAPTURE_H_

#include <string>
#include <string_view>

#include "common/screen.h"

// Keeps everything written; a clear is recorded as the text "<clear>".
class ScreenCapture : public ScreenSink {
 public:
  ScreenCapture();
  ~ScreenCapture() override;
  void write(std::string_view text) override { text_ += text; }
  void clear() override { text_ += "<clear>"; }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

#endif  // QUIL_TESTS_SUPPORT_SCREENCAPTURE_H_
