/*
 * Builds a small board on a temporary drive C and reads back what was sent to the caller and what
 * is on disk. The constructor makes the folders, fills in the settings and opens the console; a
 * test then writes its messages, and writeFoundList encodes the records and opens the list through
 * openFoundList. Files are written by host path but named to the door by DOS path.
 */
#include "support/found_mail.h"

#include "common/msgfile.h"
#include "common/text.h"
#include "door/doorcall.h"
#include "door/settings.h"
#include "platform/dosfile.h"

std::string messageBytes(const TestMessage& m) {
  MessageRecord r;
  r.fromName = m.from;
  r.toName = m.to;
  r.subject = m.subject;
  r.dateText = m.date;
  r.attribute = m.attribute;
  r.replyTo = m.replyTo;
  r.nextReply = m.nextReply;
  // The header is encoded straight into the string, which must therefore have its full size first.
  std::string bytes(kMessageHeaderSize, '\0');
  encodeMessageHeader(r, reinterpret_cast<uint8_t*>(bytes.data()));
  return bytes + m.text + std::string(1, '\0');
}

FoundMailTest::FoundMailTest() {
  rig.run.disk.setDriveRoot('C', dir.path());
  dir.makeFolder("mail");
  dir.makeFolder("quilmail");
  call.settings.mailPath = "C:\\QUILMAIL";
  deriveMailFiles(call.settings);
  call.settings.broadcastName = "ALL";
  call.settings.deleteMessages = true;
  rig.console.ruleChar = ruleCharFor(true);
  call.callerName = "John Smith";
  rig.open();
}

std::string FoundMailTest::writeMessage(int number, const TestMessage& m) {
  dir.write("mail/" + std::to_string(number) + ".MSG", messageBytes(m));
  return "C:\\MAIL\\" + std::to_string(number) + ".MSG";
}

FoundRecord FoundMailTest::found(int number, std::string_view area) {
  return FoundRecord{"C:\\MAIL\\" + std::to_string(number) + ".MSG", std::string(area), ""};
}

void FoundMailTest::writeFoundList(const std::vector<FoundRecord>& records) {
  std::string bytes;
  for (const FoundRecord& r : records) {
    uint8_t record[kFoundRecordSize];
    encodeFoundRecord(r, record);
    bytes.append(reinterpret_cast<const char*>(record), sizeof record);
  }
  dir.write("quilmail/QUILFND.DAT", bytes);
  openFoundList();
}

void FoundMailTest::openFoundList() {
  // A failed open ends only this function: areaFolders is not set, and the calling code goes on.
  ASSERT_EQ(call.foundList.file
                .open(call.run.disk, call.settings.foundListFile, platform::DosFile::Access::kReadOwn)
                .code(),
            0);
  call.foundList.areaFolders = {"C:\\MAIL"};
}

std::string FoundMailTest::messageOnDisk(int number) const {
  return dir.read("mail/" + std::to_string(number) + ".MSG");
}

std::vector<std::string> FoundMailTest::screens() const {
  std::vector<std::string> out;
  const std::string& sent = rig.line.sent;
  size_t start = 0;
  for (;;) {
    // A clear at the very end leaves an empty last element: "a", clear, "b", clear gives "a", "b"
    // and "". With no clear at all, the whole text is element 0.
    size_t at = sent.find(ansi::kClear, start);
    out.push_back(sent.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) return out;
    start = at + ansi::kClear.size();
  }
}

std::string expectedBar(std::string_view text) {
  return ansi::kInverse + padRight(text, 79) + ansi::kCyan + "\r";
}
