#include "board/logon.h"

#include <cstdio>
#include <string_view>

#include "platform/clock.h"
#include "platform/listener.h"
#include "platform/telnet.h"
#include "platform/terminal.h"

namespace {

// The longest line kept of what a caller types as a name: enough to tell a
// name too long even with blanks around it.
constexpr size_t kNameLineLimit = 255;

// name without the blanks and tabs around it.
std::string trimmedName(std::string_view name) {
  const size_t first = name.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return std::string(name.substr(first, name.find_last_not_of(" \t") - first + 1));
}

class Dialogue {
 public:
  explicit Dialogue(const LogonRequest& r)
      : r_(r), deadline_(platform::monotonicMs() + uint64_t(r.timeoutMs)) {}

  void say(std::string_view text) { platform::sendOnConnection(r_.connection, text); }

  // The next line the caller types; false (the caller told when the time
  // ran out) when the caller hung up or the time is over.
  bool ask(std::string_view prompt, size_t limit, std::string& line) {
    say(prompt);
    const uint64_t now = platform::monotonicMs();
    if (now < deadline_ &&
        platform::readLineFromConnection(r_.connection, int32_t(deadline_ - now), limit, line)) {
      return true;
    }
    timeIsUp();
    return false;
  }

  // The time left for the logon, in milliseconds (0 when it is over).
  int32_t left() const {
    const uint64_t now = platform::monotonicMs();
    return now < deadline_ ? int32_t(deadline_ - now) : 0;
  }

  void timeIsUp() {
    if (left() == 0) say("\r\nTime is up, the call ends.\r\n");
  }

 private:
  const LogonRequest& r_;
  const uint64_t deadline_;
};

// line, typed in UTF-8, as code page 437; a character that it lacks is dropped.
std::string fromUtf8(std::string_view line) {
  platform::Utf8Reader reader;
  std::string out;
  for (char c : line) {
    uint8_t b;
    if (reader.take(uint8_t(c), b)) out += char(b);
  }
  return out;
}

bool askName(Dialogue& call, bool utf8, std::string& name) {
  std::string prompt = "\r\nQuilBoard\r\nYour name: ";
  for (int tries = 0; tries < kLogonTries; ++tries) {
    std::string line;
    if (!call.ask(prompt, kNameLineLimit, line)) return false;
    name = trimmedName(utf8 ? fromUtf8(line) : line);
    if (name.empty()) break;
    if (isCallerName(name)) return true;
    call.say("\r\nThat name cannot be taken: at most 35 letters, digits, blanks and marks.\r\n");
    prompt = "Your name: ";
  }
  call.say("\r\nNo name, no call.\r\n");
  return false;
}

bool askPassword(Dialogue& call, const LogonRequest& r, const std::string& name) {
  call.say(platform::Telnet::willEcho());  // the client no longer shows what is typed
  for (int tries = 0; tries < kLogonTries; ++tries) {
    std::string password;
    // One character beyond the longest password: a longer one never fits.
    if (!call.ask("Password: ", kMaxPassword + 1, password)) return false;
    call.say("\r\n");
    if (r.gate != nullptr && !r.gate->waitTurn(call.left())) {
      call.timeIsUp();
      return false;
    }
    const bool fits = password.size() <= kMaxPassword && passwordFits(*r.passwords, name, password);
    if (r.gate != nullptr) r.gate->checked(fits);
    if (fits) return true;
    call.say("Wrong password.\r\n");
  }
  call.say("\r\nThree wrong passwords, the call ends.\r\n");
  std::printf("Call from %s: three wrong passwords for %s, the call ends\n", r.from.c_str(), name.c_str());
  std::fflush(stdout);
  return false;
}

}  // namespace

bool logOnCaller(const LogonRequest& request, std::string& name) {
  Dialogue call(request);
  name = request.fixedName;
  if (name.empty() && !askName(call, request.utf8, name)) return false;
  return request.passwords == nullptr || !needsPassword(*request.passwords, name) ||
         askPassword(call, request, name);
}
