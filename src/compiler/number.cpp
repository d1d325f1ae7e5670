/*
 * Gets message numbers from file names, one function by plain conversion and a stricter one that
 * refuses unusual spellings, and tests and reports numbers beyond the signed 16-bit range.
 */
#include "compiler/number.h"

#include "common/ascii.h"
#include "common/msgfile.h"
#include "common/screen.h"
#include "compiler/settings.h"

int32_t messageNumberOf(std::string_view fileName) {
  int32_t value = 0;
  convertNumber(messageFileBase(fileName), &value);
  return value;
}

std::optional<int32_t> listedMessageNumber(std::string_view fileName) {
  const size_t dot = fileName.find('.');
  const std::string_view digits = fileName.substr(0, dot);
  // Ten digits are enough for 2147483647, the largest result. A leading zero is refused, so
  // 007.MSG gives no number where 7.MSG gives 7; a lone 0 passes this test.
  if (dot == std::string_view::npos || digits.size() > 10 || (digits.size() > 1 && digits[0] == '0')) {
    return std::nullopt;
  }
  const std::string_view ext = fileName.substr(dot + 1);
  if (ext.size() != 3 || upperAscii(ext[0]) != 'M' || upperAscii(ext[1]) != 'S' ||
      upperAscii(ext[2]) != 'G') {
    return std::nullopt;
  }
  // The cap lies one above INT32_MAX, so a number that is too large stays distinct from 2147483647
  // and is refused below.
  const std::optional<uint64_t> value = cappedDecimal(digits, uint64_t(INT32_MAX) + 1);
  if (!value || *value > uint64_t(INT32_MAX)) return std::nullopt;
  return int32_t(*value);
}

bool fitsMailIndex(int32_t number) { return number >= INT16_MIN && number <= INT16_MAX; }

void reportMessagesLeftOut(const std::string& displayName, size_t count) {
  const std::string text = "Left out : " + std::to_string(count) + " msgs above 32767 in " + displayName;
  screenLine(text);
  compilerLog('!', text);
}
