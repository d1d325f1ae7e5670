#include "door/console.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "common/charset.h"
#include "common/msgfile.h"
#include "common/number.h"
#include "common/report.h"
#include "common/screen.h"
#include "common/text.h"
#include "door/version.h"
#include "platform/ascii.h"
#include "platform/charconv.h"
#include "platform/dosfile.h"
#include "platform/process.h"
#include "platform/utf8line.h"

namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr uint8_t kBackspace = 8;
// Output waits this long for the line to drain (30000 pauses of 10 ms).
constexpr uint64_t kDrainLimitMs = 300000;
// Remote input is delivered in pieces of this many characters.
constexpr size_t kPieceLength = 128;
// The longest single wait for a local key when there is no time-out.
constexpr uint32_t kLocalWaitMs = 60000;
// After a file transfer the caller's bytes are dropped until the line has
// been quiet this long, and no longer than the limit.
constexpr uint64_t kTransferQuietMs = 1000;
constexpr uint64_t kTransferDropLimitMs = 10000;

// A decimal number, with an optional sign.
bool parseNumber(std::string_view text, int16_t& value) {
  size_t i = 0;
  bool negative = false;
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) negative = text[i++] == '-';
  std::optional<uint64_t> digits = cappedDecimal(text.substr(i), UINT16_MAX);
  if (!digits) return false;
  const int v = int(*digits);
  value = int16_t(negative ? -v : v);
  return true;
}

// The Unicode run (platform/charconv.h) whose SO has just been read, with the
// bytes that next gives: SO, its UTF-8, SI. Only one character that may be
// typed (platform::isTypedText) makes a run: empty when it breaks off (next
// fails, or gives a byte that belongs to no run) or is anything else, as
// what a caller of a code page 437 line may send after an SO.
template <typename Next>
std::string collectRun(Next next) {
  std::string run(1, platform::kRunStart);
  while (run.size() < platform::kTypedRunLimit) {
    uint8_t c = 0;
    if (!next(c)) return {};
    if (c == uint8_t(platform::kRunEnd)) {
      size_t length = 0;
      const uint32_t cp = platform::decodeUtf8(std::string_view(run).substr(1), length);
      if (length != run.size() - 1 || !platform::isTypedText(cp)) return {};
      return run + platform::kRunEnd;
    }
    if (c < 0x80) return {};
    run += char(c);
  }
  return {};
}

// text without its last character (a typed run counts as one).
void dropLastCharacter(std::string& text) { text.resize(platform::lastCharacterStart(text)); }

}  // namespace

// The entry of carrierAtOpen for a port (COMPORT is one digit).
bool& Console::carrierAtOpenFor(uint16_t port) { return state.carrierAtOpen[port < kPortCount ? port : 0]; }

bool Console::carrierAtOpen() { return carrierAtOpenFor(state.stream.port); }

void Console::showLocal(std::string_view text) {
  if (devices_.local != nullptr) devices_.local->show(text);
}

// Waits at most ms for the line (input or output) and, when keys count, for
// the local keyboard.
void Console::waitLine(bool output, uint64_t ms, bool withKeys) {
  platform::LineWait wait = line_->waitFor(output);
  platform::WaitItem items[2] = {wait.item, {}};
  if (withKeys && devices_.local != nullptr) items[1] = devices_.local->keyboardWait();
  if (wait.maxMs >= 0) ms = std::min<uint64_t>(ms, uint64_t(wait.maxMs));
  clock().waitReady(items, uint32_t(std::min<uint64_t>(ms, kLocalWaitMs)));
}

// ---- Remote output ----

