// Fuzzes the JAM base reader and writer: the input is a base's .JHR, .JDT
// and .JDX (each but the last after a 16-bit length), on a file system in
// memory. Every live message is read, as the JAM module reads it, as the
// door shows it (common/messagebase.h) and as quilcomp's scan of the whole
// base finds it, and the three must agree; then a message is appended as an
// answer to the first one, which must read back as written, and the first
// is marked received and deleted.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/jambase.h"
#include "common/messagebase.h"
#include "common/msgfile.h"
#include "compiler/jamscan.h"
#include "platform/filesystem.h"
#include "platform/memoryfilesystem.h"

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

// The next part of the input: a 16-bit length and that many bytes (what is
// left when the input is shorter).
std::string_view take(std::string_view& in) {
  if (in.size() < 2) {
    std::string_view all = in;
    in = {};
    return all;
  }
  const size_t n = std::min<size_t>(uint8_t(in[0]) | (uint8_t(in[1]) << 8), in.size() - 2);
  std::string_view part = in.substr(2, n);
  in.remove_prefix(2 + n);
  return part;
}

bool readable(int code) { return code == 0 || code == 2 || code == kJamDamaged || code == kMessageTooBig; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static platform::MemoryFileSystem fs;
  fs.clear();
  std::string_view in(reinterpret_cast<const char*>(data), size);
  fs.writeFile("/m/base.jhr", take(in));
  fs.writeFile("/m/base.jdt", take(in));
  fs.writeFile("/m/base.jdx", in);
  platform::DosDisk disk(fs);
  JamBase base;
  int code = base.open(disk, "/m/base", platform::DosFile::Access::kReadWrite).code();
  check(code == 0 || code == kJamDamaged);
  std::vector<uint32_t> numbers;
  if (code == 0 && base.listMessages(numbers).ok()) {
    JamMessage m;
    for (uint32_t n : numbers) {
      code = base.readMessage(n, m, JamBase::Text::kRead).code();
      check(readable(code));
      if (code != 0) continue;
      check(m.text.size() == m.header.txtLen && m.text.size() <= kMaxJamText);
      check(encodeJamSubfields(m.subfields).size() == m.header.subfieldLen);
    }
    // The door's form of each message: a header whenever the module reads
    // one, and lines within their bounds.
    const auto door = openMessageBase(disk, "/m/base", true);
    for (uint32_t n : numbers) {
      MessageRecord msg;
      std::string ref;
      const int found = n <= uint32_t(INT32_MAX) ? door->findMessage(int32_t(n), ref, msg).code() : 2;
      check(readable(found));
      if (found != 0) continue;
      check(ref == jamReference("/m/base", n) && msg.toName.size() <= kMaxMessageName);
      const int whole = door->readMessage(ref, msg).code();
      check(readable(whole) || whole == kMessageTooManyLines);
      check(msg.lineCount <= msg.lines.size());
      (void)door->charsetOf(ref);
      (void)door->kludge(ref, "MSGID");
    }
    // quilcomp's scan: a header it reads is one the module reads.
    JamAreaScan scan;
    if (scan.open(disk, "/m/base").ok()) {
      ScanArea area;
      size_t leftOut = 0;
      const auto every = [](const HeaderRead&) { return true; };
      check(scan.read(0, UINT32_MAX, every, area, leftOut).ok());
      check(area.files.size() == area.headers.size());
      for (size_t i = 0; i < area.files.size(); ++i) {
        check(area.headers[i].status.ok() || area.headers[i].status == kJamDamaged);
        uint32_t number = 0;
        check(isJamReference(area.files[i].name, nullptr, &number) && number <= uint32_t(INT16_MAX));
        const int code = base.readMessage(number, m, JamBase::Text::kSkip).code();
        check(area.headers[i].status.ok() ? code == 0 : code == kJamDamaged);
      }
    }
    const uint32_t first = numbers.empty() ? 0 : numbers[0];
    JamMessage answer;
    answer.subfields = {
        {kJamSenderName, 0, "Sam Sysop"}, {kJamReceiverName, 0, "J\x94rg"}, {kJamSubject, 0, "Re"}};
    answer.text = "Fine.\r";
    if (base.appendMessage(answer, first, 0, platform::hostClock()).ok()) {
      JamMessage back;
      check(base.readMessage(answer.header.messageNumber, back, JamBase::Text::kRead).ok());
      check(back.text == answer.text && back.subfields.size() == 3 && back.header.replyTo == first);
    }
    if (first != 0) {
      check(readable(base.markReceived(first, 1, 0, platform::hostClock()).code()));
      check(readable(base.deleteMessage(first, 0, platform::hostClock()).code()));
      check(!base.readMessage(first, m, JamBase::Text::kSkip).ok());
    }
  }
  base.close();
  return 0;
}
