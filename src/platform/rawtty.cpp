#include "platform/rawtty.h"

#include <termios.h>

#include "platform/process.h"

namespace platform {
namespace {

// The saved settings of each terminal made raw; read by the clean-up, which
// may run in a signal handler, so the table is fixed and filled before the
// clean-up is registered.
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

}  // namespace

bool makeRaw(int fd) {
  struct termios old;
  if (tcgetattr(fd, &old) != 0) return false;
  for (int i = 0; i < savedCount; ++i) {
    if (saved[i].fd == fd) return true;
  }
  if (savedCount < kMaxSaved) {
    saved[savedCount].fd = fd;
    saved[savedCount].settings = old;
    savedCount = savedCount + 1;
    addExitCleanup(restoreTerminals);
  }
  struct termios raw = old;
  raw.c_iflag &= ~tcflag_t(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
  raw.c_lflag &= ~tcflag_t(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_oflag &= ~tcflag_t(OPOST);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  return tcsetattr(fd, TCSANOW, &raw) == 0;
}

}  // namespace platform