// Sends text on the line, with the sysop's copy on the local screen.
// Returns 192 when the carrier changed (the rest is neither sent nor shown).
// A line that takes nothing for timeoutSeconds drops the rest of the text
// and returns 195: a caller who has stopped reading ends the call within
// one time-out, not one time-out for every write or echo that follows.
int16_t Console::sendRemote(std::string_view text) {
  const LineSettings& settings = state.stream;
  const bool atOpen = carrierAtOpen();
  int16_t status = 0;
  size_t pos = 0;
  bool stalled = false;
  uint64_t stallStart = 0;
  while (pos < text.size()) {
    bool carrier = line_->carrier();
    if (carrier != atOpen) {
      status = kCarrierLost;
      break;
    }
    if (!carrier && !settings.sendWithoutCarrier) {
      pos = text.size();  // not offered to the driver: shown locally only
      break;
    }
    size_t accepted = line_->transmit(text.substr(pos));
    if (accepted > 0) {
      pos += accepted;
      stalled = false;
      continue;
    }
    if (line_->carrier() != atOpen) {  // the write met the hang-up
      status = kCarrierLost;
      break;
    }
    uint64_t now = clock().nowMs();
    if (!stalled) {
      stalled = true;
      stallStart = now;
    }
    if (now - stallStart >= timeoutMs()) {
      status = kOutputStalled;
      break;
    }
    waitLine(true, timeoutMs() - (now - stallStart), false);
  }
  if (settings.showLocally || settings.localKeys) {
    line_->localDisplay(status != 0 ? text.substr(0, pos) : text);
  }
  return status;
}

// Waits until what was sent has left: 192 when the carrier changes, 195
// when it has not drained within 300 seconds.
int16_t Console::drainRemote() {
  const bool atOpen = carrierAtOpen();
  const uint64_t start = clock().nowMs();
  for (;;) {
    if (line_->carrier() != atOpen) return kCarrierLost;
    if (line_->transmitEmpty()) return 0;
    uint64_t elapsed = clock().nowMs() - start;
    if (elapsed >= kDrainLimitMs) return kOutputStalled;
    waitLine(true, kDrainLimitMs - elapsed, false);
  }
}

void Console::runtimeError(int16_t status) {
  restoreLocalConsole();
  std::string text(kLineEnd);
  text += "Runtime error ";
  text += std::to_string(status);
  text += kLineEnd;
  showLocal(text);
  platform::endRun(status);
}

// ---- Local keyboard ----

bool Console::localKeyWaiting() { return devices_.local != nullptr && devices_.local->keyWaiting(); }

// The next local key into c; false for an extended key (arrows, Home, F1:
// character 0 and a scan code), which is read whole and is no key of the
// door.
bool Console::readLocalKey(uint8_t& c) {
  c = uint8_t(devices_.local->readKey() & 0xFF);
  return c != 0;
}

// A local key without time-out; 192 in status when no key can come any more
// (a script on standard input has ended).
uint8_t Console::waitLocalKey(int16_t& status) {
  for (;;) {
    uint8_t c;
    if (localKeyWaiting()) {
      if (readLocalKey(c)) return c;
      continue;
    }
    if (devices_.local == nullptr || devices_.local->keyboardEnded()) {
      status = kCarrierLost;
      return 0;
    }
    platform::WaitItem item = devices_.local->keyboardWait();
    clock().waitReady(std::span(&item, 1), kLocalWaitMs);
  }
}

// ---- Remote input ----

// Waits, until waitMs have passed since start, for a byte from the line or,
// when keysCount, a local key (extended local keys are dropped). kNothing
// when none came in time; status 192 when the carrier changed.
Console::Input Console::awaitInput(uint64_t start, uint64_t waitMs, bool keysCount, uint8_t& c,
                                   int16_t& status) {
  const bool atOpen = carrierAtOpen();
  for (;;) {
    if (line_->carrier() != atOpen) {
      status = kCarrierLost;
      return Input::kNothing;
    }
    // Checked before the input too: the caller of a wait that passes over
    // bytes (ignored keys) must see its time-out even while bytes flood in.
    if (waitMs > 0 && clock().nowMs() - start >= waitMs) return Input::kNothing;
    if (keysCount && localKeyWaiting()) {
      if (readLocalKey(c)) return Input::kLocalKey;
      continue;
    }
    if (line_->receiveWaiting()) {
      c = line_->receive();
      return Input::kLineByte;
    }
    if (line_->carrier() != atOpen) {  // the read met the hang-up
      status = kCarrierLost;
      return Input::kNothing;
    }
    uint64_t elapsed = clock().nowMs() - start;
    if (elapsed >= waitMs) return Input::kNothing;
    waitLine(false, waitMs - elapsed, keysCount);
  }
}

