// Fuzzes the drop files the board writes for a call, DOOR32.SYS and
// DOOR.SYS, read by their content: whatever the bytes, the reader names
// what is wrong or gives a caller whose fields stay within their limits,
// and the door takes the caller from the file (identifyCaller) or stops
// with exit code 111, never a crash. The password line of DOOR.SYS never
// reaches a field.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/lastcaller.h"
#include "common/report.h"
#include "door/caller.h"
#include "door/doorcall.h"
#include "door/dropfile.h"
#include "harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  DropFile drop;
  const std::string wrong = parseDropFile(bytes, drop);
  if (wrong.empty()) {
    if (drop.name.empty() || drop.name.size() > kMaxLastCallerName) finding("the caller's name is empty or too long");
    if (drop.node < 1) finding("a drop file gave no node");
    if (drop.handle < -1) finding("a handle below -1");
    if (drop.kind == DropFileKind::kDoorSys && drop.handle != -1) finding("DOOR.SYS gave a handle");
    if (uint8_t(drop.commType) > 2) finding("a comm type beyond 2");
  } else if (wrong.size() > 80) {
    finding("what is wrong does not fit a line");
  }

  DoorRun run;
  // The note of a handle that is not open is the sysop's, not a finding.
  run.call.run.report.routeSysopNotes(NoteRoute::kActivityLog);
  run.write("DROP.SYS", bytes);
  run.call.settings.dropFileName = "C:\\DROP.SYS";
  bool stopped = endsProgram([&] { identifyCaller(run.call); });
  if (stopped != !wrong.empty()) finding("the door stops on a drop file the reader takes, or takes a bad one");
  if (!stopped && (run.call.nodeNumber != drop.node || run.call.settings.lineName.empty()))
    finding("the door took another node or no line from the drop file");
  return 0;
}
