// Fuzzes what the caller and the local keyboard send: the telnet filter of a
// socket line (commands, sub-negotiations, CR LF and CR NUL, split at any
// point between reads) and the key decoder of both sources.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/keys.h"
#include "platform/telnet.h"
#include "platform/terminal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte sets where the input is split into reads.
  const size_t piece = size_t(data[0] % 17) + 1;
  std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);

  platform::Telnet telnet;
  std::string received, replies;
  for (size_t at = 0; at < input.size(); at += piece) telnet.receive(input.substr(at, piece), received, replies);
  // Nothing is made up: the data is never longer than what came, and each
  // request gets at most one three-byte answer.
  if (received.size() > input.size() || replies.size() % 3 != 0 || replies.size() > input.size()) std::abort();

  std::string escaped;
  platform::Telnet::escape(received, escaped);
  std::string back, none;
  platform::Telnet().receive(escaped, back, none);
  // A CR followed by LF or NUL in the data reads back as one CR; otherwise
  // escaping and reading give the data again.
  if (back.size() > received.size() || !none.empty()) std::abort();

  platform::KeyDecoder decoder;
  uint16_t keys[platform::kMaxKeysPerByte];
  size_t count = 0;
  for (char c : input) {
    int n = decoder.feed(uint8_t(c), keys);
    if (n < 0 || n > platform::kMaxKeysPerByte) std::abort();
    // No key is DEL or a part of an extended key: every key is a character
    // other than 127, or an extended key (character 0, a scan code).
    for (int i = 0; i < n; ++i) {
      if (keys[i] == 0x7f || (keys[i] > 0xFF && (keys[i] & 0xFF) != 0)) std::abort();
    }
    count += size_t(n);
  }
  count += size_t(decoder.flush(keys));
  if (count > input.size() || decoder.pending()) std::abort();

  for (char c : input) {
    std::string_view utf8 = platform::cp437ToUtf8(uint8_t(c));
    if (utf8.empty() || utf8.size() > 3) std::abort();
  }
  return 0;
}
