// Fuzzes the EchoToss log's readers: the update's (the first 100 lines, cut
// to 32 characters) and the door's, which adds the echo tag of a reply
// unless it is listed. A tag the door added is among the tags of the next
// update whenever the log had room for it among its first 100 lines.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/screen.h"
#include "compiler/compilerrun.h"
#include "compiler/tosserlog.h"
#include "door/saving.h"
#include "harness.h"

namespace {

class SilentScreen : public ScreenSink {
 public:
  void write(std::string_view) override {}
  void clear() override {}
};

constexpr std::string_view kLogName = "C:\\ECHOTOSS.LOG";
constexpr std::string_view kTag = "FIDO_ECHO";

TagList readTags(const CompilerRun& compile) {
  TagList tags;
  if (endsProgram([&] { readTosserLog(compile, tags); })) finding("the update stopped on the log");
  if (tags.count < 0 || tags.count > kMaxTosserTags) finding("tag count out of range");
  for (int i = 0; i < tags.count; ++i) {
    const std::string& tag = tags.tags[size_t(i)];
    if (tag.size() > kTosserTagLength || tag.find_first_of("\r\n\x1a") != std::string::npos)
      finding("a tag holds a line end or is too long");
  }
  return tags;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  DoorRun run;
  SilentScreen silent;
  RunContext context{platform::hostClock()};
  run.shareScratch(context);
  context.screen.setSink(&silent);
  CompilerRun compile(context);
  compile.settings.echoTossLogName = std::string(kLogName);
  run.write("ECHOTOSS.LOG", std::string_view(reinterpret_cast<const char*>(data), size));

  const TagList before = readTags(compile);
  if (!addEchoTossTag(run.call.run, kLogName, kTag, run.call.run.clock).ok())
    finding("the door could not add its tag");
  const TagList after = readTags(compile);
  if (before.count < kMaxTosserTags && !after.contains(kTag)) finding("the tag added is not read back");
  return 0;
}
