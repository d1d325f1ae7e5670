/*
 * Turns the text file that describes a call into a checked DropFile, or ends the run with a
 * message on the screen. readDropFile loads the start of the file into a buffer, parseDropFile
 * picks fields out by line position, and the first fault found goes to dropFileError, which does
 * not return. A caller therefore only gets a record whose needed lines all parsed. Numbers are
 * capped while parsing, so an oversized one cannot wrap when it is narrowed to its field.
 */
#include "door/dropfile.h"

#include <cstdlib>
#include <vector>

#include "common/lastcaller.h"
#include "common/number.h"
#include "common/report.h"
#include "common/screen.h"
#include "platform/dosfile.h"
#include "platform/line.h"
#include "platform/process.h"

namespace {

constexpr size_t kLinesRead = 11;
// A drop file is a few hundred bytes; what lies beyond this is never read.
constexpr size_t kReadLimit = 16 * 1024;

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Decimal digits with blanks around them; values above cap become cap.
bool parseCapped(std::string_view text, long cap, long& value) {
  std::optional<uint64_t> number = cappedDecimal(trimmed(text), uint64_t(cap));
  if (!number) return false;
  value = long(*number);
  return true;
}

std::string notANumber(size_t line) { return "line " + std::to_string(line) + " is not a number"; }

[[noreturn]] void dropFileError(const std::string& path, const std::string& what) {
  screenClear();
  screenLine("Drop file error in : " + path + ", " + what);
  platform::endRun(kBadDropFileExit);
}

// Reads the fields of DropFile from text, the drop file's content. Returns
// an empty string, or what is wrong with it ("line 8 is not a number").
std::string parseDropFile(std::string_view text, DropFile& drop) {
  std::vector<std::string_view> lines;
  while (lines.size() < kLinesRead && !text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    // A last line without a line feed still counts, and npos then empties text, which ends the
    // loop.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
  if (lines.size() < kLinesRead) {
    return std::to_string(lines.size()) + " lines, " + std::to_string(kLinesRead) + " needed";
  }
  long value;
  if (!parseCapped(lines[0], 9, value)) return notANumber(1);
  if (value > 2) return "line 1 is no comm type (0 local, 1 serial, 2 telnet)";
  drop.commType = CommType(value);
  // The cap itself is refused, so 5000000000, which becomes 1073741824, is an error and not a
  // wrong handle.
  if (!parseCapped(lines[1], 1L << 30, value) || value == 1L << 30) return notANumber(2);
  drop.handle = int(value);
  std::string_view name = trimmed(lines[5]);
  if (name.empty()) return "line 6 holds no name";
  // The copy is needed because lines only points into the caller's buffer; a longer name is cut
  // without an error.
  drop.name = std::string(name.substr(0, kMaxLastCallerName));
  // Here the cap is a valid value: 300 gives 255, where a plain cast would give 44.
  if (!parseCapped(lines[7], 255, value)) return notANumber(8);
  drop.privilege = uint8_t(value);
  if (!parseCapped(lines[9], 9, value)) return notANumber(10);
  drop.ansi = value >= 1;
  if (!parseNodeNumber(lines[10], drop.node)) return "line 11 is no node number (1 to 255)";
  return {};
}

}  // namespace

bool parseNodeNumber(std::string_view text, uint8_t& node) {
  long value;
  // The cap lies one above the largest node, so 300 becomes 256 and fails instead of passing as
  // 255. On failure node keeps its old value.
  if (!parseCapped(text, kMaxNodeNumber + 1, value) || value < 1 || value > kMaxNodeNumber) return false;
  node = uint8_t(value);
  return true;
}

std::string effectiveDropFileName(const std::string& configured) {
  const char* env = std::getenv("QUILMAIL_DROPFILE");
  // A variable that is set but empty counts as unset.
  return env != nullptr && *env != '\0' ? std::string(env) : configured;
}

DropFile readDropFile(const std::string& path) {
  platform::DosFile file;
  std::string text(kReadLimit, '\0');
  size_t got = 0;
  int code = file.open(path, platform::DosFile::Access::kRead);
  if (code == 0) code = file.read(text.data(), text.size(), &got);
  file.close();
  reportFileError(code, path);
  // Drops the unused zero bytes, which would otherwise be parsed as text.
  text.resize(got);

  DropFile drop;
  std::string wrong = parseDropFile(text, drop);
  if (!wrong.empty()) dropFileError(path, wrong);
  // The environment's QUILMAIL_LINE, when set, is the line instead.
  const bool lineGiven = !platform::effectiveLineName("").empty();
  // The handle matters only for a remote call without a line named elsewhere, so a local call may
  // carry any number there.
  if (drop.commType != CommType::kLocal && !lineGiven && !platform::isOpenDescriptor(drop.handle)) {
    dropFileError(path, "handle " + std::to_string(drop.handle) + " of line 2 is not open");
  }
  return drop;
}
