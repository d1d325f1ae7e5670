/*
 * Compares the whole argument, case included, so "-v" gives kNone.
 */
#include "common/commandline.h"

StandardOption standardOption(std::string_view arg) {
  if (arg == "-h" || arg == "--help") return StandardOption::kHelp;
  if (arg == "-V" || arg == "--version") return StandardOption::kVersion;
  return StandardOption::kNone;
}
