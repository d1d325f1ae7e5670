/*
 * Runs the compiler from command line to exit code. The arguments choose a help text, a full
 * compile or an update; both kinds of run read the configuration first, then take the index lock,
 * and only then touch the index. A full compile passes the folder listings found by the area table
 * build on to the message scan. The outer function owns the run's context and state, and gives up
 * an uncommitted change and the lock after the steps have ended, by a return or by a fatal stop.
 */
#include "compiler/startup.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "common/commandline.h"
#include "common/configfile.h"
#include "common/container.h"
#include "common/indexjournal.h"
#include "common/mailindex.h"
#include "common/report.h"
#include "common/runcontext.h"
#include "common/screen.h"
#include "common/words.h"
#include "compiler/areas.h"
#include "compiler/compile.h"
#include "compiler/compilerrun.h"
#include "compiler/exitcodes.h"
#include "compiler/indexlock.h"
#include "compiler/update.h"
#include "platform/clock.h"
#include "platform/dosfile.h"
#include "platform/filesearch.h"
#include "platform/process.h"

namespace {

constexpr const char* kHelp =
    "Usage: quilcomp CONFIG MODE\n"
    "  CONFIG  the configuration file of QuilMail and QuilComp (a host path)\n"
    "  MODE    one letter, in either case:\n"
    "    C  full compile: rebuild the area table QUILAREA.DAT and the mail index\n"
    "       QUILMAIL.DAT and QUILMAIL.IDX from the areas of SYSTEMDATNRSDEC_1 and _2\n"
    "    U  update: add the mail that arrived since the last run; with USE_ECHOTOSS YES only\n"
    "       in the echo areas that the EchoToss log names (deleted after with DELETE_ECHOTOSS YES)\n"
    "    O  update as U, without reading or deleting the EchoToss log\n"
    "quilcomp --help (-h) shows this text, quilcomp --version (-V) the version.\n"
    "Exit codes: 0 a normal run; 1 a wrong mode or number of arguments, or a termination signal;\n"
    "2 to 106 the DOS error of a reported I/O error (2 a missing file, 3 a missing folder, 15 a\n"
    "drive without its DRIVE_x key); 33 the index lock held elsewhere; 110 a configuration\n"
    "without a key the run needs; 120 a bad USER.IDX; 121 an index file cannot be created or put\n"
    "in place; 122 the mail index cannot be read for an update; 123 a fatal error of the mail\n"
    "index files; 124 a run that could not list an area folder (its mail is missing\n"
    "from the index); 125 message files numbered above 32767 were left out of the index\n"
    "(renumber the area); 126 area lists that give no area (the old index stands); 127 message\n"
    "files that could not be read (named on the screen and in the log; an update reads them\n"
    "again next time); 203 no memory for the user keys. A run cut off at any point leaves\n"
    "the index of before or of after it.\n";

// The keys each run needs: the folders of USER.IDX, of the area files and of
// the index for a full compile; the index folder for an update.
constexpr std::string_view kCompileKeys[] = {"PATH_TO_OPUS", "PATH_TO_SYSTEMDAT", "PATH_TO_QUILMAIL"};
constexpr std::string_view kUpdateKeys[] = {"PATH_TO_QUILMAIL"};

// The exit code of a compile or an update that met outcome: an area folder
// not listed before a message file not read before files left out.
int exitCodeOf(const ScanOutcome& outcome) {
  // The order decides when several counts are set: with no folder unlisted, 2 files unread and 5
  // left out, the code is 127 and not 125.
  if (outcome.unlisted > 0) return kExitFolderUnlisted;
  if (outcome.unread > 0) return kExitMessagesUnread;
  if (outcome.leftOut > 0) return kExitMessagesLeftOut;
  return 0;
}

// The run up to its exit code; the fatal stops below end it through
// platform::endRun.
int runSteps(CompilerRun& run, int argc, char** argv) {
  RunContext& context = run.run;
  Screen& screen = context.screen;
  // Set up before any index file is opened, so that a fatal container error at any later step
  // closes the index through the hook and ends with this program's own code. The hook keeps a
  // reference to the context, which the caller holds for the whole run.
  registerFatalErrorHook(context.container, [&context] { abandonOpenMailIndex(context); });
  setFatalExitCode(context.container, kExitContainerFatal);
  context.report.setWording(ReportWording::kCompiler);
  // An option counts only as the sole argument, and is answered before the screen is cleared, so
  // its text goes to plain standard output.
  const StandardOption option = argc == 2 ? standardOption(argv[1]) : StandardOption::kNone;
  if (option == StandardOption::kHelp) {
    std::fputs(kHelp, stdout);
    return 0;
  }
  if (option == StandardOption::kVersion) {
    std::puts("QuilComp v3.15");
    return 0;
  }

  screen.clear();
  screen.line("QuilComp v3.15 ");
  screen.line();
  screen.line();
  if (argc != 3) {
    screen.clear();
    screen.line("Try 'QuilComp <DRIVE:\\PATH\\CFGNAME> + U' (update) or 'C' (compile)");
    // No arguments at all is a request for the usage text and gives 0; one or three and more give
    // 1.
    return argc == 1 ? 0 : kExitUsage;
  }
  // The whole word is compared, so "c" works as "C" does but "CU" gets the usage text.
  std::string mode = upperCase(argv[2]);
  CompilerSettings& s = run.settings;
  if (mode == "C") {
    s.fullCompile = true;
  } else if (mode == "U") {
    s.fullCompile = false;
  } else if (mode == "O") {
    s.fullCompile = false;
    // The one setting in which mode O differs from mode U; both take the update path below.
    s.ignoreTosserLog = true;
  } else {
    screen.line("Try 'QuilComp <DRIVE:\\PATH\\CFGNAME> + 'U' (update) or 'C' (compile)");
    return kExitUsage;
  }
  s.configPath = std::string(argv[1]).substr(0, kConfigPathLimit);
  std::vector<platform::DirEntry> found;
  // The directory bit is taken out so that the search asks for files only, not for a folder with
  // the configuration's name.
  constexpr uint8_t kPlainFiles = platform::kAttrAnyFile & ~platform::kAttrDirectory;
  if (!platform::findFiles(context.disk, s.configPath, kPlainFiles, found).ok()) {
    // Whatever error the search gave, the report is that of a missing file.
    context.report.reportFileError(platform::kFileNotFound, s.configPath);
  }

  if (s.fullCompile) {
    // The configuration is read as an argument of this call, so the settings are filled before the
    // key check. The lock has to follow, since its path is made from the mail folder read here.
    requireConfigKeys(context, s.configPath, readCompilerConfig(context, s), kCompileKeys);
    lockIndexFiles(run);
    // From here a run that ends before its commit leaves the index of before.
    beginCompileFiles(run.journal, compilerIndexFiles(s));
    AreaListings listings;
    // Must come before compileAll, which works from the area table and the listings filled here.
    // The number of folders that could not be listed is kept for the exit code.
    const size_t unlisted = buildAreaTable(run, listings);
    compilerLog(run, 'C', "QuilComp v3.15  Compile");
    // The scan matches recipients against these keys, so they are loaded before it starts.
    loadUserKeys(context, s, run.userKeys);
    ScanOutcome outcome = compileAll(run, listings);
    // Adds the folders missed by the table build to those missed by the scan, so that either alone
    // gives exit code 124.
    outcome.unlisted += unlisted;
    return exitCodeOf(outcome);
  }
  screen.line();
  screen.line("Update Begin");
  requireConfigKeys(context, s.configPath, readCompilerConfig(context, s), kUpdateKeys);
  lockIndexFiles(run);
  // The update needs neither listings nor user keys from here: it gets only the run, with its
  // settings and its lock.
  const ScanOutcome outcome = updateAll(run);
  screen.line("Update End");
  screen.line();
  return exitCodeOf(outcome);
}

}  // namespace

int runQuilComp(int argc, char** argv, const RunHost& host) {
  // The context is declared first because the run refers to it and its journal uses the context's
  // disk; it is therefore also destroyed last.
  RunContext context{host};
  CompilerRun run(context);
  // A fatal stop inside the steps comes back here as an exit code, so the clean-up below runs for
  // it as for a normal return.
  const int code = platform::runToEnd([&] { return runSteps(run, argc, argv); });
  // A run that stopped before its commit leaves the index of before.
  abandonIndexChange(run.journal);
  // Let go only after the unfinished change has been given up, so that no door or other compile
  // gets at the index files while they are still being cleared away.
  unlockIndexFiles(run);
  return code;
}

int runQuilComp(int argc, char** argv) { return runQuilComp(argc, argv, RunHost{}); }
