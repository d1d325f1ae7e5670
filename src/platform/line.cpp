#include "platform/line.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "platform/ascii.h"
#include "platform/rawtty.h"
#include "platform/telnet.h"
#include "platform/terminal.h"

namespace platform {
namespace {

enum class LineKind : uint8_t {
  kStream,  // a pipe or other stream: bytes as they are
  kSocket,  // telnet
  kTty,     // raw mode; modem signals where the device has them
};

// Bytes the driver holds for sending before it refuses more.
constexpr size_t kOutputLimit = 4096;
// The longest piece written at once to a descriptor that may block (one the
// door did not open itself): poll's "writable" promises at least this much.
constexpr size_t kBlockingPiece = 256;
// How often a serial device's carrier is read while waiting.
constexpr int32_t kModemCheckMs = 50;
// How often a tty's output queue is looked at while it drains.
constexpr int32_t kDrainCheckMs = 10;

class FdLine : public Line {
 public:
  // serialDevice: the line was opened by its device path.
  FdLine(int in, int out, LineKind kind, bool nonblocking, bool serialDevice, LocalTerminal* local)
      : in_(in), out_(out), kind_(kind), nonblocking_(nonblocking), local_(local) {
    if (kind_ == LineKind::kTty) {
      int status;
      modem_ = ::ioctl(out_, TIOCMGET, &status) == 0;
    }
    sevenBit_ = serialDevice || modem_;
    if (kind_ == LineKind::kSocket) {
      output_ += Telnet::greeting();
      flush();
    }
  }

  bool carrier() override {
    if (hungUp_) return false;
    if (modem_) {
      int status;
      if (::ioctl(out_, TIOCMGET, &status) == 0) return (status & TIOCM_CAR) != 0;
    }
    if (closed(in_) || (out_ != in_ && closed(out_))) hungUp_ = true;
    return !hungUp_;
  }

  bool receiveWaiting() override {
    if (head_ < input_.size()) return true;
    input_.clear();
    head_ = 0;
    if (hungUp_) return false;
    struct pollfd pfd{in_, POLLIN, 0};
    if (::poll(&pfd, 1, 0) <= 0) return false;
    char buf[4096];
    ssize_t n = kind_ == LineKind::kSocket ? ::recv(in_, buf, sizeof buf, MSG_DONTWAIT)
                                           : ::read(in_, buf, sizeof buf);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return false;
    if (n <= 0) {
      hungUp_ = true;  // end of input, a reset, or EIO from a hung-up tty
      return false;
    }
    if (kind_ == LineKind::kSocket) {
      std::string replies;
      telnet_.receive(std::string_view(buf, size_t(n)), input_, replies);
      if (!replies.empty() && output_.size() < kOutputLimit) {
        output_ += replies;
        flush();
      }
    } else {
      input_.assign(buf, size_t(n));
    }
    return head_ < input_.size();
  }

  uint8_t receive() override { return head_ < input_.size() ? uint8_t(input_[head_++]) : 0; }

  bool sevenBit() override { return sevenBit_; }

  size_t transmit(std::string_view bytes) override {
    if (hungUp_) return 0;
    flush();
    if (hungUp_ || output_.size() >= kOutputLimit) return 0;
    size_t take = std::min(bytes.size(), kOutputLimit - output_.size());
    if (kind_ == LineKind::kSocket) {
      Telnet::escape(bytes.substr(0, take), output_);
    } else {
      output_.append(bytes.substr(0, take));
    }
    flush();
    return take;
  }

  bool transmitEmpty() override {
    flush();
    if (!output_.empty()) return false;
    if (kind_ == LineKind::kTty && !hungUp_) {
      int queued = 0;
      if (::ioctl(out_, TIOCOUTQ, &queued) == 0 && queued > 0) return false;
    }
    return true;
  }

  void purge() override {
    output_.clear();
    if (kind_ == LineKind::kTty) ::tcflush(out_, TCOFLUSH);
  }

  void setDtr(bool raised) override {
    if (!modem_) return;
    int bits = TIOCM_DTR;
    ::ioctl(out_, raised ? TIOCMBIS : TIOCMBIC, &bits);
  }

  void enableFlowControl() override {
    if (!modem_) return;
    struct termios t;
    if (::tcgetattr(out_, &t) != 0) return;
    t.c_cflag |= CRTSCTS;
    t.c_iflag |= IXON | IXOFF;
    ::tcsetattr(out_, TCSANOW, &t);
  }

  void localDisplay(std::string_view text) override {
    if (local_ != nullptr) local_->show(text);
  }

  void setBinary(bool binary) override {
    if (kind_ != LineKind::kSocket || hungUp_) return;
    output_ += telnet_.setBinary(binary);
    flush();
  }

  LineWait waitFor(bool output) override {
    // A hung-up descriptor stays "ready" for poll: waiting on it would spin.
    if (hungUp_) return LineWait{WaitItem{}, -1};
    int32_t carrierMs = modem_ ? kModemCheckMs : -1;
    if (!output) return LineWait{WaitItem{in_, POLLIN}, carrierMs};
    if (!output_.empty()) return LineWait{WaitItem{out_, POLLOUT}, carrierMs};
    return LineWait{WaitItem{}, kDrainCheckMs};  // the tty's own queue drains
  }

 private:
  // The descriptor is closed, broken or hung up with nothing left to read.
  static bool closed(int fd) {
    struct pollfd pfd{fd, POLLIN, 0};
    if (::poll(&pfd, 1, 0) <= 0) return false;
    if (pfd.revents & POLLNVAL) return true;
    return (pfd.revents & (POLLHUP | POLLERR)) != 0 && (pfd.revents & POLLIN) == 0;
  }

