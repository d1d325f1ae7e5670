/*
 * Turns a normal return of step into -1 inside platform::runToEnd.
 */
#include "support/runend.h"

#include "platform/process.h"

int stopCodeOf(const std::function<void()>& step) {
  return platform::runToEnd([&] {
    step();
    return -1;
  });
}
