// Opens arbitrary bytes as a key index and works on it: lookups of keys
// taken from the input, walks, a few inserts, close. Damage must end in the
// container's fatal path (its stop unwinds back to the harness), never in a
// crash, an out-of-bounds access or a hang.
//
//   build-fuzz/bin/keyindex_fuzz -max_len=8192 fuzz/corpus/keyindex
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "common/container.h"
#include "common/screen.h"
#include "platform/clock.h"
#include "platform/filesystem.h"
#include "platform/process.h"

namespace {

class SilentScreen : public ScreenSink {
 public:
  void write(std::string_view) override {}
  void clear() override {}
};
SilentScreen silent;
// One container for every run, started anew for each, as the index files of
// a program are.
Screen screen;
platform::DosDisk disk(platform::hostFileSystem());  // host paths: a folder of the run's own
Container container(screen, platform::hostClock(), disk);

// One index a run, destroyed at its end, so that a cache buffer left
// pointing at it shows as a use after free in the next run.
KeyIndex* index = nullptr;
std::string folder, path, startFolder;

void closeIndex() { closeKeyIndex(*index); }

void setUp() {
  char made[] = "/tmp/keyindex_fuzz.XXXXXX";
  char here[4096];
  if (::mkdtemp(made) == nullptr || ::getcwd(here, sizeof here) == nullptr) std::abort();
  folder = made;
  startFolder = here;
  path = folder + "/FUZZ.IDX";
  screen.setSink(&silent);
}

IndexKey keyFrom(const uint8_t* data, size_t size, size_t at) {
  IndexKey key;
  if (size == 0) return key;
  key.length = data[at % size] % 5;  // 4 is cut to 3
  for (int i = 0; i < kMaxKeyLength; ++i) key.chars[i] = data[(at + 1 + size_t(i)) % size];
  return key;
}

void work(Container& container, const uint8_t* data, size_t size) {
  if (!openKeyIndex(container, *index, path, 3, true).ok()) return;
  int32_t record = 0;
  IndexKey key;
  for (size_t probe = 0; probe < 4; ++probe) {
    if (lookupKey(*index, keyFrom(data, size, probe * 7), record)) advanceKey(*index, record, key);
  }
  for (int pass = 0; pass < 2; ++pass) {
    for (int steps = 0; steps < 100000 && advanceKey(*index, record, key); ++steps) {
    }
    insertKey(*index, int32_t(size) + pass, keyFrom(data, size, size_t(pass) * 3));
  }
  closeKeyIndex(*index);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = (setUp(), true);
  (void)ready;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) std::abort();
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  // The error report file goes to the scratch folder, one report a run; the
  // fuzzer itself reads its corpus from the folder it was started in.
  if (::chdir(folder.c_str()) != 0) std::abort();
  std::remove(kErrorReportFile.data());
  startContainer(container, 14);
  registerFatalErrorHook(container, closeIndex);
  index = new KeyIndex;
  platform::runToEnd([&] {
    work(container, data, size);
    return 0;
  });
  if (index->records.file.isOpen()) (void)index->records.file.close();  // a fatal error inside the hook
  index->records.isOpen = false;
  delete index;
  index = nullptr;
  if (::chdir(startFolder.c_str()) != 0) std::abort();
  return 0;
}
