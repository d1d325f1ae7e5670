// Fuzzes the board's records that the door and the compiler read: the
// last-caller file (the caller's name, privilege and ANSI bit) and the area
// definition file SYSTEM01.DAT, read by the compiler for its area table and
// by the door for the SysOp's area in editor mode, all of the same bytes.
// The fields stay within their limits; a short file is reported and, but
// for the compiler's area, ends the run, never a crash.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/areafile.h"
#include "common/lastcaller.h"
#include "common/screen.h"
#include "door/caller.h"
#include "door/doorcall.h"
#include "door/settings.h"
#include "door/startup.h"
#include "harness.h"

namespace {

class SilentScreen : public ScreenSink {
 public:
  void write(std::string_view) override {}
  void clear() override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  DoorRun run;
  run.write("LASTUSER.BBS", bytes);
  run.write("SYSTEM01.DAT", bytes);
  run.call.settings.systemDatPath = "C:";
  run.call.settings.lastUserFileName = "LASTUSER.BBS";
  run.call.settings.sysOpAreaText = "1";

  // A short record is reported and ends the door.
  if (endsProgram([&] { identifyCaller(run.call); }) != (size < kLastCallerRecordSize))
    finding("the last-caller file stops the door unless it is short");
  if (run.call.callerName.size() > kMaxLastCallerName) finding("the caller's name is too long");
  if (run.call.callerName != properCaseName(run.call.callerName))
    finding("the caller's name is not in proper case");

  {
    SilentScreen silent;
    RunContext compiler{platform::hostClock()};
    run.shareScratch(compiler);
    compiler.screen.setSink(&silent);
    AreaRecord area = readAreaFile(compiler, 1, "C:", AreaFileReader::kCompiler);
    if (area.areaName.size() > kMaxAreaName || area.msgFolder.size() > kMaxAreaFolder ||
        area.echoTag.size() > kMaxAreaEchoTag) {
      finding("an area field is too long");
    }
    if (size < kAreaFileRecordSize && area.msgFolder != kUnknownAreaFolder)
      finding("a short area file does not give the unknown folder");
  }

  FoundRecord target;
  platform::FileResult listingError;
  const bool stopped =
      endsProgram([&] { target = sysOpMessageTarget(run.call.run, run.call.settings, listingError); });
  if (stopped != (size < kAreaFileRecordSize)) finding("the SysOp's area stops the door unless it is short");
  if (!stopped && !target.msgPath.ends_with(".MSG")) finding("the SysOp's message has no message file name");
  return 0;
}
