// A TCP listener on the loopback address: quilboard takes callers on it.
#ifndef QUIL_PLATFORM_LISTENER_H_
#define QUIL_PLATFORM_LISTENER_H_

#include <cstdint>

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

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

// Closes a connection's descriptor.
void closeConnection(int fd);

}  // namespace platform

#endif  // QUIL_PLATFORM_LISTENER_H_
