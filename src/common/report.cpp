#include "common/report.h"

#include <cstdio>
#include <utility>

#include "common/screen.h"
#include "platform/dosfile.h"
#include "platform/process.h"

namespace {

ReportWording wording = ReportWording::kDoor;
ColourCodeFn colour;

constexpr size_t kPathLimit = 72;

struct ErrorText {
  int code;
  const char* text;
};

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

void setReportWording(ReportWording w) { wording = w; }
std::string_view programName() { return wording == ReportWording::kDoor ? "quilmail" : "quilcomp"; }
void setReportColour(ColourCodeFn fn) { colour = std::move(fn); }

std::string fileErrorReport(int code, std::string_view path) {
  if (code == 0) return {};
  const bool door = wording == ReportWording::kDoor;
  const std::string_view banner = door ? "QuilMail v3.15" : "QuilComp v3.15 ";
  const std::string_view end = screenLineEnd();
  std::string r;
  if (door) {
    r += end;
    r += end;
    if (colour != nullptr) r += colour(7, 0);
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

void reportFileError(int code, std::string_view path) {
  if (code == 0) return;
  screenWrite(fileErrorReport(code, path));
  noteHostPath(path, code);
  platform::endRun(code);
}

void noteToSysop(std::string_view text) {
  std::fprintf(stderr, "%s: %.*s\n", std::string(programName()).c_str(), int(text.size()), text.data());
}

void noteHostPath(std::string_view path, int code) {
  const std::string note = platform::hostPathNote(path, code);
  if (note.empty()) return;
  // A host path names itself; a DOS path is followed by the host's.
  const bool host = note.compare(0, path.size(), path) == 0;
  noteToSysop(host ? note : std::string(path) + " is " + note);
}
