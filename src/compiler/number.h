// The compiler's use of the number conversion (common/number.h): the message
// number of a message file's name.
#ifndef QUIL_COMPILER_NUMBER_H_
#define QUIL_COMPILER_NUMBER_H_

#include <cstdint>
#include <string_view>

#include "common/number.h"

// The message number of a file name: the part before the first "." converted
// by convertNumber and kept in its low 16 bits; a name that is no number
// gives 0.
int16_t messageNumberOf(std::string_view fileName);

#endif  // QUIL_COMPILER_NUMBER_H_
