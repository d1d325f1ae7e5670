#include "door/zmodem.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <cerrno>
#include <vector>

#include "common/words.h"
#include "platform/childprogram.h"

namespace {

// What the relay holds for each direction before it stops reading more.
constexpr size_t kRelayBuffer = 16384;
// The end of the program's reports that is kept to learn how it ended.
constexpr size_t kReportKept = 4096;
// The longest single wait, so that the carrier and the program are looked
// at often.
constexpr uint32_t kPollMs = 100;

struct Relay {
  platform::Line& line;
  platform::Clock& clock;
  platform::ChildProgram& child;
  uint32_t idleMs;
  uint64_t inLimit;  // bytes from the caller; 0: no limit
  std::string report;
};

// Reads what fd holds now into out (at most room bytes); false at its end
// or on a failure.
bool readSome(int fd, std::string& out, size_t room) {
  char buf[4096];
  while (room > 0) {
    const ssize_t n = ::read(fd, buf, std::min(sizeof buf, room));
    if (n > 0) {
      out.append(buf, size_t(n));
      room -= size_t(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }
  return true;
}

// How the program's end reads: its code and the end of what it reported.
TransferEnd programEnd(int code, const std::string& report) {
  const std::string text = upperCase(report);
  if (code == 0) return text.find("SKIPPED") != std::string::npos ? TransferEnd::kRefused : TransferEnd::kWhole;
  if (text.find("CANCEL") != std::string::npos || text.find("SKIPPED") != std::string::npos) {
    return TransferEnd::kRefused;
  }
  if (text.find("TIMEOUT") != std::string::npos || text.find("TIMED OUT") != std::string::npos) {
    return TransferEnd::kTimedOut;
  }
  return TransferEnd::kCut;
}

TransferEnd relay(Relay& r) {
  std::string toChild, toLine;
  uint64_t fromCaller = 0;
  uint64_t lastMove = r.clock.nowMs();
  int code = 0;
  bool childEnded = false;
  r.line.setBinary(true);
  const auto finish = [&](TransferEnd end) {
    if (!childEnded) r.child.stop();
    r.line.setBinary(false);
    return end;
  };
  for (;;) {
    bool moved = false;
    if (!r.line.carrier()) return finish(TransferEnd::kCut);

    // The caller's bytes to the program.
    while (toChild.size() < kRelayBuffer && r.line.receiveWaiting()) {
      toChild += char(r.line.receive());
      ++fromCaller;
      moved = true;
    }
    if (r.inLimit > 0 && fromCaller > r.inLimit) return finish(TransferEnd::kRefused);
    if (!toChild.empty() && r.child.input() >= 0) {
      const ssize_t n = ::write(r.child.input(), toChild.data(), toChild.size());
      if (n > 0) {
        toChild.erase(0, size_t(n));
        moved = true;
      } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        r.child.closeInput();  // the program has stopped reading
      }
    }
    if (r.child.input() < 0) toChild.clear();

    // The program's bytes to the caller.
    if (toLine.size() < kRelayBuffer && r.child.output() >= 0) {
      const size_t before = toLine.size();
      if (!readSome(r.child.output(), toLine, kRelayBuffer - toLine.size())) r.child.closeOutput();
      moved = moved || toLine.size() > before;
    }
    if (!toLine.empty()) {
      const size_t n = r.line.transmit(toLine);
      toLine.erase(0, n);
      moved = moved || n > 0;
    }
    if (r.child.error() >= 0) {
      if (!readSome(r.child.error(), r.report, kReportKept)) r.child.closeError();
      if (r.report.size() > kReportKept) r.report.erase(0, r.report.size() - kReportKept);
    }

    if (!childEnded) childEnded = r.child.ended(code);
    if (childEnded && r.child.output() < 0 && toLine.empty()) {
      // The program's last bytes are on the line; they must leave it too.
      while (!r.line.transmitEmpty()) {
        if (!r.line.carrier()) return finish(TransferEnd::kCut);
        if (r.clock.nowMs() - lastMove > r.idleMs) return finish(TransferEnd::kTimedOut);
        const platform::LineWait wait = r.line.waitFor(true);
        r.clock.waitReady(std::span<const platform::WaitItem>(&wait.item, 1), kPollMs);
      }
      if (r.child.error() >= 0) (void)readSome(r.child.error(), r.report, kReportKept);
      return finish(programEnd(code, r.report));
    }

    const uint64_t now = r.clock.nowMs();
    if (moved) lastMove = now;
    if (now - lastMove > r.idleMs) return finish(TransferEnd::kTimedOut);
    if (moved) continue;

    std::vector<platform::WaitItem> items;
    const platform::LineWait in = r.line.waitFor(false);
    if (toChild.size() < kRelayBuffer && in.item.fd >= 0) items.push_back(in.item);
    if (!toLine.empty()) {
      const platform::LineWait out = r.line.waitFor(true);
      if (out.item.fd >= 0) items.push_back(out.item);
    } else if (r.child.output() >= 0) {
      items.push_back({r.child.output(), POLLIN});
    }
    if (!toChild.empty() && r.child.input() >= 0) items.push_back({r.child.input(), POLLOUT});
    if (r.child.error() >= 0) items.push_back({r.child.error(), POLLIN});
    r.clock.waitReady(items, kPollMs);
  }
}

TransferEnd runTransfer(platform::Line& line, platform::Clock& clock, std::string_view program,
                        const std::vector<std::string>& args, const std::string& folder, uint64_t fileLimit,
                        uint64_t inLimit, uint32_t idleMs) {
  platform::ChildProgram child;
  if (child.start(std::string(program), args, folder, fileLimit) != 0) return TransferEnd::kRefused;
  Relay r{line, clock, child, idleMs, inLimit, {}};
  return relay(r);
}

}  // namespace

std::string_view transferEndName(TransferEnd end) {
  switch (end) {
    case TransferEnd::kWhole:
      return "whole";
    case TransferEnd::kCut:
      return "cut";
    case TransferEnd::kRefused:
      return "refused";
    case TransferEnd::kTimedOut:
      return "timed out";
  }
  return "cut";
}

TransferEnd sendByZmodem(platform::Line& line, platform::Clock& clock, const std::string& hostPath,
                         uint32_t idleMs) {
  const size_t slash = hostPath.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string(".") : hostPath.substr(0, slash);
  const std::string name = slash == std::string::npos ? hostPath : hostPath.substr(slash + 1);
  // ZMODEM escapes its own control bytes and XON/XOFF always; a caller's rz
  // that needs every control character escaped asks for it in its ZRINIT.
  // (Asking for it here adds a ZSINIT exchange, which lrzsz can take for a
  // skipped file when a frame is repeated.)
  return runTransfer(line, clock, kZmodemSender, {"-q", "-b", "--", name}, folder, 0, 0, idleMs);
}

TransferEnd receiveByZmodem(platform::Line& line, platform::Clock& clock, const std::string& hostFolder,
                            uint64_t sizeLimit, uint32_t idleMs) {
  // -R: no path names and no file replaced; -p: an existing name is skipped.
  // A file may reach one byte beyond the limit, which tells a file that was
  // stopped there from one that fits.
  const TransferEnd end = runTransfer(line, clock, kZmodemReceiver, {"-q", "-e", "-b", "-R", "-p"}, hostFolder,
                                      sizeLimit + 1, 2 * sizeLimit + 65536, idleMs);
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(hostFolder, ec)) {
    if (entry.symlink_status(ec).type() == std::filesystem::file_type::regular && entry.file_size(ec) > sizeLimit) {
      return TransferEnd::kRefused;
    }
  }
  return end;
}