// One character from the line (or a local key), with the time-out counted
// from start and the carrier check: 192 and character 0 when the carrier
// changed, 193 and CR when nothing came in time. The caller's bytes pass
// the key decoder: an extended key gives no character, an ESC that nothing
// follows within platform::kEscapeWaitMs is the Escape key. Local keys come
// decoded already.
uint8_t Console::readRemote(int16_t& status, uint64_t start) {
  ConsoleState& s = state;
  const bool keysCount = s.stream.localKeys || !carrierAtOpen();
  for (;;) {
    while (s.keyHead < s.keyCount) {
      uint16_t key = s.keys[s.keyHead++];
      if (key <= 0xFF) return uint8_t(key);  // an extended key is no key of the door
    }
    s.keyHead = s.keyCount = 0;
    uint8_t c;
    // An open escape sequence waits a moment for its next byte, no longer;
    // one that goes on past the time-out ends there, as silence would.
    const uint64_t now = clock().nowMs();
    const bool open = s.lineKeys.pending();
    if (open && now - start >= timeoutMs()) {
      s.keyCount = s.lineKeys.flush(s.keys);
      continue;
    }
    Input input = open ? awaitInput(now, uint64_t(platform::kEscapeWaitMs), false, c, status)
                       : awaitInput(start, timeoutMs(), keysCount, c, status);
    if (status != 0) return 0;
    if (input == Input::kNothing) {
      if (open) {
        s.keyCount = s.lineKeys.flush(s.keys);
        continue;
      }
      status = kInputTimeOut;
      return '\r';
    }
    if (input == Input::kLocalKey) return c;
    if (!s.stream.eightBit) c &= 0x7F;
    s.keyCount = s.lineKeys.feed(c, s.keys);
  }
}

// One piece of a remote line: characters until CR, 128 characters, or a
// status. The piece holds the characters and, after a CR, CR LF. The echo is
// sent without waiting for the line to drain. The time-out runs from the
// last character that counts: a caller who sends nothing but ignored bytes
// (NULs, control characters) times out as one who sends nothing.
int16_t Console::readRemotePiece(std::string& piece) {
  const LineSettings& settings = state.stream;
  piece.clear();
  uint64_t lastCounted = clock().nowMs();
  while (piece.size() < kPieceLength) {
    int16_t status = 0;
    uint8_t c = readRemote(status, lastCounted);
    if (status != 0) return status;
    const bool run = c == uint8_t(platform::kRunStart);
    const bool counts = c == kBackspace || c == '\r' || isTextKey(c) || run;
    if (counts) lastCounted = clock().nowMs();
    if (run) {
      // A typed letter that code page 437 lacks: one character, echoed whole.
      const std::string typed = collectRun([&](uint8_t& b) {
        b = readRemote(status, lastCounted);
        return status == 0;
      });
      if (status != 0) return status;
      if (typed.empty() || piece.size() + typed.size() > kPieceLength) continue;
      piece += typed;
      if (settings.echoInput) {
        status = sendRemote(typed);
      } else if (settings.echoDots) {
        status = sendRemote(".");
      }
    } else if (c == kBackspace) {
      if (!piece.empty()) {
        dropLastCharacter(piece);
        if (settings.echoInput || settings.echoDots) status = sendRemote("\b \b");
      }
    } else if (c == '\r') {
      piece += kLineEnd;
      return settings.echoInput ? sendRemote(kLineEnd) : int16_t(0);
    } else if (isTextKey(c)) {
      piece += char(c);
      if (settings.echoInput) {
        status = sendRemote(std::string_view(piece).substr(piece.size() - 1));
      } else if (settings.echoDots) {
        status = sendRemote(".");
      }
    }
    if (status != 0) return status;
  }
  return 0;
}

std::string Console::readRemoteLine(size_t maxLength) {
  std::string result;
  std::string piece;
  for (;;) {
    int16_t status = readRemotePiece(piece);
    if (status != 0) runtimeError(status);
    bool ended = piece.size() >= 2 && piece.compare(piece.size() - 2, 2, kLineEnd) == 0;
    if (ended) piece.resize(piece.size() - 2);
    // maxLength counts characters; a typed run is one, and is never cut.
    if (shownWidth(result) < maxLength) result = cutShown(result + piece, maxLength);
    if (ended) return result;
  }
}

