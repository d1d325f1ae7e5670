// A counter file that every process of the host shares: each value is
// taken once, whichever node or program asks for it.
//
// The file holds the last value taken, 4 bytes little-endian:
//
//   offset  width  field
//        0      4  last value taken
//
// A file shorter than that counts as holding 0; bytes after the first 4
// are left as they are.
#ifndef QUIL_PLATFORM_COUNTER_H_
#define QUIL_PLATFORM_COUNTER_H_

#include <cstdint>
#include <string_view>

#include "platform/clock.h"
#include "platform/fileresult.h"

namespace platform {

class DosDisk;

// How long takeCounterValue waits for another process's lock.
constexpr uint32_t kCounterLockWaitMs = 5000;

// Takes the next value of the counter file at dosPath on disk (created when
// missing): one above the value it holds, or floor when that is higher
// (after the highest value, floor), stored before it is given in *value.
// The read and the write happen under an exclusive lock of the file.
// Fails with a DOS error when the file cannot be created, read, written or
// locked within kCounterLockWaitMs (waited on clock); on failure no value is
// taken.
FileResult takeCounterValue(DosDisk& disk, std::string_view dosPath, uint32_t floor, uint32_t* value,
                            Clock& clock);

}  // namespace platform

#endif  // QUIL_PLATFORM_COUNTER_H_
