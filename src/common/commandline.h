// The options that each of the programs takes alone on its command line,
// before anything else is read: the help text and the version.
#ifndef QUIL_COMMON_COMMANDLINE_H_
#define QUIL_COMMON_COMMANDLINE_H_

#include <string_view>

enum class StandardOption { kNone, kHelp, kVersion };

// kHelp for "-h" and "--help", kVersion for "-V" and "--version", kNone for
// any other argument (a configuration file, a mode, a command).
StandardOption standardOption(std::string_view arg);

#endif  // QUIL_COMMON_COMMANDLINE_H_
