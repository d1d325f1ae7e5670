// Fuzzes the recovery of the index from a journal (QUILMAIL.JNL) that a run
// cut off left, or that came from elsewhere: whatever the journal holds,
// the recovery ends (no crash, no hang), never makes an index file longer
// than it was (a roll back only writes inside a file's old end and cuts it
// to that end), and erases the journal when it reports success.
//
//   build-fuzz/bin/indexjournal_fuzz -max_len=4096 fuzz/corpus/indexjournal
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/indexjournal.h"
#include "harness.h"

namespace {

// The files of an index, each longer than a small board's.
constexpr struct {
  const char* name;
  size_t size;
} kFiles[] = {{"QUILMAIL/QUILAREA.DAT", 8 * 242},
              {"QUILMAIL/QUILMAIL.DAT", 60 * 15},
              {"QUILMAIL/QUILMAIL.IDX", 12 * 197}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  DoorRun run;
  for (const auto& file : kFiles) run.write(file.name, std::string(file.size, 'x'));
  run.write("QUILMAIL/QUILMAIL.JNL", std::string_view(reinterpret_cast<const char*>(data), size));
  const IndexFiles files = indexFilesIn("C:\\QUILMAIL", "C:\\QUILMAIL\\QUILAREA.DAT",
                                        "C:\\QUILMAIL\\QUILMAIL.DAT", "C:\\QUILMAIL\\QUILMAIL.IDX");
  int result = 0;
  if (endsProgram([&] { result = recoverIndex(run.call.run.disk, files).code(); }))
    finding("the recovery ended the program");
  for (const auto& file : kFiles) {
    if (run.read(file.name).size() > file.size) finding("the recovery made an index file longer");
  }
  if (result == 0 && !run.read("QUILMAIL/QUILMAIL.JNL").empty())
    finding("a recovery that succeeded left its journal");
  return 0;
}
