/*
 * Builds the table of user keys that decides whose mail is indexed. loadUserKeys checks the file's
 * size against free memory before reading, decodeUserKeys cuts the bytes into keys, and
 * UserKeys::set sorts them for the binary search in contains. An unusable file ends the run, so
 * when loadUserKeys returns the table holds at least one key.
 */
#include "compiler/userkeys.h"

#include <algorithm>
#include <string>

#include "common/bytes.h"
#include "common/runcontext.h"
#include "compiler/exitcodes.h"
#include "compiler/settings.h"
#include "platform/dosfile.h"
#include "platform/memory.h"
#include "platform/process.h"

namespace {

constexpr size_t kUserKeySize = 4;

void memoryStats(Screen& screen, int n) {
  screen.line("Memory stats(" + std::to_string(n) + "): " + std::to_string(platform::availableMemoryBytes()));
}

[[noreturn]] void badUserIndex(Screen& screen) {
  screen.line("Error reading your USER.IDX, please reindex with OMan");
  platform::endRun(kExitBadUserIndex);
}

}  // namespace

std::vector<uint32_t> decodeUserKeys(std::string_view bytes) {
  std::vector<uint32_t> keys(bytes.size() / kUserKeySize);
  const uint8_t* p = reinterpret_cast<const uint8_t*>(bytes.data());
  // The key count is rounded down, so the last read stays inside bytes: 10 bytes give 2 keys, read
  // at offsets 0 and 4.
  for (size_t i = 0; i < keys.size(); ++i) keys[i] = getU32(p + i * kUserKeySize);
  return keys;
}

// Sorts before storing because contains is only right on ascending keys. Duplicates are kept and
// count() includes them.
void UserKeys::set(std::vector<uint32_t> keys) {
  std::sort(keys.begin(), keys.end());
  keys_ = std::move(keys);
}

bool UserKeys::contains(uint32_t key) const { return std::binary_search(keys_.begin(), keys_.end(), key); }

void loadUserKeys(RunContext& run, const CompilerSettings& settings, UserKeys& keys) {
  run.screen.line("Reading User Records.");
  run.screen.line();
  std::string path = settings.boardPath + "\\USER.IDX";
  platform::DosFile file;
  platform::FileResult error = file.open(run.disk, path, platform::DosFile::Access::kRead);
  run.report.reportFileError(error.code(), path);
  uint64_t size = 0;
  if (!file.size(&size).ok()) badUserIndex(run.screen);
  uint64_t records = size / kUserKeySize;
  memoryStats(run.screen, 1);
  // The file and the table are held at once; without room for both the run
  // stops as the run-time's heap overflow does.
  uint64_t available = platform::availableMemoryBytes();
  // Twice the size, for the raw bytes and the decoded keys: 1000 users need 4000 + 4000 bytes. An
  // available figure of 0 skips the test.
  if (available != 0 && records * kUserKeySize * 2 > available) {
    run.screen.line("Not enough memory for your USER.IDX");
    platform::endRun(kExitHeapOverflow);
  }
  std::string bytes;
  bytes.resize(size_t(records * kUserKeySize));
  memoryStats(run.screen, 2);
  size_t got = 0;
  error = file.read(bytes.data(), bytes.size(), &got);
  (void)file.close();  // read whole: a failed close loses nothing
  // A read that the disk failed is no bad USER.IDX: reindexing would not help.
  run.report.reportFileError(error.code(), path);
  memoryStats(run.screen, 3);
  // Counts what was really read. A 4003-byte file has 1000 records; if only 3999 bytes arrive,
  // count is 999 and the run stops rather than index with users missing. An empty file stops here
  // too.
  uint64_t count = error.ok() ? got / kUserKeySize : 0;
  if (count == 0 || count != records) badUserIndex(run.screen);
  keys.set(decodeUserKeys(bytes));
  run.screen.line("Processed " + std::to_string(count) + " users.");
  run.screen.line();
}
