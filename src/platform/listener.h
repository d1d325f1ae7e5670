// A TCP listener on the loopback address: quilboard takes callers on it.
#ifndef QUIL_PLATFORM_LISTENER_H_
#define QUIL_PLATFORM_LISTENER_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

class TcpListener {
 public:
  TcpListener() = default;
  ~TcpListener();
  TcpListener(const TcpListener&) = delete;
  TcpListener& operator=(const TcpListener&) = delete;

  // Listens on 127.0.0.1:port (0: a free port that port() then gives).
  // Returns 0 or the host's errno.
  int listen(uint16_t port);
  uint16_t port() const { return port_; }

  // Waits for the next connection; its descriptor (closed on exec unless
  // the caller clears that), or -1.
  int accept();

  // Waits up to timeoutMs (-1: without end) for a connection to arrive;
  // true when one is waiting for accept.
  bool waitForCall(int32_t timeoutMs);

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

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
