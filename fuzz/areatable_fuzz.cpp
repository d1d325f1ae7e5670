// Fuzzes the area table QUILAREA.DAT of any bytes, as its two readers take
// it: the compiler's update reads the whole table (a size that is no whole
// number of records is reported and ends the run), and the door's mail
// search turns index records of areas 0 to 3 into found records through
// it (an area beyond the table asks for a compile). The found list holds
// whole records whose paths fit their field.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/areatable.h"
#include "common/container.h"
#include "common/mailindex.h"
#include "common/msgfile.h"
#include "common/namekey.h"
#include "common/screen.h"
#include "compiler/areas.h"
#include "compiler/compilerrun.h"
#include "door/doorcall.h"
#include "door/foundlist.h"
#include "door/search.h"
#include "door/settings.h"
#include "harness.h"
#include "platform/dosfile.h"

namespace {

constexpr std::string_view kMailData = "QUILMAIL/QUILMAIL.DAT";
constexpr std::string_view kMailIndex = "QUILMAIL/QUILMAIL.IDX";

class SilentScreen : public ScreenSink {
 public:
  void write(std::string_view) override {}
  void clear() override {}
};

void compilerReads(const DoorRun& run, std::string_view table) {
  SilentScreen silent;
  RunContext context{platform::hostClock()};
  run.shareScratch(context);
  context.screen.setSink(&silent);
  CompilerRun compile(context);
  compile.settings.areaTableFile = "C:\\QUILMAIL\\QUILAREA.DAT";
  std::vector<AreaTableRecord> areas;
  platform::DosFile file;
  const bool stopped = endsProgram([&] { readAreaTable(compile, file, false, areas); });
  const bool damaged = table.size() % kAreaTableRecordSize != 0 || table.size() > 256 * kAreaTableRecordSize;
  if (stopped != damaged) finding("the update stops on the table unless it is damaged");
  if (stopped) return;
  if (areas.size() != table.size() / kAreaTableRecordSize)
    finding("areas read differ from the table's records");
  for (const AreaTableRecord& a : areas) {
    if (a.messageFolder.size() > kAreaFolderLimit || a.displayName.size() > kAreaDisplayNameLimit ||
        a.echoTag.size() > kAreaEchoTagLimit || a.nextMessagePath.size() > kAreaNextPathLimit)
      finding("an area field is too long");
  }
}

// The mail index files, the same for every input: built in the first run,
// then written again as bytes.
void writeMailIndex(DoorRun& run) {
  static const std::array<std::string, 2> files = [&run] {
    MailIndex& mail = run.call.mailIndex;
    if (!createMailIndex(run.rig.run, mail, run.call.settings.mailDataFile, run.call.settings.mailIndexFile)
             .ok())
      finding("no mail index");
    for (uint8_t area = 0; area < 4; ++area) addMailRecord(mail, {run.call.callerRecord.nameKey, area, 1});
    closeMailIndex(mail);
    return std::array<std::string, 2>{run.read(kMailData), run.read(kMailIndex)};
  }();
  run.write(kMailData, files[0]);
  run.write(kMailIndex, files[1]);
}

void doorSearches(DoorRun& run) {
  registerFatalErrorHook(run.rig.run.container, [&run] { abandonOpenMailIndex(run.rig.run); });
  run.call.callerRecord = CallerRecord{nameKey("JOHN SMITH"), 80};
  writeMailIndex(run);
  endsProgram([&] { searchMail(run.call); });
  closeMailIndex(run.call.mailIndex);
  const std::string list = run.read("QUILMAIL/QUILFND.DAT");
  if (list.size() % kFoundRecordSize != 0) finding("the found list holds a part of a record");
  for (size_t at = 0; at + kFoundRecordSize <= list.size(); at += kFoundRecordSize) {
    FoundRecord found;
    decodeFoundRecord(reinterpret_cast<const uint8_t*>(list.data() + at), &found);
    if (!found.msgPath.ends_with(".MSG") && found.msgPath.size() < kFoundPathLimit)
      finding("a found path without its message file name");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view table(reinterpret_cast<const char*>(data), size);
  DoorRun run;
  run.write("QUILMAIL/QUILAREA.DAT", table);
  // The message that a table naming C:\MAIL leads to.
  MessageRecord message;
  message.fromName = "Mary Jones";
  message.toName = "John Smith";
  std::string bytes(kMessageHeaderSize, '\0');
  encodeMessageHeader(message, reinterpret_cast<uint8_t*>(bytes.data()));
  run.write("MAIL/1.MSG", bytes + "Hi\r" + std::string(1, '\0'));

  compilerReads(run, table);
  doorSearches(run);
  return 0;
}
