/*
 * Hooks a capture into a screen's sink; one built without a screen touches none.
 */
#include "support/screencapture.h"

ScreenCapture::ScreenCapture(Screen& screen) : screen_(&screen) { screen_->setSink(this); }

ScreenCapture::~ScreenCapture() {
  if (screen_ != nullptr) screen_->setSink(nullptr);
}
