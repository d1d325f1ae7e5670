// The configuration file's line syntax, shared by both programs.
//
// Each program describes its keys as a table of ConfigKey rows and hands it
// to readConfigFile; adding a key is adding a row. The syntax:
//  - Lines end at CR, CR LF or LF; a Ctrl-Z ends the file. A line longer
//    than 255 characters is cut at 255 and the rest of it is skipped.
//  - A line of 4 characters or fewer (blanks counted) is skipped.
//  - The key is the line's first word, upper-cased and cut to 20 characters,
//    compared with the table's names exactly; a line whose key is not in the
//    table is ignored (so any other text works as a comment).
//  - The value is the second word alone (kOneWord), everything from the
//    second word on (kRestOfLine), or the whole line from its first word on,
//    key included (kWholeLine). When no word follows the value it runs to
//    the end of the line, trailing blanks included; a line that holds only
//    the key gives an empty value. The host keys of this system take the
//    second word without trailing blanks and tabs (kHostWord).
//  - The value is upper-cased when the row says so, then cut to the row's
//    limit, stored in the row's field and handed to its effect.
//  - A key that occurs more than once takes the value of its last line.
// The host keys DRIVE_A to DRIVE_Z are read in both programs before the
// table: one word, as written (trailing blanks dropped), each naming the
// host folder for the root of that drive (platform::setDriveRoot), taken as
// kHostWord.
#ifndef QUIL_COMMON_CONFIGFILE_H_
#define QUIL_COMMON_CONFIGFILE_H_

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

enum class ConfigValue { kOneWord, kRestOfLine, kWholeLine, kHostWord };
enum class ConfigCase { kAsWritten, kUpper };

struct ConfigKey {
  std::string_view name;  // upper case, at most 20 characters
  ConfigValue value;
  ConfigCase letterCase;
  size_t limit;  // the value is cut to this many characters
  // Where the cut value is stored; nullptr when only the effect uses it.
  std::string* field;
  // Runs after the value is stored, with the cut value; may be nullptr.
  void (*effect)(const std::string& value) = nullptr;
};

// The longest line the reader keeps.
constexpr size_t kConfigLineLimit = 255;

// The key of a line: its first word, upper-cased, cut to 20 characters.
std::string configLineKey(std::string_view line);

// The value of a line taken the given way (before case and cut).
std::string configLineValue(std::string_view line, ConfigValue how);

// Applies one line (already cut to 255 characters) to the table: skips short
// lines, sets a drive root for DRIVE_x, or stores the value of the matching
// row. Returns whether a key was matched.
bool applyConfigLine(std::string_view line, std::span<const ConfigKey> keys);

// Reads the whole file at dosPath once and applies every line to keys, then
// closes it. A file that cannot be opened is reported by reportFileError
// (common/report.h) with its code and the path, which ends the program; any
// other read error ends it the same way with the DOS error number.
void readConfigFile(std::string_view dosPath, std::span<const ConfigKey> keys);

#endif  // QUIL_COMMON_CONFIGFILE_H_
