/*
 * Opens a TCP listening socket on a numeric address and does the first talking with the
 * connections it yields. socketAddress parses the address texts, without a name lookup. listen
 * must succeed before accept has a descriptor to work on, and waitReadable tells when accept is
 * worth calling. An accepted descriptor belongs to the caller, who talks over it with
 * readLineFromConnection and sendOnConnection and ends it with closeConnection.
 */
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
constexpr int kBacklog = 256;

// The socket address of a numeric address and port; false when text is no
// address.
bool socketAddress(const std::string& text, uint16_t port, sockaddr_storage& addr, socklen_t& len) {
  addr = {};
  auto* v4 = reinterpret_cast<sockaddr_in*>(&addr);
  if (::inet_pton(AF_INET, text.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(port);
    len = sizeof *v4;
    return true;
  }
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&addr);
  if (::inet_pton(AF_INET6, text.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(port);
    len = sizeof *v6;
    return true;
  }
  return false;
}

}  // namespace

TcpListener::~TcpListener() {
  if (fd_ >= 0) ::close(fd_);
}

int TcpListener::listen(const std::string& address, uint16_t port) {
  sockaddr_storage addr;
  socklen_t len;
  if (!socketAddress(address, port, addr, len)) return EINVAL;
  // The listener is non-blocking because a connection that waitReadable reported may be gone
  // before accept4 runs, and a blocking call would then hang.
  fd_ = ::socket(addr.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd_ < 0) return errno;
  int on = 1;
  ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(fd_, kBacklog) != 0) return errno;
  // Asks the socket for its address again: for port 0 the kernel picks the port at bind, and the
  // one in addr would still be 0.
  len = sizeof addr;
  if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return errno;
  port_ = ntohs(addr.ss_family == AF_INET ? reinterpret_cast<sockaddr_in*>(&addr)->sin_port
                                          : reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port);
  return 0;
}

int TcpListener::accept() {
  for (;;) {
    // On Linux the accepted socket does not inherit non-blocking mode. sendOnConnection counts on
    // that, since it takes EAGAIN for a lost connection.
    int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) return fd;
    switch (errno) {
      case EINTR:
        continue;
      // A network error of the connection that waited: Linux reports it
      // here, and the next call is unharmed.
      case ECONNABORTED:
      case EPROTO:
      case ENETDOWN:
      case ENOPROTOOPT:
      case EHOSTDOWN:
      case ENONET:
      case EHOSTUNREACH:
      case EOPNOTSUPP:
      case ENETUNREACH:
      case EWOULDBLOCK:
        errno = EAGAIN;
        return -1;
      default:
        return -1;
    }
  }
}

// Loops because send may take only part of the text: when 4 of 10 bytes are taken, the other 6 go
// next. MSG_NOSIGNAL turns a closed peer into an error and false, where SIGPIPE could end the
// program.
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
  // The deadline covers the whole line, not each packet: with 30000 ms, a caller who types a key
  // every 10 seconds still runs out of time.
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
        // Peeks first, so that a byte which does not belong to the CR stays in the socket.
        // MSG_DONTWAIT keeps a lone CR from stalling the return.
        if (c == '\r' && ::recv(fd, &next, 1, MSG_PEEK | MSG_DONTWAIT) == 1 && (next == '\n' || next == '\0')) {
          ::recv(fd, &next, 1, MSG_DONTWAIT);
        }
        return true;
      }
      // Characters past limit are dropped while reading goes on to the line's end: with limit 3,
      // "abcdef" leaves "abc".
      if (line.size() < limit) line += c;
    }
  }
}

bool isNumericAddress(const std::string& text) {
  sockaddr_storage addr;
  socklen_t len;
  return socketAddress(text, 0, addr, len);
}

bool isLoopbackAddress(const std::string& text) {
  sockaddr_storage addr;
  socklen_t len;
  if (!socketAddress(text, 0, addr, len)) return false;
  if (addr.ss_family == AF_INET) {
    return (ntohl(reinterpret_cast<sockaddr_in*>(&addr)->sin_addr.s_addr) >> 24) == 127;
  }
  const in6_addr& a = reinterpret_cast<sockaddr_in6*>(&addr)->sin6_addr;
  return IN6_IS_ADDR_LOOPBACK(&a) || (IN6_IS_ADDR_V4MAPPED(&a) && a.s6_addr[12] == 127);
}

std::string peerAddress(int fd) {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return {};
  char text[INET6_ADDRSTRLEN] = {};
  if (addr.ss_family == AF_INET) {
    ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(&addr)->sin_addr, text, sizeof text);
  } else if (addr.ss_family == AF_INET6) {
    const in6_addr& a = reinterpret_cast<sockaddr_in6*>(&addr)->sin6_addr;
    if (IN6_IS_ADDR_V4MAPPED(&a)) {
      ::inet_ntop(AF_INET, a.s6_addr + 12, text, sizeof text);
    } else {
      ::inet_ntop(AF_INET6, &a, text, sizeof text);
    }
  }
  return text;
}

void waitReadable(const std::vector<int>& fds, int32_t timeoutMs, std::vector<bool>& ready) {
  std::vector<pollfd> polled;
  polled.reserve(fds.size());
  for (int fd : fds) polled.push_back(pollfd{fd, POLLIN, 0});
  int r;
  do {
    r = ::poll(polled.data(), polled.size(), timeoutMs);
  } while (r < 0 && errno == EINTR);
  ready.assign(fds.size(), false);
  // After a timeout or an error r is not above 0 and the entries stay false. poll also reports
  // hang-ups and errors in revents, unasked.
  for (size_t i = 0; i < fds.size() && r > 0; ++i) ready[i] = fds[i] >= 0 && polled[i].revents != 0;
}

void closeConnection(int fd) {
  if (fd >= 0) ::close(fd);
}

}  // namespace platform
