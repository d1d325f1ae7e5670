#include "common/status.h"

#include "platform/dosfile.h"

constinit thread_local int16_t consoleStatus = 0;

void setStatus(int16_t code) {
  if (consoleStatus == 0) consoleStatus = code;
}

int16_t takeStatus() {
  int16_t code = consoleStatus;
  consoleStatus = 0;
  return code;
}

int readFirstRecord(std::string_view path, uint8_t* bytes, size_t size) {
  platform::DosFile file;
  if (int code = file.open(path, platform::DosFile::Access::kRead)) return code;
  const int read = file.readExact(bytes, size);
  return platform::firstFailure(read, file.close());
}
