#include "common/status.h"

#include "platform/dosfile.h"

thread_local constinit int16_t consoleStatus = 0;

void setStatus(int16_t code) {
  if (consoleStatus == 0) consoleStatus = code;
}

void noteIoResult() {
  int pending = platform::takeIoResult();
  if (pending != 0) setStatus(int16_t(pending));
}

int16_t takeStatus() {
  int16_t code = consoleStatus;
  consoleStatus = 0;
  return code;
}

int16_t takeIoStatus() {
  noteIoResult();
  return takeStatus();
}

void readFirstRecord(std::string_view path, uint8_t* bytes, size_t size) {
  platform::DosFile file;
  if (file.open(path, platform::DosFile::Access::kRead) == 0) {
    file.readExact(bytes, size);
    noteIoResult();
    file.close();
  }
  noteIoResult();
}
