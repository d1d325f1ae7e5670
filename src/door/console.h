// The caller console: everything the door says to the caller and reads from
// the caller.
//
// The console routes the door's output either to the caller's line, with a
// copy on the local screen, or to the local screen alone, and reads keys and
// lines from the caller (or the local keyboard) with the inactivity time-out
// and carrier checks. It also gives the ANSI colour and cursor sequences,
// the key-reading function and the millisecond delay.
//
// The caller's bytes and the local keyboard's become keys through the one
// key decoder (platform/keys.h): DEL is Backspace from either, and extended
// keys (cursor keys, Home, End, Insert, Delete, function keys) are read whole
// and dropped by getKey and readLine, so that no half of one acts as a
// letter or lands in a text. An ESC that no other byte of a sequence follows
// within platform::kEscapeWaitMs is the Escape key.
//
// Text keys are the characters 32 to 126 and the letters and signs of code
// page 437, 128 to 254; a letter that code page lacks, typed by a UTF-8
// caller, comes as a Unicode run (SO, its UTF-8, SI), which line reads take
// and echo as one character. A serial line (sevenBit) keeps only 7 bits of what
// it receives, as its bit 7 may be parity; other lines and the local
// keyboard keep all 8.
//
// The devices the console works on (clock, local terminal, the opener of the
// caller's line) are given with attach, so the search, the reader and the
// editor can be tested against a fake line, a fake clock and a scripted
// keyboard. The run makes one Console and hands it to every step.
//
// Failures: a write statement or a line read that loses the carrier (192),
// times out (193) or does not drain (195) ends the program with that status
// as exit code, after a line on the local screen. getKey handles its own
// outcomes as documented below. The status word is the console's own: a
// step hands a code on to the next key prompt with handOn (the reader's
// 210, 211, 212 and DOS errors). A code handed on never stops a write or a
// line read and is left for the next getKey.
#ifndef QUIL_DOOR_CONSOLE_H_
#define QUIL_DOOR_CONSOLE_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "common/runcontext.h"
#include "common/screen.h"
#include "door/settings.h"
#include "platform/clock.h"
#include "platform/fileresult.h"
#include "platform/keys.h"
#include "platform/line.h"
#include "platform/terminal.h"

// Console codes in the status word.
enum : int16_t {
  kNoDriver = 190,       // the line cannot be opened
  kNoCarrier = 191,      // the line is open, no carrier
  kCarrierLost = 192,    // the carrier changed during a read or write
  kInputTimeOut = 193,   // no input within the time-out
  kOutputStalled = 195,  // output did not drain within 300 seconds, or the line took nothing for the time-out
};

// Line settings, held with the remote streams; while one of their
// operations runs they are the active settings.
struct LineSettings {
  uint16_t port = 0;                // the port number (0 = COM1)
  bool showLocally = false;         // what is sent is shown on the local screen
  bool localKeys = false;           // local keys count as caller input
  bool eightBit = true;             // input keeps bit 7 (set for the stream by the line)
  bool echoInput = true;            // line input is echoed
  bool echoDots = false;            // without echoInput, each character echoes as "."
  bool sendWithoutCarrier = false;  // send even without carrier
};

// The width of every bar (a line in inverse) and of every full-width line.
constexpr size_t kBarWidth = 79;

// 79 blanks and a carriage return: erases the menu bar on its line.
std::string barEraser();

// n right-aligned in a field of width (wider numbers keep all digits), as
// the editor numbers its lines.
std::string numberField(int n, size_t width);

// Number of port numbers (COMPORT is one digit).
constexpr int kPortCount = 10;

// The console's line state: the route, the key decoder and the time-outs.
struct ConsoleState {
  bool localConsole = true;  // streams are the local screen and keyboard
  bool carrierAtOpen[kPortCount] = {};
  platform::KeyDecoder lineKeys;                  // the caller's bytes to keys
  uint16_t keys[platform::kMaxKeysPerByte] = {};  // keys decoded and not yet read
  int keyHead = 0;
  int keyCount = 0;
  uint16_t timeoutSeconds = 180;     // input time-out and longest stall of one output character
  uint16_t inactivitySeconds = 180;  // what open sets timeoutSeconds to
  LineSettings active;               // the active settings
  LineSettings stream;               // the remote streams' settings
};

// What the console works on. Nothing here is owned by the console.
struct ConsoleDevices {
  platform::Clock* clock = nullptr;
  // The local screen and keyboard (with stdio as the line: standard output,
  // no keyboard).
  platform::LocalTerminal* local = nullptr;
  // Opens the caller's line for a port, or gives nullptr when it cannot be
  // opened. The line lives as long as the console.
  std::function<platform::Line*(uint16_t port)> openLine;
  // openLine gives a line translated for a UTF-8 caller (utf8LineOpener),
  // which sends the door's Unicode runs as UTF-8; to any other line they
  // leave in code page 437.
  bool utf8 = false;
  // Why openLine gave nullptr: one note for standard error (the line, where
  // its name came from, the host's reason); may be empty.
  std::function<std::string()> lineFailure;
};

