/*
 * Reads the start of /proc/meminfo in one call, finds the MemAvailable label and turns its kB
 * figure into bytes; a failed open, an empty read or a missing label gives 0.
 */
#include "platform/memory.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace platform {

uint64_t availableMemoryBytes() {
  int fd = ::open("/proc/meminfo", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char buf[4096];
  ssize_t n = ::read(fd, buf, sizeof buf - 1);
  ::close(fd);
  if (n <= 0) return 0;
  buf[n] = '\0';
  const char* at = std::strstr(buf, "MemAvailable:");
  if (at == nullptr) return 0;
  // The value is given in kB.
  return std::strtoull(at + std::strlen("MemAvailable:"), nullptr, 10) * 1024;
}

}  // namespace platform
