/*
 * Runs the door's console on scripted devices in fake time. Input, keys and hang-ups are queued
 * with a time and show up once the clock reaches it; scripting one also registers that time as a
 * wake, so that a wait stops there. Both queues are looked at from the front only, so events must
 * be scripted in time order. A death test's child leaves its transcript in a memory file, from
 * which the parent's transcript() rebuilds the two texts.
 */
#include "support/fake_console.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "platform/dosfile.h"
#include "platform/process.h"

platform::DateTimeFields FakeClock::localTime() {
  if (!date) return platform::readHostClock();
  struct tm t = {};
  t.tm_year = date->year - 1900;
  t.tm_mon = date->month - 1;
  t.tm_mday = date->day;
  t.tm_hour = date->hour;
  t.tm_min = date->minute;
  t.tm_sec = date->second;
  // Adds whole seconds of fake time and lets the calendar functions carry: 23:59:58 with now at
  // 3500 gives 00:00:01 on the next day. Working in UTC both ways keeps the host's time zone and
  // summer time out of it.
  const time_t moved = ::timegm(&t) + time_t(now / 1000);
  ::gmtime_r(&moved, &t);
  return {uint16_t(t.tm_year + 1900), uint16_t(t.tm_mon + 1), uint16_t(t.tm_mday),
          uint16_t(t.tm_hour),        uint16_t(t.tm_min),     uint16_t(t.tm_sec)};
}

void FakeClock::sleepMs(uint32_t ms) {
  now += ms;
  slept += ms;
}

void FakeClock::waitReady(std::span<const platform::WaitItem>, uint32_t ms) {
  ++waits;
  uint64_t until = now + ms;
  for (uint64_t t : wakes) {
    // Takes the earliest wake strictly after now: with now 100, ms 500 and wakes at 100, 250 and
    // 400, time moves to 250. A wake already reached must not count, or time would stand still.
    if (t > now && t < until) until = t;
  }
  now = until;
}

void FakeLine::type(std::string_view bytes, uint64_t atMs) {
  for (char c : bytes) input_.push_back(Event{atMs, uint8_t(c)});
  clock_.wakeAt(atMs);
}

void FakeLine::hangUpAt(uint64_t atMs) {
  input_.push_back(Event{atMs, -1});
  clock_.wakeAt(atMs);
}

void FakeLine::takeDueHangUp() {
  // A hang-up takes effect only at the front of the queue, so bytes typed before it must be
  // received first, even when its time has come.
  if (!input_.empty() && input_.front().byte < 0 && input_.front().atMs <= clock_.now) {
    input_.pop_front();
    carrierPresent = false;
  }
}

bool FakeLine::carrier() {
  takeDueHangUp();
  return carrierPresent;
}

bool FakeLine::receiveWaiting() {
  takeDueHangUp();
  return !input_.empty() && input_.front().byte >= 0 && input_.front().atMs <= clock_.now;
}

// Call only after receiveWaiting() is true: the queue must not be empty, and the event's time is
// not checked here.
uint8_t FakeLine::receive() {
  uint8_t b = uint8_t(input_.front().byte);
  input_.pop_front();
  return b;
}

size_t FakeLine::transmit(std::string_view bytes) {
  if (refuseAll || !carrierPresent) return 0;
  size_t take = bytes.size();
  if (hangUpAfterSent != SIZE_MAX) {
    if (sent.size() >= hangUpAfterSent) {
      carrierPresent = false;
      return 0;
    }
    // With hangUpAfterSent 10 and 8 bytes already sent, a 5-byte write takes 2, returns 2 and then
    // drops the carrier.
    take = std::min(take, hangUpAfterSent - sent.size());
  }
  sent.append(bytes.substr(0, take));
  transmits.emplace_back(bytes.substr(0, take));
  if (sent.size() >= hangUpAfterSent) carrierPresent = false;
  return take;
}

void FakeLine::localDisplay(std::string_view text) {
  mirrored += text;
  if (display != nullptr) display->show(text);
}

