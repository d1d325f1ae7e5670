#include "support/screencapture.h"

#include <cstdio>

ScreenCapture::ScreenCapture() { setScreen(this); }
ScreenCapture::~ScreenCapture() { setScreen(nullptr); }

ScreenToStderr::ScreenToStderr() { setScreen(this); }
ScreenToStderr::~ScreenToStderr() { setScreen(nullptr); }

void ScreenToStderr::write(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}
