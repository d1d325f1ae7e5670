// Running a step of a program in process and seeing how it ended.
#ifndef QUIL_TESTS_SUPPORT_RUNEND_H_
#define QUIL_TESTS_SUPPORT_RUNEND_H_

#include <functional>

// Runs step; -1 when it returns normally, else the exit code of the
// platform::endRun that ended it.
int stopCodeOf(const std::function<void()>& step);

#endif  // QUIL_TESTS_SUPPORT_RUNEND_H_
