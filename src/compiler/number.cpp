#include "compiler/number.h"

int16_t messageNumberOf(std::string_view fileName) {
  int32_t value = 0;
  convertNumber(fileName.substr(0, fileName.find('.')), &value);
  return int16_t(uint16_t(uint32_t(value) & 0xFFFF));
}
