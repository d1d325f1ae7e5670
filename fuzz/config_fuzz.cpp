// Fuzzes the configuration reader: line ends, Ctrl-Z, long lines, key and
// value extraction of every value form, DRIVE keys.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "common/configfile.h"
#include "common/runcontext.h"
#include "common/words.h"
#include "platform/dosfile.h"

namespace {

std::string oneWord, restOfLine, wholeLine;
unsigned effects = 0;

const ConfigKey kKeys[] = {
    {"LOGFILE", ConfigValue::kOneWord, ConfigCase::kAsWritten, 50, &oneWord},
    {"YOUR_NAME", ConfigValue::kRestOfLine, ConfigCase::kUpper, 35, &restOfLine},
    {"SYSTEMDATNRSDEC_1", ConfigValue::kWholeLine, ConfigCase::kAsWritten, 255, &wholeLine},
    {"COMPORT", ConfigValue::kOneWord, ConfigCase::kUpper, 1, nullptr, [](const std::string&) { ++effects; }},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = "/tmp/config_fuzz." + std::to_string(::getpid()) + ".cfg";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  RunContext run{platform::hostClock()};
  readConfigFile(run, path, kKeys);
  if (oneWord.size() > 50 || restOfLine.size() > 35 || wholeLine.size() > 255) __builtin_trap();
  if (restOfLine != upperCase(restOfLine)) __builtin_trap();
  // Word values hold no tab and end in no blank: a tab separates words and
  // blanks at the end of a line count for nothing.
  for (const std::string* words : {&oneWord, &wholeLine}) {
    if (words->find('\t') != std::string::npos || (!words->empty() && words->back() == ' ')) __builtin_trap();
  }
  return 0;
}
