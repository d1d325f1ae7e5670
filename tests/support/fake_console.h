// Fakes of the console's devices: a clock whose time moves only when the
// console waits or sleeps, a scripted caller's line and a scripted local
// terminal, and a rig that attaches them to the door's console. A dialogue
// with a 180-second time-out runs in microseconds.
#ifndef QUIL_TESTS_SUPPORT_FAKE_CONSOLE_H_
#define QUIL_TESTS_SUPPORT_FAKE_CONSOLE_H_

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "door/console.h"
#include "door/doorcall.h"
#include "platform/clock.h"
#include "platform/line.h"
#include "platform/terminal.h"

// Time starts at 0. A wait ends early at the next scripted event. The local
// date and time is the host's, or with date set that date moved on by the
// fake time.
class FakeClock : public platform::Clock {
 public:
  platform::DateTimeFields localTime() override;
  uint64_t nowMs() override { return now; }
  void sleepMs(uint32_t ms) override;
  void waitReady(std::span<const platform::WaitItem> items, uint32_t ms) override;
  // Makes a wait end at time t (when input or a hang-up is scripted).
  void wakeAt(uint64_t t) { wakes.push_back(t); }

  uint64_t now = 0;
  std::optional<platform::DateTimeFields> date;  // the local date and time at now 0
  uint64_t slept = 0;  // total of sleepMs
  int waits = 0;       // number of waitReady calls
  std::vector<uint64_t> wakes;
};

// The caller's line. Input bytes and a hang-up are scripted at times;
// everything accepted for sending is kept in sent.
class FakeLine : public platform::Line {
 public:
  explicit FakeLine(FakeClock& clock) : clock_(clock) {}

  // The caller types bytes at time atMs.
  void type(std::string_view bytes, uint64_t atMs = 0);
  // The carrier drops at time atMs (after the bytes typed before it).
  void hangUpAt(uint64_t atMs);

  bool carrier() override;
  bool receiveWaiting() override;
  uint8_t receive() override;
  bool sevenBit() override { return serial; }
  size_t transmit(std::string_view bytes) override;
  bool transmitEmpty() override { return !neverDrains; }
  void purge() override { ++purges; }
  void setDtr(bool raised) override { dtr.push_back(raised); }
  void enableFlowControl() override { flowControl = true; }
  void localDisplay(std::string_view text) override;
  platform::LineWait waitFor(bool) override { return {}; }

  bool carrierPresent = true;
  bool serial = false;                // a 7-bit line (a serial device)
  size_t hangUpAfterSent = SIZE_MAX;  // carrier drops once this many bytes were accepted
  bool refuseAll = false;             // transmit takes nothing
  bool neverDrains = false;           // the transmit buffer never empties
  std::string sent;                   // every byte accepted, in order
  std::vector<std::string> transmits; // each transmit call that took bytes
  std::string mirrored;               // the sysop's copy (localDisplay)
  platform::LocalTerminal* display = nullptr;  // where the copy is shown too
  std::vector<bool> dtr;
  int purges = 0;
  bool flowControl = false;

 private:
  struct Event {
    uint64_t atMs;
    int byte;  // -1: hang-up
  };
  void takeDueHangUp();
  FakeClock& clock_;
  std::deque<Event> input_;
};

// The local screen and keyboard. Keys are scripted at times; once they are
// all read the keyboard has ended (a script that ran out), unless
// keyboardStaysOpen.
class FakeTerminal : public platform::LocalTerminal {
 public:
  explicit FakeTerminal(FakeClock& clock) : clock_(clock) {}

  // Keys typed at atMs: each byte is a key (0 is followed by scan codes
  // given with extendedKey).
  void type(std::string_view bytes, uint64_t atMs = 0);
  void extendedKey(uint8_t scan, uint64_t atMs = 0);

  void show(std::string_view text) override { shown += text; }
  void clear() override { shown += "<clear>"; }
  bool keyWaiting() override;
  uint16_t readKey() override;
  bool keyboardEnded() override { return keys_.empty() && !keyboardStaysOpen; }
  platform::WaitItem keyboardWait() override { return {}; }

  std::string shown;
  bool keyboardStaysOpen = false;

 private:
  struct Key {
    uint64_t atMs;
    uint16_t key;
  };
  FakeClock& clock_;
  std::deque<Key> keys_;
};

// The door's console on fakes: a run of its own on the fake clock, a fresh
// Console (ANSI on, not local) attached to the fake devices (the console
// becomes the run's screen, with CR LF line ends and the report colour) and
// a fresh DoorCall on them. Rigs are independent of each other.
class ConsoleRig {
 public:
  ConsoleRig();
  ~ConsoleRig();

  // Opens the console on the fake line (port 0), as the online start-up does.
  void open() { console.open(0, false); }

  // The fake clock, local terminal and line as the console's devices (a
  // whole run of the door attaches them itself).
  ConsoleDevices devices();

  // In a death test's child: when the program ends, this rig's line and
  // local screen text are written to the file that transcript() reads.
  void keepTranscriptOnExit();
  // What the child had sent on the line and shown on the local screen, and
  // the fake clock's time when it ended.
  struct Transcript {
    std::string sent;
    std::string shown;
    uint64_t endMs = 0;
  };
  Transcript transcript() const;

  FakeClock clock;
  RunContext run{clock};
  FakeLine line{clock};
  FakeTerminal local{clock};
  bool lineOpens = true;  // false: no driver answers
  int opens = 0;
  Console console{run};
  DoorCall call{run, console};

 private:
  // Writes the line and screen text of the rig that keeps its transcript.
  static void writeKeptTranscript();
};

#endif  // QUIL_TESTS_SUPPORT_FAKE_CONSOLE_H_
