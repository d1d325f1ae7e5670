// Fuzzes the compiler's readers of outside bytes: the number conversion of
// area-list entries and message names, QUILAREA.DAT records (a re-encoded
// record must decode to the same fields), USER.IDX keys, and the screen
// forms of paths and display names.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/areatable.h"
#include "common/text.h"
#include "compiler/areas.h"
#include "compiler/messagenumber.h"
#include "compiler/userkeys.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);

  int32_t value = 0;
  if (!convertNumber(text, &value) && value != 0) std::abort();
  messageNumberOf(text);

  if (size >= kAreaTableRecordSize) {
    AreaTableRecord record, again;
    decodeAreaTableRecord(data, &record);
    uint8_t bytes[kAreaTableRecordSize];
    encodeAreaTableRecord(record, bytes);
    decodeAreaTableRecord(bytes, &again);
    if (again.messageFolder != record.messageFolder || again.displayName != record.displayName ||
        again.echoTag != record.echoTag || again.nextMessagePath != record.nextMessagePath ||
        again.privilege != record.privilege || again.echoArea != record.echoArea) {
      std::abort();
    }
  }

  if (decodeUserKeys(text).size() != size / 4) std::abort();

  if (capitaliseAfterBlanks(text).size() != size || capitaliseLetterRuns(text).size() != size) std::abort();
  if (alignedDisplayName(text.substr(0, 3), text).size() > kAreaDisplayNameLimit) std::abort();
  return 0;
}
