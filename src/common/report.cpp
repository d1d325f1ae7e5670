/*
 * Reports a failed file operation on the screen, notes its host path for the sysop and ends the
 * run; reportFileError does these in that order, so both texts are out before the end. Notes pass
 * through sysopNote, which picks standard error, memory or the activity log by route_.
 * routeSysopNotes leads the disk's notes into the same path and replays what was held.
 */
#include "common/report.h"

#include <cstdio>
#include <utility>
#include <vector>

#include "common/log.h"
#include "platform/dosfile.h"
#include "platform/process.h"

namespace {

constexpr size_t kPathLimit = 72;

struct ErrorText {
  int code;
  const char* text;
};

// A text ending in " : " gets the path right behind it; the one for code 4 has no such ending, so
// fileErrorReport leaves the path out there.
constexpr ErrorText kErrorTexts[] = {
    {2, "File Not Found : "},
    {3, "Path Not Found : "},
    {4, "To Many Open Files"},
    {5, "File Access Denied : "},
    {15, "Invalid Drive Number : "},
    {30, "Disk Read Error : "},  // a read that the disk failed (100: a file cut short)
    {100, "Disk Read Error : "},
    {101, "Disk Write Error : "},
    {102, "File Not Assigned : "},
    {103, "File Not Open : "},
    {104, "File Not Open For Input : "},
    {105, "File Not Open For Output : "},
    {106, "Invalid Numeric Format : "},
};

const char* errorText(int code) {
  for (const ErrorText& e : kErrorTexts) {
    if (e.code == code) return e.text;
  }
  return nullptr;
}

}  // namespace

Report::~Report() {
  // The writer set on disk_ captures this and would dangle if the disk outlived the report.
  // routed_ keeps a report that set no writer from clearing another's.
  if (routed_) disk_.setNoteWriter(nullptr);
}

std::string_view Report::programName() const {
  return wording_ == ReportWording::kDoor ? "quilmail" : "quilcomp";
}

std::string Report::fileErrorReport(int code, std::string_view path) const {
  if (code == 0) return {};
  const bool door = wording_ == ReportWording::kDoor;
  const std::string_view banner = door ? "QuilMail v3.15" : "QuilComp v3.15 ";
  const std::string_view end = screen_.lineEnd();
  std::string r;
  if (door) {
    r += end;
    r += end;
    if (colour_ != nullptr) r += colour_(7, 0);
  }
  r += banner;
  r += " Error -=> ";
  if (const char* text = errorText(code)) {
    r += text;
    if (code != 4) r += path.substr(0, kPathLimit);
    r += end;
  }
  r += end;
  r += banner;
  r += " Halt, errorlevel : ";
  r += std::to_string(code);
  r += end;
  r += end;
  return r;
}

void Report::reportFileError(int code, std::string_view path) {
  if (code == 0) return;
  screen_.write(fileErrorReport(code, path));
  noteHostPath(path, code);
  platform::endRun(code);
}

void Report::noteToSysop(std::string_view text) {
  sysopNote(std::string(programName()) + ": " + std::string(text));
}

void Report::noteHostPath(std::string_view path, int code) {
  const std::string note = disk_.hostPathNote(path, code);
  if (note.empty()) return;
  // A host path names itself; a DOS path is followed by the host's.
  const bool host = note.compare(0, path.size(), path) == 0;
  noteToSysop((host ? "" : std::string(path) + " is ") + note);
}

// The note as "!" lines of the log: pieces of at most kLogTextLimit
// characters, cut at the last blank that fits, each piece after the first
// indented by two blanks.
void Report::writeNoteToLog(std::string_view text) {
  // writeLogLine gets this report and can raise a note that comes back here; the flag ends that
  // recursion.
  if (logFileName_.empty() || writingToLog_) return;
  writingToLog_ = true;
  constexpr std::string_view kIndent = "  ";
  std::string_view indent;
  while (!text.empty()) {
    const size_t room = kLogTextLimit - indent.size();
    size_t cut = text.size();
    if (cut > room) {
      // A blank at index room itself counts, as the piece before it is then exactly full: with
      // room 5, "abcde fgh" gives "abcde". With no blank in reach the word is cut at room; a blank
      // at index 0 is refused because the piece would be empty.
      cut = text.rfind(' ', room);
      if (cut == std::string_view::npos || cut == 0) cut = room;
    }
    writeLogLine(*this, logFileName_, "!", std::string(indent) + std::string(text.substr(0, cut)));
    text.remove_prefix(cut);
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    indent = kIndent;
  }
  writingToLog_ = false;
}

void Report::sysopNote(std::string_view text) {
  switch (route_) {
    case NoteRoute::kStandardError:
      std::fprintf(stderr, "%.*s\n", int(text.size()), text.data());
      std::fflush(stderr);
      return;
    case NoteRoute::kHeld:
      if (held_.size() < kHeldNoteLimit) {
        held_.emplace_back(text);
      } else {
        ++heldBeyondLimit_;
      }
      return;
    case NoteRoute::kActivityLog:
      writeNoteToLog(text);
      return;
  }
}

void Report::routeSysopNotes(NoteRoute route, std::string_view logFileName) {
  disk_.setNoteWriter([this](std::string_view text) { sysopNote(text); });
  routed_ = true;
  route_ = route;
  logFileName_ = route == NoteRoute::kActivityLog ? std::string(logFileName) : std::string();
  if (route == NoteRoute::kHeld) return;
  // route_ is already the new route, so sysopNote delivers these notes instead of holding them
  // again.
  std::vector<std::string> held = std::move(held_);
  const size_t beyond = heldBeyondLimit_;
  held_.clear();
  heldBeyondLimit_ = 0;
  for (const std::string& note : held) sysopNote(note);
  // After 1003 notes raised while held, the first 1000 are replayed and this one tells of 3 more.
  if (beyond != 0) noteToSysop(std::to_string(beyond) + " more notes left out");
}
