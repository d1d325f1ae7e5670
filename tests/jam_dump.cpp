// Prints every live message of a JAM base as the JAM module reads it, for
// the end-to-end tests that compare it with what other JAM programs wrote:
//
//   jam_dump BASEPATH
//
// One block per message: "number N", then "from", "to", "subject",
// "attribute" (hex), "replyto", "reply1st", "replynext", "tocrc" (the CRC
// of the recipient, as the index should hold it), each subfield as
// "subfield ID HEXDATA", and "text HEXTEXT"; names and texts in hex.
// Exit code 0, or 1 with the module's code on standard error.
#include <cstdio>
#include <string>
#include <vector>

#include "common/jambase.h"
#include "common/namekey.h"
#include "platform/dosfile.h"
#include "platform/filesystem.h"

namespace {

std::string hex(const std::string& bytes) {
  std::string out;
  char two[3];
  for (unsigned char c : bytes) {
    std::snprintf(two, sizeof two, "%02x", c);
    out += two;
  }
  return out;
}

std::string field(const JamMessage& m, uint16_t id) {
  const std::string* value = findJamSubfield(m, id);
  return value != nullptr ? *value : "";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: jam_dump BASEPATH\n");
    return 2;
  }
  JamBase base;
  std::vector<uint32_t> numbers;
  platform::DosDisk disk(platform::hostFileSystem());
  platform::FileResult code = base.open(disk, argv[1], platform::DosFile::Access::kRead);
  if (code.ok()) code = base.listMessages(numbers);
  if (!code.ok()) {
    std::fprintf(stderr, "jam_dump: %s: code %d\n", argv[1], code.code());
    return 1;
  }
  std::printf("base %u active %u modcounter %u\n", unsigned(base.baseHeader().baseMsgNum),
              unsigned(base.baseHeader().activeMsgs), unsigned(base.baseHeader().modCounter));
  for (uint32_t n : numbers) {
    JamMessage m;
    code = base.readMessage(n, m, JamBase::Text::kRead);
    if (code == platform::kFileNotFound) continue;
    if (!code.ok()) {
      std::fprintf(stderr, "jam_dump: message %u: code %d\n", unsigned(n), code.code());
      return 1;
    }
    std::printf(
        "number %u\nfrom %s\nto %s\nsubject %s\nattribute %08x\nreplyto %u\nreply1st %u\nreplynext %u\n",
        unsigned(n), hex(field(m, kJamSenderName)).c_str(), hex(field(m, kJamReceiverName)).c_str(),
        hex(field(m, kJamSubject)).c_str(), unsigned(m.header.attribute), unsigned(m.header.replyTo),
        unsigned(m.header.reply1st), unsigned(m.header.replyNext));
    std::printf("tocrc %08x\n", unsigned(jamNameCrc(field(m, kJamReceiverName))));
    for (const JamSubfield& s : m.subfields)
      std::printf("subfield %u %s\n", unsigned(s.loId), hex(s.data).c_str());
    std::printf("text %s\n", hex(m.text).c_str());
  }
  return 0;
}
