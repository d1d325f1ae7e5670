#include "common/log.h"

#include <cstdio>
#include <string>

#include "common/outputfilter.h"
#include "common/report.h"
#include "platform/dosfile.h"

namespace {

constexpr size_t kLogLineLimit = 80;
constexpr std::string_view kMonths = "JanFebMarAprMayJunJulAugSepOctNovDec";

// n in two characters, right-aligned with a leading pad.
std::string twoDigits(unsigned n, char pad) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%2u", n % 100);
  if (buf[0] == ' ') buf[0] = pad;
  return std::string(buf, 2);
}

}  // namespace

std::string messageDateTime(const DateTimeFields& t) {
  std::string r = twoDigits(t.day, ' ');
  r += ' ';
  unsigned month = (t.month >= 1 && t.month <= 12) ? t.month : 1;
  r += kMonths.substr(3 * (month - 1), 3);
  r += ' ';
  r += twoDigits(t.year >= 1900 ? t.year - 1900 : t.year, ' ');
  r += ' ';
  r += twoDigits(t.hour, ' ');
  r += ':';
  r += twoDigits(t.minute, '0');
  r += ':';
  r += twoDigits(t.second, '0');
  return r;
}

std::string logDateTime(const DateTimeFields& t) {
  std::string r = messageDateTime(t);
  r.erase(7, 3);
  if (r[0] == ' ') r[0] = '0';
  return r;
}

std::string logLine(std::string_view code, const DateTimeFields& t, std::string_view text) {
  std::string line = "  " + logDateTime(t) + " ";
  // A name or subject from outside never breaks the entry into two lines.
  line += blankControls(text);
  if (line.size() > kLogLineLimit) line.resize(kLogLineLimit);
  if (!code.empty()) line[0] = code[0];
  return line;
}

void writeLogLine(Report& report, std::string_view fileName, std::string_view code, std::string_view text) {
  std::string line = logLine(code, report.clock().localTime(), text) + "\r\n";
  platform::DosFile file;
  // One write of the whole line at the end of the file: lines of two nodes
  // never interleave or overwrite each other, and a line that does not fit
  // is cut off again. A line that cannot be written is lost; the sysop
  // hears of it once a run.
  platform::FileResult error = file.openAppendCreating(report.disk(), fileName);
  size_t partLeft = 0;
  if (error.ok()) error = file.appendWhole(line.data(), line.size(), &partLeft);
  (void)file.close();  // appended with one write: nothing waits in a buffer
  if (partLeft > 0) {
    report.noteToSysop("the activity log " + std::string(fileName) + " keeps " + std::to_string(partLeft) +
                       " of " + std::to_string(line.size()) +
                       " bytes of a line it could not take back: " + line.substr(0, line.size() - 2));
  }
  // The run's one note; taken first, as the note may itself log.
  if (error.ok() || !report.firstLogLoss()) return;
  const std::string host = report.disk().hostPathNote(fileName, error.code());
  report.noteToSysop("the activity log " + std::string(fileName) + " cannot be written (" +
                     (host.empty() ? "error " + std::to_string(error.code()) : host) +
                     "); its lines are lost");
}
