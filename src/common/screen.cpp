#include "common/screen.h"

#include <unistd.h>

#include <cerrno>

namespace {

// Standard output. Output errors on the screen are ignored.
void writeStandardOutput(std::string_view text) {
  while (!text.empty()) {
    ssize_t w = ::write(STDOUT_FILENO, text.data(), text.size());
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    text.remove_prefix(size_t(w));
  }
}

}  // namespace

void Screen::write(std::string_view text) {
  if (sink_ != nullptr) {
    sink_->write(text);
  } else {
    writeStandardOutput(text);
  }
}

void Screen::line(std::string_view text) {
  std::string line(text);
  line += lineEnd_;
  write(line);
}

// Standard output is cleared with the erase-display and home sequences only
// when it is a terminal, so that piped or logged output stays plain text.
void Screen::clear() {
  if (sink_ != nullptr) {
    sink_->clear();
  } else if (::isatty(STDOUT_FILENO)) {
    writeStandardOutput("\x1b[2J\x1b[H");
  }
}
