// The compiler's settings: the values of the shared configuration file that
// QuilComp reads with its own key table, the mode of the run and the names
// of its work files. Each run has its own (CompilerRun), filled by
// readCompilerConfig.
#ifndef QUIL_COMPILER_SETTINGS_H_
#define QUIL_COMPILER_SETTINGS_H_

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/configfile.h"

struct CompilerSettings {
  std::string logFilePath;      // LOGFILE, up to kConfigPathLimit, upper
  bool logEnabled = false;      // LOGFILE is not "NONE"
  bool useEchoToss = false;     // USE_ECHOTOSS, cut to 3, is "YES"
  bool deleteEchoToss = false;  // DELETE_ECHOTOSS, cut to 3, is "YES"
  bool echoHighWater = true;    // ECHO_HIGHWATER is not "NO": message 1 of an echo area is no mail
  std::string broadcastName;    // BROADCASTNAME, 50, upper: the door's whole name
  std::string boardPath;        // PATH_TO_OPUS, up to kConfigPathLimit, upper, one trailing "\" removed
  std::string mailPath;         // PATH_TO_QUILMAIL, up to kConfigPathLimit, upper, one trailing "\" removed
  std::string systemDatPath;    // PATH_TO_SYSTEMDAT, up to kConfigPathLimit, upper, one trailing "\" removed
  std::string echoTossLogName;  // PATH_NAME_ECHOTOSS, up to kConfigPathLimit, upper
  std::string areaList1;        // SYSTEMDATNRSDEC_1: the whole line, key included, 255
  std::string areaList2;        // SYSTEMDATNRSDEC_2: the same
  size_t areaList1Line = 0;     // the configuration line of each list (0: none)
  size_t areaList2Line = 0;

  std::string configPath;        // command-line parameter 1, up to kConfigPathLimit
  bool fullCompile = false;      // mode C
  bool ignoreTosserLog = false;  // mode O

  // Derived from mailPath once the file has been read.
  std::string mailDataFile;   // \QUILMAIL.DAT
  std::string mailIndexFile;  // \QUILMAIL.IDX
  std::string areaTableFile;  // \QUILAREA.DAT
};

// Reads the configuration file s.configPath with the line syntax shared
// with the door and the compiler's keys into s, then strips the trailing
// backslashes and forms the derived names. Returns the keys that the file
// held (readConfigFile). A file that cannot be opened gets the I/O error
// report, which ends the run with its DOS error number; another read error
// ends it with that number.
std::vector<std::string> readCompilerConfig(RunContext& run, CompilerSettings& s);

// The compiler's rows of the configuration (common/configfile.h), which
// fill s (which must outlive them).
std::vector<ConfigKey> compilerConfigKeys(CompilerSettings& s);

#endif  // QUIL_COMPILER_SETTINGS_H_
