// A TCP listener on a numeric IPv4 or IPv6 address: quilboard takes callers
// on it.
#ifndef QUIL_PLATFORM_LISTENER_H_
#define QUIL_PLATFORM_LISTENER_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class TcpListener {
 public:
  TcpListener() = default;
  ~TcpListener();
  TcpListener(const TcpListener&) = delete;
  TcpListener& operator=(const TcpListener&) = delete;

  // Listens on address:port (0: a free port that port() then gives);
  // address is numeric ("127.0.0.1", "::1", "0.0.0.0"). Returns 0 or the
  // host's errno (EINVAL for an address that is none).
  int listen(const std::string& address, uint16_t port);
  uint16_t port() const { return port_; }

  // Takes the next connection without waiting: its descriptor (closed on
  // exec unless the caller clears that), or -1 with errno EAGAIN when none
  // is there to take (the one that waited went away before it was taken),
  // another errno when the listener failed.
  int accept();

  // The listening descriptor, for waitReadable.
  int descriptor() const { return fd_; }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

// Whether text is a numeric IPv4 or IPv6 address.
bool isNumericAddress(const std::string& text);

// Whether the numeric address text is a loopback address (127.0.0.0/8,
// ::1, or 127.0.0.0/8 mapped into IPv6): only this machine reaches it.
bool isLoopbackAddress(const std::string& text);

// The numeric address of the peer of the connection fd ("127.0.0.1",
// "::1"; an IPv4 address mapped into IPv6 as IPv4); empty when unknown.
std::string peerAddress(int fd);

// Waits up to timeoutMs (-1: without end) until one of fds can be read (or
// has hung up); ready[i] tells for fds[i]. A descriptor below 0 is passed
// over.
void waitReadable(const std::vector<int>& fds, int32_t timeoutMs, std::vector<bool>& ready);

// Closes a connection's descriptor.
void closeConnection(int fd);

// Sends all of text on the connection fd (false when it has gone).
bool sendOnConnection(int fd, std::string_view text);

// Reads one line that a telnet caller types on the connection fd: up to CR
// or LF, telnet commands taken out (the client's requests answered), at most
// limit characters kept. false when the caller hangs up or timeoutMs pass
// before the line ends.
bool readLineFromConnection(int fd, int32_t timeoutMs, size_t limit, std::string& line);

}  // namespace platform

#endif  // QUIL_PLATFORM_LISTENER_H_
