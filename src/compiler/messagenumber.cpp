/*
 * Turns a message file's name into a number, checks it against the index's range and warns of an
 * area's files beyond it.
 */
#include "compiler/messagenumber.h"

#include "common/msgfile.h"
#include "compiler/compilerrun.h"

int32_t messageNumberOf(std::string_view fileName) {
  int32_t value = 0;
  convertNumber(messageFileBase(fileName), &value);
  return value;
}

// 32767 fits, 32768 does not.
bool fitsMailIndex(int32_t number) { return number >= INT16_MIN && number <= INT16_MAX; }

void reportMessagesLeftOut(const CompilerRun& run, const std::string& displayName, size_t count) {
  compilerWarning(run, "Left out : " + std::to_string(count) + " msgs above 32767 in " + displayName);
}
