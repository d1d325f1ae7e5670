#include "board/logon.h"

#include <cstdio>
#include <string_view>

#include "platform/clock.h"
#include "platform/listener.h"
#include "platform/telnet.h"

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
    if (platform::monotonicMs() >= deadline_) say("\r\nTime is up, the call ends.\r\n");
    return false;
  }

 private:
  const LogonRequest& r_;
  const uint64_t deadline_;
};

bool askName(Dialogue& call, unsigned node, std::string& name) {
  std::string prompt = "\r\nQuilBoard node " + std::to_string(node) + "\r\nYour name: ";
  for (int tries = 0; tries < kLogonTries; ++tries) {
    std::string line;
    if (!call.ask(prompt, kNameLineLimit, line)) return false;
    name = trimmedName(line);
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
    if (password.size() <= kMaxPassword && passwordFits(*r.passwords, name, password)) return true;
    call.say("Wrong password.\r\n");
  }
  call.say("\r\nThree wrong passwords, the call ends.\r\n");
  std::printf("Node %u: three wrong passwords for %s, the call ends\n", r.node, name.c_str());
  std::fflush(stdout);
  return false;
}

}  // namespace

bool logOnCaller(const LogonRequest& request, std::string& name) {
  Dialogue call(request);
  name = request.fixedName;
  if (name.empty() && !askName(call, request.node, name)) return false;
  return request.passwords == nullptr || !needsPassword(*request.passwords, name) ||
         askPassword(call, request, name);
}
