// The file-error report: a failed file operation that a program reports is
// written in one fixed wording and ends the program with the error number as
// exit code (the errorlevel that the board's batch files test).
//
// The door's wording (the default) begins with two empty lines and the
// colour code for light grey on black:
//
//   QuilMail v3.15 Error -=> File Not Found : C:\QUIL\QUIL.CFG
//   <empty line>
//   QuilMail v3.15 Halt, errorlevel : 2
//   <empty line>
//
// The compiler's wording has no empty lines before it, no colour, and the
// banner "QuilComp v3.15 " with its trailing blank. The report goes to the
// program's screen (common/screen.h), so while the door's remote console is
// active the caller sees it too.
#ifndef QUIL_COMMON_REPORT_H_
#define QUIL_COMMON_REPORT_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

enum class ReportWording { kDoor, kCompiler };

// Chooses the wording; the compiler calls it once at start-up.
void setReportWording(ReportWording wording);

// The program's name in the notes it writes on standard error: "quilmail"
// with the door's wording, "quilcomp" with the compiler's.
std::string_view programName();

// The colour text the door's report writes first: the console's colourCode
// (empty for callers without ANSI), set by the door at start-up. Until it is
// set, and in the compiler, no colour is written.
using ColourCodeFn = std::function<std::string(uint8_t foreground, uint8_t background)>;
void setReportColour(ColourCodeFn colourCode);

// The report text for code and path (the path cut to 72 characters), line
// ends included; empty for code 0. Codes without a text of their own end
// the first line right after " Error -=> ", code 4 names no path.
std::string fileErrorReport(int code, std::string_view path);

// Does nothing for code 0. Otherwise writes fileErrorReport to the screen,
// the noteHostPath for the sysop, and ends the program with code as exit
// code (through platform::endRun).
void reportFileError(int code, std::string_view path);

// Writes a note for the sysop on standard error, one line: the program's
// name, ": " and text. Every note of both programs goes through here.
void noteToSysop(std::string_view text);

// Tells the sysop on standard error which host file a failure with code on
// path was about and why the host refused it (platform::hostPathNote):
// "quilmail: C:\OPUS\LASTUSER.BBS is /bbs/opus/LASTUSER.BBS: No such file
// or directory". Nothing for a path on a drive without its DRIVE_x key.
void noteHostPath(std::string_view path, int code);

#endif  // QUIL_COMMON_REPORT_H_
