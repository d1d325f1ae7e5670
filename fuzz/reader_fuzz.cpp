// Fuzzes the reader's display of a message: a message file of any bytes
// (kludge and SEEN-BY lines hidden, pauses every 18 lines, quote colours)
// found twice, once in an echo area, beside one that is gone, read with
// the caller's keys of the input, which may follow the message's reply
// links to the others (a linked message is only shown, never changed).
// Reading may mark the message received or delete it; a reply adds a new
// message: the text of the message read is never changed (its file is
// gone, or holds a reply that took its number). Whatever the file holds,
// the caller and the local screen get no escape sequence but colours and
// cursor moves (the output filter).
//
// Input: two bytes giving the length of the message file, the file, then
// what the caller types (a hang-up follows it).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/msgfile.h"
#include "door/doorcall.h"
#include "door/foundlist.h"
#include "door/reader.h"
#include "harness.h"

namespace {

void writeFoundList(DoorRun& run) {
  const FoundRecord records[] = {
      {"C:\\MAIL\\1.MSG", "  (1), Local Chat", ""},
      {"C:\\MAIL\\2.MSG", "  (2), Fido Echo", "FIDO_ECHO"},
      {"C:\\MAIL\\3.MSG", "  (2), Fido Echo", "FIDO_ECHO"},
  };
  std::string list;
  for (const FoundRecord& r : records) {
    uint8_t bytes[kFoundRecordSize];
    encodeFoundRecord(r, bytes);
    list.append(reinterpret_cast<const char*>(bytes), sizeof bytes);
  }
  run.foundList(list);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view message, keys;
  splitInput(data, size, &message, &keys);
  DoorRun run;
  writeFoundList(run);
  run.write("MAIL/1.MSG", message);
  run.write("MAIL/2.MSG", message);
  run.callerTypes(keys);
  endsProgram([&] { readFoundMail(run.call); });
  expectOnlyColoursAndMoves(run.rig.line.sent);
  expectOnlyColoursAndMoves(run.rig.line.mirrored);

  for (const char* name : {"MAIL/1.MSG", "MAIL/2.MSG"}) {
    const std::string after = run.read(name);
    if (after.empty()) continue;  // deleted
    if (after.size() == message.size() &&
        (after.size() <= kMessageHeaderSize ||
         after.substr(kMessageHeaderSize) == message.substr(kMessageHeaderSize))) {
      continue;
    }
    // A reply takes the lowest free number, that of a message deleted before.
    MessageRecord written;
    if (!readHeader(run.call.run.disk, std::string("C:\\") + name, written).ok() ||
        written.fromName != run.call.callerName)
      finding(std::string(name) + " changed beyond its header");
  }
  return 0;
}
