// The memory that the host has available to the program, as the compiler's
// memory stats report it.
#ifndef QUIL_PLATFORM_MEMORY_H_
#define QUIL_PLATFORM_MEMORY_H_

#include <cstdint>

namespace platform {

// The bytes of memory the host can give the program now without swapping
// (MemAvailable of /proc/meminfo); 0 when the host does not tell.
uint64_t availableMemoryBytes();

}  // namespace platform

#endif  // QUIL_PLATFORM_MEMORY_H_
