// Fuzzes the JAM base reader and writer: the input is a base's .JHR, .JDT
// and .JDX (each but the last after a 16-bit length), on a file system in
// memory. Every live message is read; then a message is appended as an
// answer to the first one, which must read back as written, and the first
// is marked received and deleted.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/jambase.h"
#include "common/msgfile.h"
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
