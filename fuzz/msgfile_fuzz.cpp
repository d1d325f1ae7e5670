// Fuzzes the message reader: a message file of any bytes is read with
// readMessage and readHeader, and its text is cut into lines, written back
// and cut again.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "common/charset.h"
#include "common/msgfile.h"
#include "platform/dosfile.h"
#include "platform/filesystem.h"

namespace {

MessageRecord msg;

void check(bool ok) {
  if (!ok) __builtin_trap();
}

// Every line is at most 79 characters (of UTF-8 in a text whose kludge
// names it, where 0x8D is a byte of a character), holds no line-end byte,
// and all text bytes but the blanks dropped at breaks are in the lines.
void checkLines(std::string_view text, bool utf8) {
  check(msg.lineCount <= kMaxMessageLines);
  size_t kept = 0, inLines = 0;
  for (char c : text) kept += (c != '\r' && c != '\n' && (utf8 || c != '\x8d'));
  for (size_t i = 0; i < msg.lineCount; ++i) {
    const std::string& line = msg.lines[i];
    check(line.size() <= (utf8 ? kMaxUtf8CharacterBytes * kMaxLineLength : kMaxLineLength));
    check(line.find_first_of(utf8 ? "\r\n" : "\r\n\x8d") == std::string::npos);
    inLines += line.size();
  }
  check(inLines <= kept && kept <= inLines + msg.lineCount);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = "/tmp/msgfile_fuzz." + std::to_string(::getpid()) + ".msg";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);

  platform::DosDisk disk(platform::hostFileSystem());  // host paths: no drive is mapped
  int code = readMessage(disk, path, msg).code();
  check(code == 0 || code == kMessageTooBig || code == kMessageTooManyLines);
  check((code == kMessageTooBig) == (size > kMaxMessageFileSize));
  check(code == 0 || msg.lineCount == 0);
  check(msg.fromName.size() <= kMaxMessageName && msg.subject.size() <= kMaxMessageSubject);

  code = readHeader(disk, path, msg).code();
  check((code == 0) == (size >= kMessageHeaderSize));

  // The text as readMessage takes it, cut without the file.
  std::string_view text(reinterpret_cast<const char*>(data), size);
  text = text.substr(0, text.find('\0'));
  const bool utf8 = charsetOfText(text) == kUtf8Charset;
  if (cutMessageLines(text, msg, utf8) != 0) return 0;
  checkLines(text, utf8);

  // Written and cut again, the lines stay the same (a single empty line
  // writes no text at all). The lines are written in the charset they name,
  // which is the text's unless a line too long for the screen was broken
  // right before a kludge of its own: the piece then begins with it, and
  // 0x8D means another thing in the two readings.
  std::string written;
  if ((messageCharset(msg) == kUtf8Charset) != utf8) return 0;
  if (buildMessageText(msg, written) != 0 || (msg.lineCount == 1 && msg.lines[0].empty())) return 0;
  MessageRecord again;
  check(cutMessageLines(std::string_view(written).substr(0, written.size() - 1), again, utf8) == 0);
  check(again.lineCount == msg.lineCount);
  for (size_t i = 0; i < msg.lineCount; ++i) check(again.lines[i] == msg.lines[i]);
  return 0;
}
