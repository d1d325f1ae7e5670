// The host's clock: local date and time, a monotonic millisecond count and
// sleeping. Tests that need a fixed date run the programs under faketime.
#ifndef QUIL_PLATFORM_CLOCK_H_
#define QUIL_PLATFORM_CLOCK_H_

#include <cstdint>
#include <span>

namespace platform {

// The six fields of the DOS clock, in this order.
struct DateTimeFields {
  uint16_t year;    // four digits
  uint16_t month;   // 1 to 12
  uint16_t day;     // 1 to 31
  uint16_t hour;    // 0 to 23
  uint16_t minute;  // 0 to 59
  uint16_t second;  // 0 to 59
};

// The local date and time, read in one call.
DateTimeFields readHostClock();

// Milliseconds on a monotonic clock with an arbitrary start.
uint64_t monotonicMs();

// Sleeps ms milliseconds (no busy wait).
void sleepMs(uint32_t ms);

// One descriptor to wait for: readable (POLLIN) or writable (POLLOUT).
// A descriptor below 0 is skipped.
struct WaitItem {
  int fd = -1;
  short events = 0;
};

// The clock of a run: the local date and time it stamps messages and log
// lines with, and, as the console sees it, time, sleeping and waiting for
// the caller's line or the keyboard. The host clock waits with poll(); a
// fake clock in the tests moves its time on instead, so that a time-out of
// minutes passes in microseconds.
class Clock {
 public:
  virtual ~Clock() = default;
  // The local date and time (readHostClock on the host).
  virtual DateTimeFields localTime() = 0;
  virtual uint64_t nowMs() = 0;
  virtual void sleepMs(uint32_t ms) = 0;
  // Returns when one of items is ready (a hang-up or error counts as
  // ready), a signal arrives, or ms milliseconds have passed.
  virtual void waitReady(std::span<const WaitItem> items, uint32_t ms) = 0;
};

// The host's clock (monotonicMs, sleepMs, poll). Lives for the whole run.
Clock& hostClock();

}  // namespace platform

#endif  // QUIL_PLATFORM_CLOCK_H_
