// The compiler's side of the area table QUILAREA.DAT (record codec in
// common/areatable.h): the full compile builds it from the area lists of the
// configuration; the full compile and the update read it, and the update
// writes a record back in place.
#ifndef QUIL_COMPILER_AREAS_H_
#define QUIL_COMPILER_AREAS_H_

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/areatable.h"
#include "platform/dosfile.h"

struct CompilerRun;

// The display text of an area: the entry as configured in parentheses, a
// comma, a blank and the area's name, after two blanks for an entry of one
// character and one blank for two, so that the names line up; cut to 60.
std::string alignedDisplayName(std::string_view entryText, std::string_view areaName);

// The *.msg files of one area's folder, in directory order, as the build of
// the area table found them (to find the area's next message file), kept
// for the full compile's scan so that each folder is listed once a run.
// The names are packed, each ended by a NUL: about 10 bytes a message file;
// plain says of each whether the listing found it a plain file.
struct MessageListing {
  std::string names;
  std::vector<bool> plain;
};
// One listing per record of the table, in table order.
using AreaListings = std::vector<MessageListing>;

// Builds QUILAREA.DAT anew from area list 1 and area list 2 (full compile).
// Each word after the key is an entry: cut to 3 characters and converted to
// an area number (low 8 bits), its SYSTEMnn.DAT read, and a record appended
// when the area's folder exists; listings receives the record's listing.
// Entries that are no number or have no definition file are reported on the
// screen and, with logging on, in the log. A folder that exists but cannot
// be listed (no permission, an I/O error) keeps its record, with no mail
// and message 1 as its next file, and is named on the screen and in the
// log with a "!" line ("Can't list : " with the folder and the DOS error);
// the other areas go on. Returns the number of such folders. A table that
// cannot be created or written gets the I/O error report.
size_t buildAreaTable(const CompilerRun& run, AreaListings& listings);

// Names a folder that exists but cannot be listed, on the screen and in a
// "!" log line: "Can't list : " folder ", error " and the DOS error.
void reportUnlistedFolder(const CompilerRun& run, const std::string& folder, platform::FileResult error);

// Whether the status of a message header's read is a file that is there but
// could not be read (a failing disk): its mail would be lost without a word.
// A file gone meanwhile (2, 3), one that is no plain file or may not be read
// (5) and one cut short (100) are passed over as ever.
bool unreadableMessage(platform::FileResult status);

// Names such a file, on the screen and in a "!" log line: "Can't read : "
// the folder, "\", the name, ", error " and the DOS error.
void reportUnreadableMessage(const CompilerRun& run, const std::string& folder, std::string_view name,
                             platform::FileResult status);

// Two files of one message number in a folder: the one indexed (the file
// the door opens for the number, msgfile.h) and one passed over.
struct TwoFiles {
  int32_t number;
  std::string taken;
  std::string other;
};

// Names them on the screen and in a "!" log line: "Msg " n " twice : "
// the one taken " indexed, " the other " not, in " and the folder.
void reportTwoFiles(const CompilerRun& run, const std::string& folder, const TwoFiles& two);

// The file of each message number among the names of a folder, by the rule
// that the door follows where more than one name has the number
// (takenBefore, msgfile.h). The names must outlive it.
class NumberedFiles {
 public:
  // Adds name, of message number (numberedMessageName).
  void add(int32_t number, std::string_view name);
  // The file taken for each number.
  const std::unordered_map<int32_t, std::string_view>& taken() const { return taken_; }
  // Each number of more than one file, in order of numbers: the file taken
  // and each other one.
  std::vector<TwoFiles> twice() const;

 private:
  std::unordered_map<int32_t, std::string_view> taken_;
  std::map<int32_t, std::vector<std::string_view>> others_;  // the files passed over
};

// Opens QUILAREA.DAT (for reading, or for reading and writing) and reads
// every record. A file that cannot be opened or read, or whose size is no
// whole number of records or more than 256 of them (a damaged table), gets
// the I/O error report with its DOS error (100 for the damaged size); for
// writing (an update) a missing one is first named as a board never
// compiled, with the full compile to run.
void readAreaTable(const CompilerRun& run, platform::DosFile& file, bool forWriting,
                   std::vector<AreaTableRecord>& areas);

// Writes record r of the open table in its place; a write error gets the I/O
// error report.
void writeAreaTableRecord(const CompilerRun& run, platform::DosFile& file, size_t r,
                          const AreaTableRecord& area);

// True when a directory search for folder (any attribute, folders included)
// finds an entry.
bool folderExists(platform::DosDisk& disk, std::string_view folder);

#endif  // QUIL_COMPILER_AREAS_H_
