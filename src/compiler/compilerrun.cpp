/*
 * Sends a run's text to its log when logging is on; a warning goes to the screen first, whatever
 * the log setting.
 */
#include "compiler/compilerrun.h"

#include <string>

#include "common/log.h"
#include "common/screen.h"

void compilerLog(const CompilerRun& run, char code, std::string_view text) {
  const CompilerSettings& s = run.settings;
  if (s.logEnabled) writeLogLine(run.run.report, s.logFilePath, std::string(1, code), text);
}

void compilerWarning(const CompilerRun& run, std::string_view text) {
  run.run.screen.line(text);
  compilerLog(run, '!', text);
}
