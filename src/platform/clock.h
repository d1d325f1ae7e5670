// The host's clock: local date and time, a monotonic millisecond count and
// sleeping. Tests that need a fixed date run the programs under faketime.
#ifndef QUIL_PLATFORM_CLOCK_H_
#define QUIL_PLATFORM_CLOCK_H_

#include <cstdint>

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

}  // namespace platform

#endif  // QUIL_PLATFORM_CLOCK_H_
