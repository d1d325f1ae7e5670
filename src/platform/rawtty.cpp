#include "platform/rawtty.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/process.h"

namespace platform {
namespace {

// The saved settings of each terminal made raw; read by the clean-up, which
// may run in a signal handler, so the table is global, fixed and filled
// before the clean-up is registered.
constexpr int kMaxSaved = 4;
struct Saved {
  int fd;
  struct termios settings;
};
Saved saved[kMaxSaved];
volatile int savedCount = 0;

void restoreTerminals() {
  for (int i = savedCount - 1; i >= 0; --i) {
    // TCSANOW: a peer that no longer reads must not hold the exit.
    tcsetattr(saved[i].fd, TCSANOW, &saved[i].settings);
  }
}

// Keeps the settings old of fd for the clean-up at exit; false when they
// are kept already (a terminal made raw before).
bool keepSettings(int fd, const struct termios& old) {
  for (int i = 0; i < savedCount; ++i) {
    if (saved[i].fd == fd) return false;
  }
  if (savedCount < kMaxSaved) {
    saved[savedCount].fd = fd;
    saved[savedCount].settings = old;
    savedCount = savedCount + 1;
    addExitCleanup(restoreTerminals);
  }
  return true;
}

}  // namespace

bool makeRaw(int fd) {
  struct termios old;
  if (tcgetattr(fd, &old) != 0) return false;
  if (!keepSettings(fd, old)) return true;
  struct termios raw = old;
  raw.c_iflag &= ~tcflag_t(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
  raw.c_lflag &= ~tcflag_t(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_oflag &= ~tcflag_t(OPOST);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  return tcsetattr(fd, TCSANOW, &raw) == 0;
}

bool readHiddenLine(const char* prompt, size_t limit, std::string& line, bool& tooLong) {
  const int fd = STDIN_FILENO;
  line.clear();
  tooLong = false;
  struct termios old;
  const bool terminal = tcgetattr(fd, &old) == 0;
  if (terminal) {
    keepSettings(fd, old);
    struct termios quiet = old;
    quiet.c_lflag &= ~tcflag_t(ECHO);
    quiet.c_lflag |= ECHONL;  // the Enter that ends the line still shows
    if (tcsetattr(fd, TCSAFLUSH, &quiet) != 0) return false;
    std::fputs(prompt, stderr);
    std::fflush(stderr);
  }
  bool any = false, ok = true;
  for (;;) {
    char c;
    ssize_t n = ::read(fd, &c, 1);  // a byte at a time: what follows the line stays unread
    if (n < 0 && errno == EINTR) continue;
    ok = n >= 0;
    if (n <= 0) break;
    any = true;
    if (c == '\n') break;
    if (line.size() < limit) {
      line += c;
    } else {
      tooLong = true;
    }
  }
  if (terminal) tcsetattr(fd, TCSANOW, &old);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return ok && any;
}

}  // namespace platform
