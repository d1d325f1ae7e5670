/*
 * Reads the host's local date and time, counts monotonic milliseconds, sleeps and waits on
 * descriptors. HostClock hands the free functions on through the Clock interface.
 */
#include "platform/clock.h"

#include <poll.h>

#include <cerrno>
#include <ctime>

namespace platform {

DateTimeFields readHostClock() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // The C library counts years from 1900 and months from 0, so 125 and 0 become 2025 and 1.
  return DateTimeFields{uint16_t(local.tm_year + 1900), uint16_t(local.tm_mon + 1), uint16_t(local.tm_mday),
                        uint16_t(local.tm_hour), uint16_t(local.tm_min), uint16_t(local.tm_sec)};
}

uint64_t monotonicMs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1000 + uint64_t(ts.tv_nsec) / 1000000;
}

void sleepMs(uint32_t ms) {
  struct timespec ts{time_t(ms / 1000), long(ms % 1000) * 1000000L};
  // nanosleep writes the time left back into ts, so a sleep cut short by a signal goes on for the
  // remainder only.
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

namespace {

class HostClock : public Clock {
 public:
  DateTimeFields localTime() override { return readHostClock(); }
  uint64_t nowMs() override { return monotonicMs(); }
  void sleepMs(uint32_t ms) override { platform::sleepMs(ms); }
  void waitReady(std::span<const WaitItem> items, uint32_t ms) override {
    // Four descriptors at most are watched; one below 0 takes no slot.
    struct pollfd fds[4];
    nfds_t n = 0;
    for (const WaitItem& item : items) {
      if (item.fd >= 0 && n < 4) fds[n++] = pollfd{item.fd, item.events, 0};
    }
    ::poll(fds, n, int(ms));  // EINTR just ends the wait early
  }
};

}  // namespace

Clock& hostClock() {
  // Global: the host has one clock, which every run on it shares.
  static HostClock clock;
  return clock;
}

}  // namespace platform
