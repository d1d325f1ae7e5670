#include "platform/listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "platform/clock.h"
#include "platform/telnet.h"

namespace platform {

namespace {

// Calls that may wait to be accepted: a board's callers come in bursts.
constexpr int kBacklog = 64;

}  // namespace

TcpListener::~TcpListener() {
  if (fd_ >= 0) ::close(fd_);
}

int TcpListener::listen(uint16_t port) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return errno;
  int on = 1;
  ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, kBacklog) != 0) return errno;
  socklen_t len = sizeof addr;
  if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return errno;
  port_ = ntohs(addr.sin_port);
  return 0;
}

int TcpListener::accept() {
  for (;;) {
    int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0 || errno != EINTR) return fd;
  }
}

bool TcpListener::waitForCall(int32_t timeoutMs) {
  pollfd pfd{fd_, POLLIN, 0};
  int r;
  do {
    r = ::poll(&pfd, 1, timeoutMs);
  } while (r < 0 && errno == EINTR);
  return r > 0;
}

bool sendOnConnection(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(size_t(n));
  }
  return true;
}

bool readLineFromConnection(int fd, int32_t timeoutMs, size_t limit, std::string& line) {
  line.clear();
  Telnet telnet;
  const uint64_t deadline = monotonicMs() + uint64_t(timeoutMs);
  for (;;) {
    const uint64_t now = monotonicMs();
    if (now >= deadline) return false;
    pollfd pfd{fd, POLLIN, 0};
    int r = ::poll(&pfd, 1, int(deadline - now));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    char buf[256];
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    std::string data, replies;
    telnet.receive(std::string_view(buf, size_t(n)), data, replies);
    if (!replies.empty() && !sendOnConnection(fd, replies)) return false;
    for (char c : data) {
      if (c == '\r' || c == '\n') {
        // The LF or NUL of a CR LF or CR NUL that came in a packet of its
        // own is no key for the program that reads on.
        char next;
        if (c == '\r' && ::recv(fd, &next, 1, MSG_PEEK | MSG_DONTWAIT) == 1 && (next == '\n' || next == '\0')) {
          ::recv(fd, &next, 1, MSG_DONTWAIT);
        }
        return true;
      }
      if (line.size() < limit) line += c;
    }
  }
}

void closeConnection(int fd) {
  if (fd >= 0) ::close(fd);
}

}  // namespace platform