// An opener of the caller's line that gives the line of open wrapped for a
// caller on a UTF-8 terminal (platform/utf8line.h): the door's code page 437
// leaves as UTF-8 and typed UTF-8 arrives as code page 437. The wrapped line
// lives as long as the opener.
// When inner is given, it receives the line of open, below the translation.
std::function<platform::Line*(uint16_t port)> utf8LineOpener(
    std::function<platform::Line*(uint16_t port)> open, platform::Line** inner = nullptr);

// The rule character for the ANSI setting: the code page 437 single
// horizontal line (0xC4) with ANSI, "_" without.
char ruleCharFor(bool ansi);

// A text key: 32 to 126, or a letter or sign of code page 437 (128 to 254).
bool isTextKey(uint8_t key);

// The console of one run: default settings, status word 0, local, no line
// and no devices until attach. It is the run's screen from attach until it
// is destroyed.
class Console : public ScreenSink {
 public:
  explicit Console(RunContext& run) : run_(run) {}
  ~Console() override;
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  // Makes the console work on devices, makes it the run's screen (reports
  // reach the caller too) with CR LF line ends, and sets the report colour.
  void attach(const ConsoleDevices& devices);

  // Makes this console's colourCode the colour of the run's file-error
  // report (common/report.h) until the console is destroyed.
  void colourReports();

  // The console settings of the door's start-up: the host's devices for the
  // line that settings name (the local keyboard in raw mode: Ctrl-Break and
  // Ctrl-Z are keys), translated to UTF-8 with callerUtf8, the inactivity
  // time-out, and ruleChar from ansiEnabled.
  void applySettings(const DoorSettings& settings, bool localSearch);
  // The same on devices instead of the host's.
  void applySettings(const DoorSettings& settings, ConsoleDevices devices);

  // The clock of the devices attached: every wait and pause of the call is
  // timed on it.
  platform::Clock& clock() { return *devices_.clock; }

  // Opens the console for the run on port. With localSearch no line is
  // opened and the console stays local. Without carrier this is the local
  // user check (3 seconds for a key, else exit code 193; then DTR is
  // lowered). A line that cannot be opened writes the two error lines, then
  // the devices' lineFailure note on standard error, and ends with exit
  // code 6. Sets localOnly when the console stays local.
  void open(uint16_t port, bool localSearch);

  // One write statement: text sent in one piece, returning when it has left.
  // The Unicode runs of text (platform/charconv.h) leave as their UTF-8 to a
  // UTF-8 caller, in code page 437 to any other.
  void write(std::string_view text) override;
  // text and CR LF as one write statement.
  void writeLine(std::string_view text = {});

  // A line read: the caller's line with echo and Backspace editing, without
  // its CR; text keys beyond maxLength are read and dropped, other keys are
  // ignored.
  std::string readLine(size_t maxLength);

  // One key. Time-out: " Time Out! " and exit code 193. Pending
  // kMessageTooBig or kMessageTooManyLines (common/msgfile.h): the notice,
  // a 3-second pause, and the key is returned. Any other status:
  // "Critical error: " with the code and exit code 1.
  char getKey();

  // After getKey gave SO, the start of a Unicode run (a letter that code
  // page 437 lacks, typed by a UTF-8 caller: platform/utf8line.h), the rest
  // of it read with getKey: the whole run, SO to SI, one character of door
  // text; empty when it breaks off or is no one character that may be
  // typed (platform::isTypedText).
  std::string readRun();

  // A key for which wanted is true, as getKey gives it; the other keys are
  // read and passed over without starting the time-out again, so that a
  // caller who sends nothing but keys the dialogue ignores (NULs, a flood of
  // noise) times out as one who sends nothing.
  char getKeyWhere(const std::function<bool(char)>& wanted);

  // A single-key prompt: waits with getKey for one of accepted (upper-case
  // letters and signs; "\r" is ENTER) and returns it upper-cased (a to z only);
  // every other key is ignored and does not restart the time-out.
  char promptKey(std::string_view accepted);

  // A number of at most 3 characters read as a line; an empty answer gives
  // defaultValue, an answer that is no number is read again.
  int16_t readNumber(int16_t defaultValue);

  // Writes question in white (the answer is echoed in cyan) and reads a number
  // with readNumber(defaultValue) until it lies from low to high.
  int16_t askNumber(std::string_view question, int16_t defaultValue, int16_t low, int16_t high);

