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
// run's screen (common/screen.h), so while the door's remote console is
// active the caller sees it too.
#ifndef QUIL_COMMON_REPORT_H_
#define QUIL_COMMON_REPORT_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/screen.h"
#include "platform/clock.h"
#include "platform/dosdisk.h"

enum class ReportWording { kDoor, kCompiler };

// The colour text the door's report writes first: the console's colourCode
// (empty for callers without ANSI).
using ColourCodeFn = std::function<std::string(uint8_t foreground, uint8_t background)>;

// Notes for the sysop: a configuration warning, the host path of a failed
// file, a line that cannot be opened, and every other text the programs
// would write on standard error. They never reach the caller's screen.
// Where notes go now:
//  - kStandardError (the start of every program): standard error.
//  - kHeld: kept in memory, in order, until the route changes (the door
//    from start-up until it knows its line and its log). At most
//    kHeldNoteLimit are kept; the rest are counted and told in one note.
//  - kActivityLog (a door whose standard error is the caller's line): "!"
//    lines of the activity log logFileName, a note longer than one log line
//    continued on further "!" lines, split at blanks. Without a log (an
//    empty logFileName) notes are dropped. A note raised while a note is
//    being written to the log (the log cannot be opened) is dropped too.
enum class NoteRoute { kStandardError, kHeld, kActivityLog };

constexpr size_t kHeldNoteLimit = 1000;

// The report of one run: its wording and colour, written on the run's
// screen, and the route of its notes for the sysop. The host paths of its
// notes and the activity log it writes them to are those of disk.
class Report {
 public:
  Report(Screen& screen, platform::Clock& clock, platform::DosDisk& disk)
      : screen_(screen), clock_(clock), disk_(disk) {}
  ~Report();
  Report(const Report&) = delete;
  Report& operator=(const Report&) = delete;

  // Chooses the wording (the door's until then); the compiler sets its own
  // once at start-up.
  void setWording(ReportWording wording) { wording_ = wording; }

  // The program's name in the notes it writes on standard error: "quilmail"
  // with the door's wording, "quilcomp" with the compiler's.
  std::string_view programName() const;

  // The colour of the door's report, set by the door at start-up. Until it
  // is set, and in the compiler, no colour is written.
  void setColour(ColourCodeFn colourCode) { colour_ = std::move(colourCode); }

  // The report text for code and path (the path cut to 72 characters), line
  // ends (the screen's) included; empty for code 0. Codes without a text of
  // their own end the first line right after " Error -=> ", code 4 names no
  // path.
  std::string fileErrorReport(int code, std::string_view path) const;

  // Does nothing for code 0. Otherwise writes fileErrorReport to the screen,
  // the noteHostPath for the sysop, and ends the program with code as exit
  // code (through platform::endRun).
  void reportFileError(int code, std::string_view path);

  // Tells the sysop which host file a failure with code on path was about
  // and why the host refused it (DosDisk::hostPathNote), as a sysopNote:
  // "quilmail: C:\OPUS\LASTUSER.BBS is /bbs/opus/LASTUSER.BBS: No such file
  // or directory". Nothing for a path on a drive without its DRIVE_x key.
  void noteHostPath(std::string_view path, int code);

  // Writes text (the note as it reads on standard error, without its line
  // end; the door's begin with "quilmail: ") where notes go now.
  void sysopNote(std::string_view text);

  // sysopNote of text with the program's name in front: "quilmail: " text.
  void noteToSysop(std::string_view text);

  // Sends the notes from now on by route; notes held so far go there first.
  // The disk's notes (DosDisk::setNoteWriter) come here from now on.
  void routeSysopNotes(NoteRoute route, std::string_view logFileName = {});

  // The notes are held (routeSysopNotes with kHeld, no other route since).
  bool sysopNotesHeld() const { return route_ == NoteRoute::kHeld; }

  // The run's clock, whose time the log lines of the notes carry.
  platform::Clock& clock() { return clock_; }

  // True the first time only: the activity log tells one lost line a run.
  bool firstLogLoss() { return !std::exchange(logLossTold_, true); }

  // The disk whose files the report names.
  platform::DosDisk& disk() const { return disk_; }

 private:
  void writeNoteToLog(std::string_view text);

  Screen& screen_;
  platform::Clock& clock_;
  platform::DosDisk& disk_;
  ReportWording wording_ = ReportWording::kDoor;
  ColourCodeFn colour_;
  NoteRoute route_ = NoteRoute::kStandardError;
  bool routed_ = false;  // the platform layer's notes come here
  std::string logFileName_;
  std::vector<std::string> held_;
  size_t heldBeyondLimit_ = 0;
  bool writingToLog_ = false;
  bool logLossTold_ = false;
};

#endif  // QUIL_COMMON_REPORT_H_