void FakeTerminal::type(std::string_view bytes, uint64_t atMs) {
  for (char c : bytes) keys_.push_back(Key{atMs, uint8_t(c)});
  clock_.wakeAt(atMs);
}

void FakeTerminal::extendedKey(uint8_t scan, uint64_t atMs) {
  // The scan code fills the high byte and the low byte is 0: scan 0x48 reads as 0x4800.
  keys_.push_back(Key{atMs, uint16_t(scan << 8)});
  clock_.wakeAt(atMs);
}

bool FakeTerminal::keyWaiting() { return !keys_.empty() && keys_.front().atMs <= clock_.now; }

uint16_t FakeTerminal::readKey() {
  uint16_t k = keys_.front().key;
  keys_.pop_front();
  return k;
}

namespace {

// The rig whose transcript a death test's child writes when it ends: the
// exit clean-up takes no argument.
ConsoleRig* keptRig = nullptr;

// The transcript file: a file in memory, made once, that a forked child
// writes and the parent reads.
int transcriptFile() {
  static const int fd = ::memfd_create("quil-console", MFD_CLOEXEC);
  return fd;
}

}  // namespace

void ConsoleRig::writeKeptTranscript() {
  const int fd = transcriptFile();
  if (keptRig == nullptr || fd < 0) return;
  const std::string& sent = keptRig->line.sent;
  const std::string& shown = keptRig->local.shown;
  // The size lets transcript() split the texts, whatever bytes they hold: "1500 3", a newline and
  // "abcxyz" give sent "abc" and shown "xyz".
  std::string all = std::to_string(keptRig->clock.now) + " " + std::to_string(sent.size()) + "\n";
  all += sent;
  all += shown;
  if (::ftruncate(fd, 0) != 0) return;
  for (size_t at = 0; at < all.size();) {
    const ssize_t n = ::pwrite(fd, all.data() + at, all.size() - at, off_t(at));
    if (n <= 0) return;
    at += size_t(n);
  }
}

ConsoleRig::ConsoleRig() {
  // No transcript of an earlier rig is read as this one's.
  if (transcriptFile() >= 0 && ::ftruncate(transcriptFile(), 0) != 0) std::abort();
  console.ansiEnabled = true;
  line.display = &local;
  console.attach(devices());
}

ConsoleDevices ConsoleRig::devices() {
  ConsoleDevices d;
  d.clock = &clock;
  d.local = &local;
  d.openLine = [this](uint16_t) -> platform::Line* {
    ++opens;
    return lineOpens ? &line : nullptr;
  };
  d.lineFailure = [] { return std::string("quilmail: the fake line does not open"); };
  return d;
}

ConsoleRig::~ConsoleRig() {
  // The exit clean-up may run after this rig is gone; it then finds null and writes nothing.
  if (keptRig == this) keptRig = nullptr;
}

void ConsoleRig::keepTranscriptOnExit() {
  keptRig = this;
  platform::addExitCleanup(writeKeptTranscript);
}

ConsoleRig::Transcript ConsoleRig::transcript() const {
  Transcript t;
  const int fd = transcriptFile();
  if (fd < 0) return t;
  std::string all;
  char buf[4096];
  ssize_t n;
  while ((n = ::pread(fd, buf, sizeof buf, off_t(all.size()))) > 0) all.append(buf, size_t(n));
  const size_t headerEnd = all.find('\n');
  if (headerEnd == std::string::npos) return t;
  size_t sentSize = 0;
  unsigned long long endMs = 0;
  if (std::sscanf(all.c_str(), "%llu %zu", &endMs, &sentSize) != 2) sentSize = 0;
  t.endMs = endMs;
  const std::string rest = all.substr(headerEnd + 1);
  t.sent = rest.substr(0, std::min(sentSize, rest.size()));
  t.shown = rest.substr(std::min(sentSize, rest.size()));
  return t;
}
