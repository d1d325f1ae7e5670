// The little telnet that the door speaks on a socket: enough for a real
// client. Commands and sub-negotiations are taken out of the input, CR LF
// and CR NUL arrive as one CR, 0xFF is doubled in the output, and the
// client's option requests are answered so that it stays in character mode
// with the door echoing.
#ifndef QUIL_PLATFORM_TELNET_H_
#define QUIL_PLATFORM_TELNET_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

class Telnet {
 public:
  // What the door sends when the connection opens: it will echo and
  // suppress go-ahead (the client's character mode).
  static std::string_view greeting();

  // What a board sends before it asks for a secret: it will echo (and then
  // echoes nothing), so that the client does not show what is typed.
  static std::string_view willEcho();

  // Takes received bytes: the caller's data is appended to data, the
  // answers to the client's requests to replies.
  void receive(std::string_view bytes, std::string& data, std::string& replies);

  // Binary transmission (for a file transfer): setBinary(true) gives what
  // asks the client to send and take bytes as they are, and from then on CR
  // LF and CR NUL are no longer joined; setBinary(false) gives what ends it
  // and joins them again.
  std::string_view setBinary(bool binary);

  // Appends bytes to out with 0xFF doubled.
  static void escape(std::string_view bytes, std::string& out);

 private:
  enum class State : uint8_t { kData, kCr, kIac, kOption, kSub, kSubIac };
  void answer(uint8_t command, uint8_t option, std::string& replies);

  State state_ = State::kData;
  bool binary_ = false;
  uint8_t command_ = 0;
  // Options already answered, so that a client repeating a request gets
  // one answer and two peers never loop.
  bool answered_[2][256] = {};
};

}  // namespace platform

#endif  // QUIL_PLATFORM_TELNET_H_
