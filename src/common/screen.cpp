#include "common/screen.h"

#include <unistd.h>

#include <cerrno>
#include <string>

namespace {

// Standard output. Clearing sends the erase-display and home sequences only
// when standard output is a terminal, so that piped or logged output stays
// plain text.
class StandardOutput : public ScreenSink {
 public:
  void write(std::string_view text) override {
    while (!text.empty()) {
      ssize_t w = ::write(STDOUT_FILENO, text.data(), text.size());
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return;  // output errors on the screen are ignored
      text.remove_prefix(size_t(w));
    }
  }
  void clear() override {
    if (::isatty(STDOUT_FILENO)) write("\x1b[2J\x1b[H");
  }
};

StandardOutput standardOutput;
ScreenSink* current = &standardOutput;
std::string lineEnd = "\n";

}  // namespace

void setScreen(ScreenSink* sink) { current = sink != nullptr ? sink : &standardOutput; }

void setScreenLineEnd(std::string_view end) { lineEnd = end; }
std::string_view screenLineEnd() { return lineEnd; }

void screenWrite(std::string_view text) { current->write(text); }

void screenLine(std::string_view text) {
  std::string line(text);
  line += lineEnd;
  current->write(line);
}

void screenClear() { current->clear(); }
