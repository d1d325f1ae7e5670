/*
 * Runs the door against files held in memory, so that an input leaves nothing behind for the next
 * one. A DoorRun maps drive C: to a scratch folder, fills in the call's settings and opens the
 * rig. A fuzz target then stores files, types the caller's bytes, runs the code under endsProgram
 * and reads the files back. A broken rule ends in finding, which aborts the process so that
 * libFuzzer reports the input.
 */
#include "harness.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "door/doorcall.h"
#include "door/settings.h"
#include "platform/dosfile.h"
#include "platform/filesystem.h"
#include "platform/memoryfilesystem.h"
#include "platform/process.h"

namespace {

// The scratch folder, in memory.
platform::MemoryFileSystem& memory() {
  // One instance serves the whole process, so two DoorRuns alive together would share their files,
  // and the first to end would empty them for both.
  static platform::MemoryFileSystem fs;
  return fs;
}

constexpr std::string_view kScratch = "/scratch";

std::string scratchPath(std::string_view name) { return std::string(kScratch) + "/" + std::string(name); }

// The folders of a run. The run's end empties the file system again, so
// that a run frees what it allocated and libFuzzer sees no leak to check.
void makeScratch() {
  memory().makeFolder(scratchPath("").c_str(), 0755);
  memory().makeFolder(scratchPath("MAIL").c_str(), 0755);
  memory().makeFolder(scratchPath("QUILMAIL").c_str(), 0755);
}

}  // namespace

DoorRun::DoorRun() {
  rig.run.disk.useFileSystem(memory());
  makeScratch();
  rig.run.disk.setDriveRoot('C', std::string(kScratch));
  call.settings.mailPath = "C:\\QUILMAIL";
  deriveMailFiles(call.settings);
  call.settings.broadcastName = "ALL";
  call.settings.deleteMessages = true;
  call.callerName = "John Smith";
  rig.console.ruleChar = ruleCharFor(true);
  rig.open();
}

DoorRun::~DoorRun() {
  (void)call.foundList.file.close();  // a descriptor of the file system in memory
  rig.run.disk.useFileSystem(platform::hostFileSystem());  // lets the folder it held in memory go
  memory().clear();
}

void DoorRun::write(std::string_view name, std::string_view bytes) const {
  memory().writeFile(scratchPath(name), bytes);
}

std::string DoorRun::read(std::string_view name) const { return memory().readFile(scratchPath(name)); }

// The destructor resets only the rig's own disk, so the other context should be done with its
// files before this run ends.
void DoorRun::shareScratch(RunContext& other) const {
  other.disk.useFileSystem(memory());
  other.disk.setDriveRoot('C', std::string(kScratch));
}

// The list stays open in call.foundList for the reader; the destructor closes it.
void DoorRun::foundList(std::string_view list) {
  write("QUILMAIL/QUILFND.DAT", list);
  if (!call.foundList.file
           .open(rig.run.disk, call.settings.foundListFile, platform::DosFile::Access::kReadOwn)
           .ok())
    std::abort();  // the scratch folder takes any file
  call.foundList.areaFolders = {"C:\\MAIL"};
}

// The body's normal return is marked by -1, so an exit with code -1 would count as no exit.
bool endsProgram(const std::function<void()>& body) {
  return platform::runToEnd([&] {
           body();
           return -1;
         }) != -1;
}

void DoorRun::callerTypes(std::string_view bytes) {
  rig.line.type(bytes);
  rig.line.hangUpAt(0);
}

void splitInput(const uint8_t* data, size_t size, std::string_view* first, std::string_view* rest) {
  std::string_view all(reinterpret_cast<const char*>(data), size);
  if (size < 2) {
    *first = {};
    *rest = all;
    return;
  }
  // The length is low byte first and cut to what is there: 05 00 and three more bytes give a first
  // part of three and an empty rest. The size check above keeps size - 2 from wrapping.
  size_t length = std::min(size_t(data[0] | (data[1] << 8)), size - 2);
  *first = all.substr(2, length);
  *rest = all.substr(2 + length);
}

void expectOnlyColoursAndMoves(std::string_view sent) {
  for (size_t at = 0; at < sent.size(); ++at) {
    // Unsigned, so that CP437 bytes from 0x80 up do not compare as below 0x20.
    const uint8_t c = uint8_t(sent[at]);
    if (c == 0x1b) {
      size_t end = at + 1;
      if (end < sent.size() && (sent[end] == '7' || sent[end] == '8')) {
        at = end;
        continue;
      }
      if (end >= sent.size() || sent[end] != '[') finding("an escape sequence other than CSI was sent");
      ++end;
      while (end < sent.size() && ((sent[end] >= '0' && sent[end] <= '9') || sent[end] == ';')) ++end;
      if (end >= sent.size()) finding("an escape sequence was sent unended");
      const char final = sent[end];
      // True without parameters: ESC [ s passes, ESC [ 5 s does not.
      const bool bare = end == at + 2;
      if (std::string_view("ABCDEFGHfdJK@PXLMSTm").find(final) == std::string_view::npos &&
          !(bare && (final == 's' || final == 'u')))
        finding("a CSI sequence other than a colour, a cursor move or an edit was sent");
      // Stops on the final byte; the loop's ++at steps past it.
      at = end;
    } else if (c < 0x20 && std::string_view("\r\n\t\b\a\x01\x02\x03\x04\x06\x10\x11\x12\x13\x14\x15\x16\x17\x19"
                                            "\x1c\x1d\x1e\x1f")
                                   .find(char(c)) == std::string_view::npos) {
      finding("a control character was sent");
    }
  }
}

// Never returns: callers index on after their checks without a return of their own.
void finding(std::string_view what) {
  std::fprintf(stderr, "finding: %.*s\n", int(what.size()), what.data());
  std::abort();
}
