// Fuzzes the reader's walk of the found list QUILFND.DAT: records of any
// bytes (length bytes beyond their fields, a last record cut short), shown
// as the list by area and then one by one with the caller's keys. The paths
// of the records are kept inside C:\MAIL (the length byte stays as fuzzed),
// so that what the reader writes and deletes stays in the scratch folder.
// The reader never changes the found list.
//
// Input: two bytes giving the length of the list, the list, then what the
// caller types (a hang-up follows it).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "common/msgfile.h"
#include "door/foundlist.h"
#include "door/reader.h"
#include "harness.h"

namespace {

std::string messageFile(std::string_view to, std::string_view text) {
  MessageRecord m;
  m.fromName = "Mary Jones";
  m.toName = std::string(to);
  m.subject = "Coffee";
  std::string bytes(kMessageHeaderSize, '\0');
  encodeMessageHeader(m, reinterpret_cast<uint8_t*>(bytes.data()));
  return bytes + std::string(text) + std::string(1, '\0');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view fuzzed, keys;
  splitInput(data, size, &fuzzed, &keys);
  std::string list(fuzzed);
  for (size_t at = 0, n = 0; at < list.size(); at += kFoundRecordSize, ++n) {
    const std::string path = "C:\\MAIL\\" + std::to_string(n % 3 + 1) + ".MSG";
    const size_t room = std::min(kFoundPathLimit, list.size() - at - 1);
    if (at + 1 < list.size())
      std::memcpy(&list[at + 1], std::string(path).append(kFoundPathLimit, '\0').data(), room);
  }

  DoorRun run;
  run.foundList(list);
  run.write("MAIL/1.MSG", messageFile("John Smith", "Hello John\r"));
  run.write("MAIL/2.MSG", messageFile("ALL", "Hello all\r"));
  run.callerTypes(keys);
  endsProgram([&] { readFoundMail(run.call); });
  if (run.read("QUILMAIL/QUILFND.DAT") != list) finding("the reader changed the found list");
  return 0;
}