// A line from the local keyboard, echoed on the local screen, without
// time-out.
std::string Console::readLocalLine(size_t maxLength) {
  std::string line;
  for (;;) {
    int16_t status = 0;
    uint8_t c = waitLocalKey(status);
    if (status != 0) runtimeError(status);
    if (c == uint8_t(platform::kRunStart)) {
      const std::string typed = collectRun([&](uint8_t& b) {
        b = waitLocalKey(status);
        return status == 0;
      });
      if (status != 0) runtimeError(status);
      line += typed;
      showLocal(typed);
    } else if (c == kBackspace) {
      if (!line.empty()) {
        dropLastCharacter(line);
        showLocal("\b \b");
      }
    } else if (c == '\r' || c == '\n') {
      showLocal(kLineEnd);
      line = cutShown(line, maxLength);
      return line;
    } else if (isTextKey(c)) {
      line += char(c);
      showLocal(std::string_view(line).substr(line.size() - 1));
    }
  }
}

Console::~Console() {
  if (screen_) run_.screen.setSink(nullptr);
  if (reportColour_) run_.report.setColour(nullptr);
}

void Console::colourReports() {
  run_.report.setColour(
      [this](uint8_t foreground, uint8_t background) { return colourCode(foreground, background); });
  reportColour_ = true;
}

void Console::attach(const ConsoleDevices& d) {
  devices_ = d;
  run_.screen.setSink(this);
  screen_ = true;
  run_.screen.setLineEnd(kLineEnd);
  colourReports();
}

// The host's devices for the line name in force (effectiveLineName of the
// configured name): the run's clock, the process's terminal (raw mode begins
// here; with "stdio" standard input is the caller's line and no keyboard,
// unless the search is local, which opens no line), and the line drivers.
// The line is opened once and lives as long as the console.
ConsoleDevices Console::hostDevices(const std::string& configuredLineName, bool localSearch) {
  const std::string lineName = platform::effectiveLineName(configuredLineName);
  const bool stdio = platform::isStdioLineName(lineName);
  platform::LocalTerminal* local = &platform::hostTerminal(!stdio || localSearch);
  ConsoleDevices d;
  d.clock = &run_.clock;
  d.local = local;
  d.openLine = [this, lineName, stdio, local](uint16_t port) -> platform::Line* {
    hostPort_ = port;
    if (!hostLine_) hostLine_ = platform::openLine(lineName, port, stdio ? nullptr : local, &hostOpenError_);
    return hostLine_.get();
  };
  d.lineFailure = [this, configuredLineName]() {
    return platform::lineOpenNote(configuredLineName, hostPort_, hostOpenError_);
  };
  return d;
}

// Opens port and makes its line the console's route: 191 when there is no
// carrier (still remote), 190 when it cannot be opened (the console stays
// local), else 0. The status word starts empty.
int16_t Console::openRemote(uint16_t port) {
  state.stream = state.active;
  state.stream.echoDots = true;
  state.stream.port = port;
  status_ = 0;
  rawLine_ = nullptr;
  line_ = devices_.openLine ? devices_.openLine(port) : nullptr;
  if (rawLine_ == nullptr) rawLine_ = line_;
  if (line_ == nullptr) {
    restoreLocalConsole();
    return kNoDriver;
  }
  line_->setDtr(true);
  line_->purge();
  line_->enableFlowControl();
  // A serial line keeps 7 bits of what it receives; every other line 8.
  state.stream.eightBit = state.active.eightBit || !line_->sevenBit();
  const bool carrier = line_->carrier();
  carrierAtOpenFor(port) = carrier;
  state.localConsole = false;
  return carrier ? int16_t(0) : int16_t(kNoCarrier);
}