  // The ANSI colour sequence for a PC colour pair (foreground 0 to 15, +128
  // blinking; background 0 to 7); empty without ansiEnabled.
  std::string colourCode(uint8_t foreground, uint8_t background) const;
  // A bar: text padded with blanks to kBarWidth in inverse (0 on 7), then the
  // colour after on black and a carriage return, so that what follows is
  // written over the bar.
  std::string bar(std::string_view text, uint8_t after = 3) const;
  // Clears the caller's screen (24 empty lines without ANSI).
  void clearScreen();
  // Moves the caller's cursor to column, row (from 1).
  void moveCursor(int column, int row);
  // Waits ms milliseconds.
  void delayMs(uint32_t ms);

  // The run-time's stop for a failure that no dialogue handles: a console
  // operation that failed, or a file operation whose outcome the door does
  // not check (a found list that cannot be read, a failed erase). The console
  // becomes local, "Runtime error " and the code go to the local screen, and
  // the program ends with the code as exit code.
  [[noreturn]] void runtimeError(int16_t status);
  // The same for a file call that failed: its DOS code.
  [[noreturn]] void runtimeError(platform::FileResult failure) { runtimeError(statusOf(failure)); }

  // A file transfer: runs transfer on the caller's line as it is, below the
  // UTF-8 translation, so that it carries bytes unchanged. What the caller's
  // side sends after it (the tail of its protocol) is then dropped, with the
  // keys not yet read, until the line has been quiet for a second (at most
  // ten seconds), so that none of it answers the next prompt. false, and
  // transfer does not run, when the console is local: there is no line.
  bool runTransfer(const std::function<void(platform::Line& line)>& transfer);

  // The closing screen: cleared, the thank-you line and a second's pause
  // unless noThanks, then the console is handed back.
  void endSession(bool noThanks);

  // The ScreenSink's clear: clearScreen.
  void clear() override { clearScreen(); }

  // The status word: keeps code for the next getKey unless a code is held
  // already (0 changes nothing).
  void handOn(int16_t code) {
    if (status_ == 0) status_ = code;
  }
  void handOn(platform::FileResult result) { handOn(statusOf(result)); }
  // The status word of a file call's outcome: its DOS code (every DOS and
  // message file code fits the word).
  static int16_t statusOf(platform::FileResult result) { return int16_t(result.code()); }
  // The code held for the next getKey, 0 when none.
  int16_t status() const { return status_; }

  bool ansiEnabled = false;  // colour and cursor sequences are sent
  char ruleChar = '_';       // repeated to draw separator lines
  bool localOnly = false;    // no serial line: everything goes to the local screen
  ConsoleState state;

 private:
  // Everything below works on the devices and the line of this console.
  uint64_t timeoutMs() const { return uint64_t(state.timeoutSeconds) * 1000; }
  bool& carrierAtOpenFor(uint16_t port);
  bool carrierAtOpen();
  void showLocal(std::string_view text);
  void waitLine(bool output, uint64_t ms, bool withKeys);
  int16_t sendRemote(std::string_view text);
  int16_t drainRemote();
  void restoreLocalConsole() { state.localConsole = true; }
  bool localKeyWaiting();
  bool readLocalKey(uint8_t& c);
  uint8_t waitLocalKey(int16_t& status);
  enum class Input { kLineByte, kLocalKey, kNothing };
  Input awaitInput(uint64_t start, uint64_t waitMs, bool keysCount, uint8_t& c, int16_t& status);
  uint8_t readRemote(int16_t& status, uint64_t start);
  int16_t readRemotePiece(std::string& piece);
  std::string readRemoteLine(size_t maxLength);
  std::string readLocalLine(size_t maxLength);
  ConsoleDevices hostDevices(const std::string& configuredLineName, bool localSearch);
  int16_t openRemote(uint16_t port);
  char readWantedChar(const std::function<bool(char)>* wanted);
  char keyOutcome(char c);

  // The host's line, opened once for the console, and why it would not open;
  // declared before devices_, whose openers may wrap it, so it outlives them.
  std::unique_ptr<platform::Line> hostLine_;
  uint16_t hostPort_ = 0;
  int hostOpenError_ = 0;
  ConsoleDevices devices_;
  platform::Line* line_ = nullptr;
  platform::Line* rawLine_ = nullptr;  // line_ below a UTF-8 translation
  int16_t status_ = 0;
  RunContext& run_;            // the run whose screen and report it serves
  bool screen_ = false;        // the console is the run's screen
  bool reportColour_ = false;  // its colourCode colours the file-error report
};

#endif  // QUIL_DOOR_CONSOLE_H_
