#include "door/dropfile.h"

#include <cstdlib>
#include <vector>

#include "common/lastcaller.h"
#include "common/number.h"
#include "common/runcontext.h"
#include "common/words.h"
#include "platform/ascii.h"
#include "platform/dosfile.h"
#include "platform/line.h"
#include "platform/process.h"

namespace {

constexpr size_t kDoor32Lines = 11;
// Being the larger of the two counts, it also bounds how many lines parseDropFile splits off for
// either kind.
constexpr size_t kDoorSysLines = 20;  // the last one read: the graphics mode
// A drop file is a few hundred bytes; what lies beyond this is never read.
constexpr size_t kReadLimit = 16 * 1024;

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Decimal digits with blanks around them; values above cap become cap.
bool parseCapped(std::string_view text, long cap, long& value) {
  // On failure value stays as it was, so callers read it only after true. With cap 255 the text "
  // 300 " gives 255.
  std::optional<uint64_t> number = cappedDecimal(trimmed(text), uint64_t(cap));
  if (!number) return false;
  value = long(*number);
  return true;
}

std::string notANumber(size_t line) { return "line " + std::to_string(line) + " is not a number"; }

[[noreturn]] void dropFileError(RunContext& run, const std::string& path, const std::string& what) {
  run.screen.clear();
  run.screen.line("Drop file error in : " + path + ", " + what);
  platform::endRun(kBadDropFileExit);
}

// The first count lines of text, without their line ends; fewer when the
// text ends before.
std::vector<std::string_view> firstLines(std::string_view text, size_t count) {
  // The views point into text and copy nothing, so the text must outlive them. Blank lines keep
  // their place, but a line end that closes the text starts no further line: "a\n\nb\n" gives
  // three.
  std::vector<std::string_view> lines;
  while (lines.size() < count && !text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    // Without a line end the whole rest goes; npos + 1 would wrap to 0, remove nothing and hand
    // out the same line again.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
  return lines;
}

std::string tooFewLines(size_t got, size_t needed) {
  return std::to_string(got) + " lines, " + std::to_string(needed) + " needed";
}

// Line 1 of DOOR.SYS: "COM", a port number and an optional ":", in any
// case. port receives the number (capped).
bool isComPortLine(std::string_view line, long& port) {
  line = trimmed(line);
  if (line.size() < 4 || upperAscii(line[0]) != 'C' || upperAscii(line[1]) != 'O' || upperAscii(line[2]) != 'M') {
    return false;
  }
  // The size test above leaves at least one character here, which back() needs. "COM1:" comes down
  // to "1", while "COM:" comes down to nothing and is refused.
  line.remove_prefix(3);
  if (line.back() == ':') line.remove_suffix(1);
  return !line.empty() && line.front() != ' ' && parseCapped(line, 255, port);
}

// The caller's name line: not empty, cut to the last-caller record's limit.
bool takeName(std::string_view line, DropFile& drop) {
  std::string_view name = trimmed(line);
  // Blanks go before the cut, so they take no room from the name.
  drop.name = std::string(name.substr(0, kMaxLastCallerName));
  return !name.empty();
}

// Line 2 of DOOR32.SYS: a descriptor, or any negative number for none.
bool parseHandle(std::string_view text, int& handle) {
  text = trimmed(text);
  const bool negative = !text.empty() && text.front() == '-';
  if (negative) text.remove_prefix(1);
  constexpr uint64_t kCap = uint64_t(1) << 30;
  const std::optional<uint64_t> value = cappedDecimal(text, kCap);
  // A positive number at the cap may have been larger and its real value is lost, so it is
  // refused. After a minus sign the size is irrelevant, since the result is -1 either way.
  if (!value || (!negative && *value == kCap)) return false;
  handle = negative ? -1 : int(*value);
  return true;
}

std::string parseDoor32(const std::vector<std::string_view>& lines, DropFile& drop) {
  if (lines.size() < kDoor32Lines) return tooFewLines(lines.size(), kDoor32Lines);
  long value;
  // The cap of 9 lies above the highest comm type, so an oversized 70000 becomes 9 and still fails
  // the next test.
  if (!parseCapped(lines[0], 9, value)) return notANumber(1);
  if (value > 2) return "line 1 is no comm type (0 local, 1 serial, 2 telnet)";
  drop.commType = CommType(value);
  if (!parseHandle(lines[1], drop.handle)) return notANumber(2);
  if (!takeName(lines[5], drop)) return "line 6 holds no name";
  if (!parseCapped(lines[7], 255, value)) return notANumber(8);
  drop.privilege = uint8_t(value);
  if (!parseCapped(lines[9], 9, value)) return notANumber(10);
  drop.ansi = value >= 1;
  if (!parseNodeNumber(lines[10], drop.node)) return "line 11 is no node number (1 to 255)";
  return {};
}

std::string parseDoorSys(const std::vector<std::string_view>& lines, long port, DropFile& drop) {
  if (lines.size() < kDoorSysLines) return tooFewLines(lines.size(), kDoorSysLines);
  drop.commType = port == 0 ? CommType::kLocal : CommType::kSerial;
  drop.handle = -1;
  if (!parseNodeNumber(lines[3], drop.node)) return "line 4 is no node number (1 to 255)";
  if (!takeName(lines[9], drop)) return "line 10 holds no name";
  long value;
  if (!parseCapped(lines[14], 255, value)) return notANumber(15);
  drop.privilege = uint8_t(value);
  const std::string mode = upperCase(trimmed(lines[19]));
  if (mode != "GR" && mode != "NG" && mode != "7E") return "line 20 is no graphics mode (GR, NG or 7E)";
  drop.ansi = mode == "GR";
  return {};
}

}  // namespace

bool parseNodeNumber(std::string_view text, uint8_t& node) {
  long value;
  // The cap is one above the largest node: 300 becomes 256 and is refused, where a cap of 255
  // would turn it into node 255.
  if (!parseCapped(text, kMaxNodeNumber + 1, value) || value < 1 || value > kMaxNodeNumber) return false;
  node = uint8_t(value);
  return true;
}

std::string effectiveDropFileName(const std::string& configured) {
  const char* env = std::getenv("QUILMAIL_DROPFILE");
  return env != nullptr && *env != '\0' ? std::string(env) : configured;
}

std::string parseDropFile(std::string_view text, DropFile& drop) {
  const std::vector<std::string_view> lines = firstLines(text, kDoorSysLines);
  long port;
  // Whatever is no COM line goes to the DOOR32.SYS parser, so an empty text is reported as "0
  // lines, 11 needed".
  if (!lines.empty() && isComPortLine(lines[0], port)) {
    drop.kind = DropFileKind::kDoorSys;
    return parseDoorSys(lines, port, drop);
  }
  drop.kind = DropFileKind::kDoor32;
  return parseDoor32(lines, drop);
}

DropFile readDropFile(RunContext& run, const std::string& path) {
  platform::DosFile file;
  std::string text(kReadLimit, '\0');
  size_t got = 0;
  platform::FileResult code = file.open(run.disk, path, platform::DosFile::Access::kRead);
  if (code.ok()) code = file.read(text.data(), text.size(), &got);
  (void)file.close();  // read only
  // This has to come before the parse, or a failed open would look like a malformed file with too
  // few lines.
  run.report.reportFileError(code.code(), path);
  // The buffer was filled with zero bytes up to the read limit; the cut keeps them out of the last
  // line.
  text.resize(got);

  DropFile drop;
  std::string wrong = parseDropFile(text, drop);
  if (!wrong.empty()) dropFileError(run, path, wrong);
  return drop;
}

std::string dropFileLine(RunContext& run, const DropFile& drop, const std::string& configured) {
  if (drop.kind == DropFileKind::kDoor32 && drop.commType != CommType::kLocal && drop.handle >= 0) {
    if (platform::isOpenDescriptor(drop.handle)) return "fd:" + std::to_string(drop.handle);
    // The empty argument means that a name found here comes from the environment. That name
    // overrides the handle anyway, so the note is left out.
    if (platform::effectiveLineName("").empty()) {
      run.report.noteToSysop(
          "the drop file's handle " + std::to_string(drop.handle) + " (line 2) is not open; the line is " +
          (configured.empty() ? std::string("standard input and output") : "QUILMAIL_LINE " + configured));
    }
  }
  return configured.empty() ? std::string("stdio") : configured;
}
