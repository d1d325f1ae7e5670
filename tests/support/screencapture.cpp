/*
 * Installs the capture as the screen for exactly its own lifetime.
 */
#include "support/screencapture.h"

ScreenCapture::ScreenCapture() { setScreen(this); }
ScreenCapture::~ScreenCapture() { setScreen(nullptr); }