std::function<platform::Line*(uint16_t)> utf8LineOpener(std::function<platform::Line*(uint16_t)> open,
                                                        platform::Line** inner) {
  auto translated = std::make_shared<std::unique_ptr<platform::Line>>();
  return [open = std::move(open), translated, inner](uint16_t port) -> platform::Line* {
    platform::Line* opened = open ? open(port) : nullptr;
    if (inner != nullptr) *inner = opened;
    if (opened == nullptr) return nullptr;
    if (!*translated) *translated = platform::utf8Line(*opened);
    return translated->get();
  };
}

void Console::applySettings(const DoorSettings& settings, bool localSearch) {
  applySettings(settings, hostDevices(settings.lineName, localSearch));
}

void Console::applySettings(const DoorSettings& settings, ConsoleDevices d) {
  ruleChar = ruleCharFor(ansiEnabled);
  state.inactivitySeconds = settings.inactivitySeconds > 0 ? settings.inactivitySeconds : 180;
  if (settings.callerUtf8) {
    d.openLine = utf8LineOpener(std::move(d.openLine), &rawLine_);
    d.utf8 = true;
  }
  attach(d);
}

void Console::open(uint16_t port, bool localSearch) {
  LineSettings& active = state.active;
  active.eightBit = false;
  active.showLocally = true;
  active.localKeys = true;
  active.echoInput = true;
  state.timeoutSeconds = state.inactivitySeconds;
  localOnly = false;

  const int16_t outcome = localSearch ? int16_t(kNoCarrier) : openRemote(port);
  if (outcome == 0) return;
  if (outcome != kNoCarrier) {
    restoreLocalConsole();
    writeLine("Error initialising the fossil.");
    writeLine("Check the comport in the CFG (0=COM1, 1=COM2 etc.\a");
    const std::string note = devices_.lineFailure ? devices_.lineFailure() : std::string();
    if (!note.empty()) run_.report.sysopNote(note);
    platform::endRun(6);
  }
  if (!localSearch) {
    if (devices_.local != nullptr) devices_.local->clear();
    state.timeoutSeconds = 3;
    writeLine("QuilMail Local User Check, press a key to verify...\a");
    getKey();
    line_->setDtr(false);
  }
  restoreLocalConsole();
  localOnly = true;
}

bool Console::runTransfer(const std::function<void(platform::Line&)>& transfer) {
  if (state.localConsole || line_ == nullptr) return false;
  transfer(*rawLine_);
  const uint64_t start = clock().nowMs();
  uint64_t lastByte = start;
  for (;;) {
    const uint64_t now = clock().nowMs();
    if (now - lastByte >= kTransferQuietMs || now - start >= kTransferDropLimitMs || !line_->carrier()) break;
    if (line_->receiveWaiting()) {
      (void)line_->receive();
      lastByte = now;
      continue;
    }
    waitLine(false, kTransferQuietMs - (now - lastByte), false);
  }
  state.lineKeys = platform::KeyDecoder();
  state.keyHead = state.keyCount = 0;
  return true;
}

bool isTextKey(uint8_t key) { return (key >= 32 && key <= 126) || (key >= 128 && key <= 254); }

char ruleCharFor(bool ansi) { return ansi ? char(0xC4) : '_'; }

void Console::write(std::string_view text) {
  if (state.localConsole || line_ == nullptr) {
    showLocal(text);
    return;
  }
  std::string cp437;
  if (!devices_.utf8 && platform::holdsRun(text)) {
    platform::appendShownAsCp437(text, cp437);
    text = cp437;
  }
  int16_t status = sendRemote(text);
  if (status == 0) status = drainRemote();
  if (status != 0) runtimeError(status);
}

void Console::writeLine(std::string_view text) {
  std::string s(text);
  s += kLineEnd;
  write(s);
}

std::string Console::readLine(size_t maxLength) {
  if (state.localConsole || line_ == nullptr) return readLocalLine(maxLength);
  return readRemoteLine(maxLength);
}

// A character, passing over the keys that wanted (when given) refuses; the
// remote time-out runs from the first wait. A failure of the read goes into
// the status word.
char Console::readWantedChar(const std::function<bool(char)>* wanted) {
  int16_t status = 0;
  uint8_t c;
  const uint64_t start = clock().nowMs();
  do {
    if (state.localConsole || line_ == nullptr) {
      c = waitLocalKey(status);
    } else {
      c = readRemote(status, start);
    }
    // A code held for getKey is met at the first key, as ever.
  } while (status == 0 && status_ == 0 && wanted != nullptr && !(*wanted)(char(c)));
  handOn(status);
  return char(c);
}

