#include "compiler/startup.h"

#include <string>
#include <vector>

#include "common/container.h"
#include "common/mailindex.h"
#include "common/report.h"
#include "common/screen.h"
#include "common/words.h"
#include "compiler/areas.h"
#include "compiler/compile.h"
#include "compiler/exitcodes.h"
#include "compiler/settings.h"
#include "compiler/update.h"
#include "compiler/userkeys.h"
#include "platform/dosfile.h"

namespace {

constexpr size_t kConfigPathLimit = 72;

}  // namespace

int runQuilComp(int argc, char** argv) {
  startContainer();
  registerFatalErrorHook(closeMailIndex);
  setFatalExitCode(kExitContainerFatal);
  setReportWording(ReportWording::kCompiler);

  screenClear();
  screenLine("QuilComp v3.15 ");
  screenLine();
  screenLine();
  if (argc != 3) {
    screenClear();
    screenLine("Try 'QuilComp <DRIVE:\\PATH\\CFGNAME> + U' (update) or 'C' (compile)");
    return 0;
  }
  std::string mode = upperCase(argv[2]);
  CompilerSettings& s = compilerSettings;
  if (mode == "C") {
    s.fullCompile = true;
  } else if (mode == "U") {
    s.fullCompile = false;
  } else if (mode == "O") {
    s.fullCompile = false;
    s.ignoreTosserLog = true;
  } else {
    screenLine("Try 'QuilComp <DRIVE:\\PATH\\CFGNAME> + 'U' (update) or 'C' (compile)");
    return 0;
  }
  s.configPath = std::string(argv[1]).substr(0, kConfigPathLimit);
  std::vector<platform::DirEntry> found;
  if (platform::findFiles(s.configPath, platform::kAttrAnyFile & ~platform::kAttrDirectory, found) != 0) {
    reportFileError(platform::kFileNotFound, s.configPath);
  }

  if (s.fullCompile) {
    readCompilerConfig();
    AreaListings listings;
    buildAreaTable(listings);
    compilerLog('C', "QuilComp v3.15  Compile");
    loadUserKeys();
    compileAll(listings);
  } else {
    screenLine();
    screenLine("Update Begin");
    readCompilerConfig();
    updateAll();
    screenLine("Update End");
    screenLine();
  }
  return 0;
}
