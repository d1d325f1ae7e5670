/*
 * setStatus never overwrites a pending code; each thread has its own word.
 */
#include "common/status.h"

constinit thread_local int16_t consoleStatus = 0;

void setStatus(int16_t code) {
  if (consoleStatus == 0) consoleStatus = code;
}

int16_t takeStatus() {
  int16_t code = consoleStatus;
  consoleStatus = 0;
  return code;
}
