// The caller's line: what the door's console uses of a serial driver.
//
// A line is one of these drivers, chosen by name (the QUILMAIL_LINE key of
// the configuration; the environment variable of that name overrides it):
//  - "stdio" (in any case): the door's standard input and output are the
//    connection.
//  - "fd:N": the inherited descriptor N, a socket (spoken to in telnet) or a
//    tty.
//  - a device path such as /dev/ttyS0 or /dev/ttyUSB0: a serial port or
//    modem, opened with termios in raw mode; the baud rate is never set.
//    It is a 7-bit line (sevenBit), as is a tty of "fd:N" or "stdio" that
//    has modem signals (a serial port handed over).
//  - empty: the serial device /dev/ttyS<port>.
//
// Carrier is the modem's carrier-detect signal on a device that has modem
// signals; elsewhere it is the connection being open (a hang-up, an error or
// the end of input is a lost carrier). DTR, purge and flow control act on a
// serial device and do nothing elsewhere. Lines never block: the console
// waits for them through Clock::waitReady with the items that waitFor gives.
#ifndef QUIL_PLATFORM_LINE_H_
#define QUIL_PLATFORM_LINE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/clock.h"

namespace platform {

class LocalTerminal;

// What the console waits for when a line has nothing to give or cannot take
// more: the descriptor and its events, and the longest time before the
// carrier must be looked at again (-1: the descriptor itself reports a
// hang-up).
struct LineWait {
  WaitItem item;
  int32_t maxMs = -1;
};

class Line {
 public:
  virtual ~Line() = default;

  // The carrier is present.
  virtual bool carrier() = 0;
  // A received byte is waiting (reads what the host holds without waiting).
  virtual bool receiveWaiting() = 0;
  // The next received byte; only after receiveWaiting said one is waiting.
  virtual uint8_t receive() = 0;
  // The line is a serial line, whose characters have 7 bits: bit 7 of a
  // received byte may be parity. Sockets, pipes and other streams carry 8
  // bits.
  virtual bool sevenBit() = 0;
  // Offers bytes without waiting; returns how many were accepted (0 when the
  // driver's buffer is full or the line is gone).
  virtual size_t transmit(std::string_view bytes) = 0;
  // Everything accepted has left: written completely and, on a tty, drained.
  virtual bool transmitEmpty() = 0;
  // Drops what waits to be sent.
  virtual void purge() = 0;
  // Raises (true) or lowers DTR.
  virtual void setDtr(bool raised) = 0;
  // Turns on every kind of flow control the device has.
  virtual void enableFlowControl() = 0;
  // Shows text on the local screen (the sysop's copy of what is sent);
  // nothing where the line has no local screen beside it.
  virtual void localDisplay(std::string_view text) = 0;
  // Carries bytes as they are both ways (true), for a file transfer, or
  // back as before (false): a telnet socket asks the client for binary
  // transmission and stops joining CR LF and CR NUL; other lines carry bytes
  // as they are already.
  virtual void setBinary(bool) {}
  // What to wait for until input arrives (output false) or until more
  // output can be taken or drained (output true).
  virtual LineWait waitFor(bool output) = 0;
};

// The line name in force: the environment variable QUILMAIL_LINE when it is
// set and not empty, else configured.
std::string effectiveLineName(const std::string& configured);

// The descriptor fd is open in this process.
bool isOpenDescriptor(int fd);

// The name selects the stdio driver: "stdio" in any case.
bool isStdioLineName(std::string_view name);

// The open descriptor fd (standard error, say) is the caller's line that
// name gives for port, so that what is written on it reaches the caller:
// the same open file, socket, pipe or device as the line's descriptor or
// device; for "stdio" the same as standard input or standard output. false
// when fd is not open or the line's descriptor or device is not there.
bool isCallersLine(int fd, const std::string& name, uint16_t port);

// Opens the line that name (see above) gives for port. local is the local
// terminal that shows the sysop's copy (nullptr: none). Returns nullptr when
// the line cannot be opened: a device that is missing, cannot be opened or
// is not a tty, a descriptor that is not open, a malformed name; error (when
// given) then receives the host's errno for it (ENOENT, EBADF, ENOTTY,
// EINVAL for a malformed name, ...). A terminal line is put in raw mode and
// put back on every way out of the program. SIGPIPE is ignored from then
// on, so a hang-up shows as a lost carrier.
std::unique_ptr<Line> openLine(const std::string& name, uint16_t port, LocalTerminal* local,
                               int* error = nullptr);

// The note for a line that openLine could not open, for standard error:
// the line in force for configured and port, where its name came from (the
// environment variable, the configuration or the COMPORT default) and the
// host's reason for error, as in
// "quilmail: cannot open the line fd:7 (QUILMAIL_LINE of the environment):
// Bad file descriptor".
std::string lineOpenNote(const std::string& configured, uint16_t port, int error);

}  // namespace platform

#endif  // QUIL_PLATFORM_LINE_H_
