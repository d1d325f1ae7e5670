#include "compiler/settings.h"

#include <string>

#include "common/configfile.h"
#include "common/mailindex.h"
#include "common/text.h"

namespace {

// Removes one trailing backslash from the three folders and forms the
// derived file names.
void finishCompilerSettings(CompilerSettings& s) {
  dropTrailingBackslash(s.boardPath);
  dropTrailingBackslash(s.mailPath);
  dropTrailingBackslash(s.systemDatPath);
  // The whole folder and the whole file name, as the door derives them, so
  // that both programs always name the same files.
  s.mailDataFile = mailFolderFile(s.mailPath, kMailDataName);
  s.mailIndexFile = mailFolderFile(s.mailPath, kMailIndexName);
  s.areaTableFile = mailFolderFile(s.mailPath, kAreaTableName);
}

}  // namespace

std::vector<ConfigKey> compilerConfigKeys(CompilerSettings& s) {
  using V = ConfigValue;
  using C = ConfigCase;
  // Flags of the compiler's reading: a yes/no value counts when its first
  // three characters are YES (the value is cut to 3 before it is compared).
  // ECHO_HIGHWATER, a host key shared with the door, is read as the door
  // reads it: the whole word, YES unless it is NO.
  return {
      {"LOGFILE", V::kOneWord, C::kUpper, kConfigPathLimit, &s.logFilePath,
       [&s](const std::string& value) { s.logEnabled = value != "NONE"; }},
      {"USE_ECHOTOSS", V::kOneWord, C::kUpper, 3, nullptr,
       [&s](const std::string& value) { s.useEchoToss = value == "YES"; }},
      {"DELETE_ECHOTOSS", V::kOneWord, C::kUpper, 3, nullptr,
       [&s](const std::string& value) { s.deleteEchoToss = value == "YES"; }},
      {"BROADCASTNAME", V::kRestOfLine, C::kUpper, 50, &s.broadcastName},
      {"PATH_TO_OPUS", V::kOneWord, C::kUpper, kConfigPathLimit, &s.boardPath},
      {"PATH_TO_QUILMAIL", V::kOneWord, C::kUpper, kConfigPathLimit, &s.mailPath},
      {"PATH_TO_SYSTEMDAT", V::kOneWord, C::kUpper, kConfigPathLimit, &s.systemDatPath},
      {"PATH_NAME_ECHOTOSS", V::kOneWord, C::kUpper, kConfigPathLimit, &s.echoTossLogName},
      {"SYSTEMDATNRSDEC_1", V::kWholeLine, C::kAsWritten, 255, &s.areaList1},
      {"SYSTEMDATNRSDEC_2", V::kWholeLine, C::kAsWritten, 255, &s.areaList2},
      {"ECHO_HIGHWATER", V::kOneWord, C::kUpper, 255, nullptr,
       [&s](const std::string& value) { s.echoHighWater = value != "NO"; }},
  };
}

std::vector<std::string> readCompilerConfig(RunContext& run, CompilerSettings& s) {
  std::vector<size_t> lines;
  const std::vector<ConfigKey> keys = compilerConfigKeys(s);
  std::vector<std::string> keysRead = readConfigFile(run, s.configPath, keys, &lines);
  // The last line of a key is the one that counts.
  for (size_t k = 0; k < keysRead.size(); ++k) {
    if (keysRead[k] == "SYSTEMDATNRSDEC_1") s.areaList1Line = lines[k];
    if (keysRead[k] == "SYSTEMDATNRSDEC_2") s.areaList2Line = lines[k];
  }
  finishCompilerSettings(s);
  return keysRead;
}
