#include "support/fake_console.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "common/screen.h"
#include "platform/dosfile.h"
#include "platform/process.h"

void FakeClock::sleepMs(uint32_t ms) {
  now += ms;
  slept += ms;
}

void FakeClock::waitReady(std::span<const platform::WaitItem>, uint32_t ms) {
  ++waits;
  uint64_t until = now + ms;
  for (uint64_t t : wakes) {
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

ConsoleRig* activeRig = nullptr;
std::string transcriptFile;

void writeTranscript() {
  if (activeRig == nullptr) return;
  FILE* f = std::fopen(transcriptFile.c_str(), "wb");
  if (f == nullptr) return;
  std::string sent = activeRig->line.sent;
  std::string shown = activeRig->local.shown;
  std::fprintf(f, "%llu %zu\n", static_cast<unsigned long long>(activeRig->clock.now), sent.size());
  std::fwrite(sent.data(), 1, sent.size(), f);
  std::fwrite(shown.data(), 1, shown.size(), f);
  std::fclose(f);
}

}  // namespace

ConsoleRig::ConsoleRig() {
  char name[] = "/tmp/quil-console-XXXXXX";
  int fd = ::mkstemp(name);
  if (fd >= 0) ::close(fd);
  transcriptPath_ = name;
  console.ansiEnabled = true;
  line.display = &local;
  console.attach(devices());
  activeRig = this;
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
  activeRig = nullptr;
  setScreenLineEnd("\n");
  std::remove(transcriptPath_.c_str());
}

void ConsoleRig::keepTranscriptOnExit() {
  transcriptFile = transcriptPath_;
  platform::addExitCleanup(writeTranscript);
}

ConsoleRig::Transcript ConsoleRig::transcript() const {
  Transcript t;
  FILE* f = std::fopen(transcriptPath_.c_str(), "rb");
  if (f == nullptr) return t;
  size_t sentSize = 0;
  unsigned long long endMs = 0;
  if (std::fscanf(f, "%llu %zu", &endMs, &sentSize) != 2) sentSize = 0;
  t.endMs = endMs;
  std::fgetc(f);  // the newline after the count
  std::string rest;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) rest.append(buf, n);
  std::fclose(f);
  t.sent = rest.substr(0, sentSize);
  t.shown = rest.substr(std::min(sentSize, rest.size()));
  return t;
}
