// The activity log and the system's two date and time forms.
//
// A log line, at most 80 characters, ended by CR LF:
//
//   Characters  Content
//   1           the log code (a blank when none is given)
//   2           a blank
//   3 to 17     date and time, DD Mon HH:MM:SS (logDateTime)
//   18          a blank
//   19 on       the entry's text, cut so the line keeps 80 characters
//
// The log is opened, appended and closed for every line, so it is complete
// on disk after each entry. A line never holds a control character.
#ifndef QUIL_COMMON_LOG_H_
#define QUIL_COMMON_LOG_H_

#include <string>
#include <string_view>

#include "platform/clock.h"

class Report;

using platform::DateTimeFields;

// The most characters of an entry's text that one log line keeps.
constexpr size_t kLogTextLimit = 62;

// "DD Mon YY HH:MM:SS": day and hour right-aligned with a leading blank, the
// year as its last two digits, minute and second with a leading "0". 4 April
// 1990, 9:05:07 gives " 4 Apr 90  9:05:07". Used for message dates.
std::string messageDateTime(const DateTimeFields& t);

// "DD Mon HH:MM:SS": messageDateTime without the year and the blank after
// it, the day with a leading "0": "04 Apr  9:05:07".
std::string logDateTime(const DateTimeFields& t);

// The log line for code (its first character; a blank when empty), time t
// and text, cut to 80 characters, without its line end. Every control
// character of text becomes a blank, so that one entry is one line.
std::string logLine(std::string_view code, const DateTimeFields& t, std::string_view text);

// Appends the log line for code and text at the present time of the run's
// clock (report.clock()) to the file fileName, creating the file when it does not exist. Never fails: a line
// that cannot be written is lost, and the first such loss of a run is told
// to the sysop (report's notes) with the host path and the reason.
void writeLogLine(Report& report, std::string_view fileName, std::string_view code, std::string_view text);

#endif  // QUIL_COMMON_LOG_H_
