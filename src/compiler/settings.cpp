#include "compiler/settings.h"

#include <array>
#include <span>
#include <string>

#include "common/configfile.h"
#include "common/log.h"
#include "common/mailindex.h"
#include "common/screen.h"
#include "common/text.h"

CompilerSettings compilerSettings;

namespace {

// Flags of the compiler's reading: a yes/no value counts when its first three
// characters are YES (the value is cut to 3 before it is compared).
void setLogFile(const std::string& value) { compilerSettings.logEnabled = value != "NONE"; }
void setUseEchoToss(const std::string& value) { compilerSettings.useEchoToss = value == "YES"; }
void setDeleteEchoToss(const std::string& value) { compilerSettings.deleteEchoToss = value == "YES"; }
// A host key shared with the door, read as the door reads it: the whole word,
// YES unless it is NO.
void setEchoHighWater(const std::string& value) { compilerSettings.echoHighWater = value != "NO"; }

using V = ConfigValue;
using C = ConfigCase;

const std::array<ConfigKey, 11> kCompilerKeys = {{
    {"LOGFILE", V::kOneWord, C::kUpper, kConfigPathLimit, &compilerSettings.logFilePath, setLogFile},
    {"USE_ECHOTOSS", V::kOneWord, C::kUpper, 3, nullptr, setUseEchoToss},
    {"DELETE_ECHOTOSS", V::kOneWord, C::kUpper, 3, nullptr, setDeleteEchoToss},
    {"BROADCASTNAME", V::kRestOfLine, C::kUpper, 50, &compilerSettings.broadcastName},
    {"PATH_TO_OPUS", V::kOneWord, C::kUpper, kConfigPathLimit, &compilerSettings.boardPath},
    {"PATH_TO_QUILMAIL", V::kOneWord, C::kUpper, kConfigPathLimit, &compilerSettings.mailPath},
    {"PATH_TO_SYSTEMDAT", V::kOneWord, C::kUpper, kConfigPathLimit, &compilerSettings.systemDatPath},
    {"PATH_NAME_ECHOTOSS", V::kOneWord, C::kUpper, kConfigPathLimit, &compilerSettings.echoTossLogName},
    {"SYSTEMDATNRSDEC_1", V::kWholeLine, C::kAsWritten, 255, &compilerSettings.areaList1},
    {"SYSTEMDATNRSDEC_2", V::kWholeLine, C::kAsWritten, 255, &compilerSettings.areaList2},
    {"ECHO_HIGHWATER", V::kOneWord, C::kUpper, 255, nullptr, setEchoHighWater},
}};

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

std::span<const ConfigKey> compilerConfigKeys() { return kCompilerKeys; }

std::vector<std::string> readCompilerConfig() {
  std::vector<size_t> lines;
  std::vector<std::string> keysRead =
      readConfigFile(compilerSettings.configPath, std::span<const ConfigKey>(kCompilerKeys), &lines);
  // The last line of a key is the one that counts.
  for (size_t k = 0; k < keysRead.size(); ++k) {
    if (keysRead[k] == "SYSTEMDATNRSDEC_1") compilerSettings.areaList1Line = lines[k];
    if (keysRead[k] == "SYSTEMDATNRSDEC_2") compilerSettings.areaList2Line = lines[k];
  }
  finishCompilerSettings(compilerSettings);
  return keysRead;
}

void compilerLog(char code, std::string_view text) {
  if (compilerSettings.logEnabled) writeLogLine(compilerSettings.logFilePath, std::string(1, code), text);
}

void compilerWarning(std::string_view text) {
  screenLine(text);
  compilerLog('!', text);
}