  // Writes what the descriptor takes now without blocking.
  void flush() {
    while (!output_.empty() && !hungUp_) {
      ssize_t w;
      if (kind_ == LineKind::kSocket) {
        w = ::send(out_, output_.data(), output_.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
      } else if (nonblocking_) {
        w = ::write(out_, output_.data(), output_.size());
      } else {
        struct pollfd pfd{out_, POLLOUT, 0};
        if (::poll(&pfd, 1, 0) <= 0) return;
        if (pfd.revents & (POLLERR | POLLHUP | POLLNVAL)) {
          hangUp();
          return;
        }
        w = ::write(out_, output_.data(), std::min(output_.size(), kBlockingPiece));
      }
      if (w < 0 && errno == EINTR) continue;
      if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      if (w <= 0) {
        hangUp();
        return;
      }
      output_.erase(0, size_t(w));
    }
  }

  void hangUp() {
    hungUp_ = true;
    output_.clear();
  }

  int in_;
  int out_;
  LineKind kind_;
  bool nonblocking_;
  LocalTerminal* local_;
  bool modem_ = false;
  bool sevenBit_ = false;
  bool hungUp_ = false;
  Telnet telnet_;
  std::string input_;
  size_t head_ = 0;
  std::string output_;
};

LineKind kindOf(int fd) {
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode)) return LineKind::kSocket;
  if (::isatty(fd)) return LineKind::kTty;
  return LineKind::kStream;
}

// A descriptor number: digits only, within int.
bool parseDescriptor(std::string_view text, int& fd) {
  if (text.empty() || text.size() > 9) return false;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  fd = value;
  return true;
}

// The two are one open file, socket, pipe or device: the same inode, or
// the same character device (a tty opened twice).
bool sameObject(const struct stat& a, const struct stat& b) {
  if (S_ISCHR(a.st_mode) && S_ISCHR(b.st_mode)) return a.st_rdev == b.st_rdev;
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool sameObjectAsDescriptor(const struct stat& own, int fd) {
  struct stat other;
  return ::fstat(fd, &other) == 0 && sameObject(own, other);
}

}  // namespace

bool isOpenDescriptor(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

bool isCallersLine(int fd, const std::string& name, uint16_t port) {
  struct stat own;
  if (::fstat(fd, &own) != 0) return false;
  if (isStdioLineName(name)) {
    return sameObjectAsDescriptor(own, STDIN_FILENO) || sameObjectAsDescriptor(own, STDOUT_FILENO);
  }
  if (name.rfind("fd:", 0) == 0) {
    int line;
    return parseDescriptor(std::string_view(name).substr(3), line) && sameObjectAsDescriptor(own, line);
  }
  const std::string path = name.empty() ? "/dev/ttyS" + std::to_string(port) : name;
  struct stat device;
  return ::stat(path.c_str(), &device) == 0 && sameObject(own, device);
}

std::string effectiveLineName(const std::string& configured) {
  const char* env = std::getenv("QUILMAIL_LINE");
  if (env != nullptr && *env != '\0') return env;
  return configured;
}

bool isStdioLineName(std::string_view name) {
  constexpr std::string_view kStdio = "stdio";
  if (name.size() != kStdio.size()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    if (lowerAscii(name[i]) != kStdio[i]) return false;
  }
  return true;
}

std::unique_ptr<Line> openLine(const std::string& name, uint16_t port, LocalTerminal* local, int* error) {
  // A write to a connection the caller has closed must show as a lost
  // carrier, not end the door before the terminal is put back.
  std::signal(SIGPIPE, SIG_IGN);
  auto failed = [error](int code) -> std::unique_ptr<Line> {
    if (error != nullptr) *error = code;
    return nullptr;
  };

  if (isStdioLineName(name)) {
    if (!isOpenDescriptor(STDIN_FILENO) || !isOpenDescriptor(STDOUT_FILENO)) return failed(EBADF);
    LineKind kind = kindOf(STDIN_FILENO);
    if (kind == LineKind::kTty && !makeRaw(STDIN_FILENO)) return failed(errno);
    // Standard output is the connection: there is no local screen beside it.
    return std::make_unique<FdLine>(STDIN_FILENO, STDOUT_FILENO, kind, false, false, nullptr);
  }

  if (name.rfind("fd:", 0) == 0) {
    int fd;
    if (!parseDescriptor(std::string_view(name).substr(3), fd)) return failed(EINVAL);
    if (!isOpenDescriptor(fd)) return failed(EBADF);
    LineKind kind = kindOf(fd);
    if (kind == LineKind::kTty && !makeRaw(fd)) return failed(errno);
    return std::make_unique<FdLine>(fd, fd, kind, false, false, local);
  }

  std::string path = name.empty() ? "/dev/ttyS" + std::to_string(port) : name;
  int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return failed(errno);
  if (!::isatty(fd) || !makeRaw(fd)) {
    int code = errno;
    ::close(fd);
    return failed(code);
  }
  return std::make_unique<FdLine>(fd, fd, LineKind::kTty, true, true, local);
}

std::string lineOpenNote(const std::string& configured, uint16_t port, int error) {
  const char* env = std::getenv("QUILMAIL_LINE");
  std::string name, source;
  if (env != nullptr && *env != '\0') {
    name = env;
    source = "QUILMAIL_LINE of the environment";
  } else if (!configured.empty()) {
    name = configured;
    source = "QUILMAIL_LINE of the configuration";
  } else {
    name = "/dev/ttyS" + std::to_string(port);
    source = "COMPORT " + std::to_string(port) + ", no QUILMAIL_LINE set";
  }
  return "quilmail: cannot open the line " + name + " (" + source + "): " + std::strerror(error);
}

}  // namespace platform