// The outcome of the key just read, as getKey handles it.
char Console::keyOutcome(char c) {
  const int16_t outcome = status_;
  status_ = 0;
  switch (outcome) {
    case 0:
      return c;
    case kInputTimeOut:
      writeLine();
      writeLine();
      write("\a Time Out! \a\r");
      restoreLocalConsole();
      platform::endRun(kInputTimeOut);
    case kMessageTooBig:
    case kMessageTooManyLines:
      writeLine();
      writeLine(colourCode(14, 0) + (outcome == kMessageTooBig
                                         ? "Message is to big (> 8Kb), skipping.."
                                         : "Message contains to much lines, skipping.."));
      delayMs(3000);
      return c;
    default:
      if (outcome < 0) return c;
      restoreLocalConsole();
      writeLine();
      writeLine("Critical error: " + std::to_string(outcome));
      platform::endRun(1);
  }
}

char Console::getKey() { return keyOutcome(readWantedChar(nullptr)); }

std::string Console::readRun() {
  return collectRun([this](uint8_t& b) {
    b = uint8_t(getKey());
    return true;
  });
}

char Console::getKeyWhere(const std::function<bool(char)>& wanted) {
  return keyOutcome(readWantedChar(&wanted));
}

char Console::promptKey(std::string_view accepted) {
  const auto takes = [accepted](char key) {
    key = upperAscii(key);
    return key != '\0' && accepted.find(key) != std::string_view::npos;
  };
  // The key that meets a pending notice may be any key: the prompt goes on.
  for (;;) {
    char key = getKeyWhere(takes);
    if (takes(key)) return upperAscii(key);
  }
}

int16_t Console::readNumber(int16_t defaultValue) {
  for (;;) {
    std::string answer = readLine(3);
    if (answer.empty()) return defaultValue;
    int16_t value;
    if (parseNumber(answer, value)) return value;
  }
}

int16_t Console::askNumber(std::string_view question, int16_t defaultValue, int16_t low, int16_t high) {
  for (;;) {
    write(colourCode(15, 0) + std::string(question) + colourCode(3, 0));
    int16_t n = readNumber(defaultValue);
    if (n >= low && n <= high) return n;
  }
}

std::string Console::colourCode(uint8_t foreground, uint8_t background) const {
  if (!ansiEnabled) return {};
  static constexpr char kAnsiDigit[] = "04261537";
  unsigned a = unsigned(foreground) + 16u * unsigned(background);
  std::string s = "\x1b[0;4";
  s += kAnsiDigit[(a >> 4) & 7];
  if (a & 8) s += ";1";
  s += ";3";
  s += kAnsiDigit[a & 7];
  if (a & 0x80) s += ";5";
  s += 'm';
  return s;
}

std::string Console::bar(std::string_view text, uint8_t after) const {
  return colourCode(0, 7) + padRight(text, kBarWidth) + colourCode(after, 0) + "\r";
}

std::string barEraser() { return std::string(kBarWidth, ' ') + "\r"; }

std::string numberField(int n, size_t width) {
  std::string digits = std::to_string(n);
  return digits.size() >= width ? digits : std::string(width - digits.size(), ' ') + digits;
}

void Console::clearScreen() {
  if (ansiEnabled) {
    write("\x1b[2J\r\n");
    moveCursor(1, 1);
    return;
  }
  std::string lines;
  for (int i = 0; i < 24; ++i) lines += kLineEnd;
  write(lines);
}

void Console::moveCursor(int column, int row) {
  write("\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "f");
}

void Console::delayMs(uint32_t ms) { clock().sleepMs(ms); }

void Console::endSession(bool noThanks) {
  clearScreen();
  writeLine(colourCode(7, 0));
  if (!noThanks) {
    writeLine(std::string("Thank you for using ") + std::string(kBanner));
    delayMs(1000);
  }
  // With localOnly the output simply ends here; otherwise the console goes
  // back to the local screen.
  if (!localOnly) restoreLocalConsole();
}
