// The configuration file's line syntax, shared by both programs.
//
// Each program describes its keys as a table of ConfigKey rows and hands it
// to readConfigFile; adding a key is adding a row. The syntax:
//  - Lines end at CR, CR LF or LF; a Ctrl-Z ends the file. A line longer
//    than 255 characters is cut at 255 and the rest of it is skipped, unless
//    its key takes a path (a row limit of kConfigPathLimit, or DRIVE_x).
//  - A line of 4 characters or fewer (blanks counted) is skipped.
//  - Words are read with a tab counting as a blank, and blanks and tabs at
//    the end of the line count for nothing, so a tab may separate a key from
//    its value and a blank after the last word changes nothing.
//  - The key is the line's first word, upper-cased and cut to 20 characters,
//    compared with the table's names exactly; a line whose key is not in the
//    table is ignored (so any other text works as a comment).
//  - The value is the second word alone (kOneWord), the whole line from its
//    first word on, key included (kWholeLine), both with blanks between the
//    words and no trailing blanks, or everything from the second word to the
//    end of the line as written, inner and trailing blanks and tabs included
//    (kRestOfLine). A line that holds only the key gives an empty value.
//  - The value is upper-cased when the row says so, then cut to the row's
//    limit, stored in the row's field and handed to its effect.
//  - A key that occurs more than once takes the value of its last line.
// The host keys DRIVE_A to DRIVE_Z are read in both programs before the
// table: one word, as written (trailing blanks dropped), each naming the
// host folder for the root of that drive (DosDisk::setDriveRoot), taken as
// kOneWord.
#ifndef QUIL_COMMON_CONFIGFILE_H_
#define QUIL_COMMON_CONFIGFILE_H_

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dosdisk.h"

struct RunContext;

enum class ConfigValue { kOneWord, kRestOfLine, kWholeLine };
enum class ConfigCase { kAsWritten, kUpper };

struct ConfigKey {
  std::string_view name;  // upper case, at most 20 characters
  ConfigValue value;
  ConfigCase letterCase;
  size_t limit;  // the value is cut to this many characters
  // Where the cut value is stored; nullptr when only the effect uses it.
  std::string* field;
  // Runs after the value is stored, with the cut value; may be nullptr.
  std::function<void(const std::string& value)> effect = nullptr;
};

// The longest line the reader keeps.
constexpr size_t kConfigLineLimit = 255;

// The longest path a key of a path takes: what the host takes (PATH_MAX).
// A line of such a key (or of DRIVE_x) is kept up to that length beyond its
// key; every other line is cut at kConfigLineLimit as ever.
constexpr size_t kConfigPathLimit = 4096;

// Exit code of a configuration that holds no known key or lacks a key the
// run needs (requireConfigKeys).
constexpr int kExitConfigIncomplete = 110;

// The key of a line: its first word, upper-cased, cut to 20 characters.
std::string configLineKey(std::string_view line);

// The value of a line taken the given way (before case and cut).
std::string configLineValue(std::string_view line, ConfigValue how);

// Applies one line (already cut to 255 characters) to the table: skips short
// lines, sets a drive root of disk for DRIVE_x, or stores the value of the matching
// row. Returns whether a key was matched.
bool applyConfigLine(platform::DosDisk& disk, std::string_view line, std::span<const ConfigKey> keys);

// What a line read with keys does that its writer cannot have meant, in the
// sysop's words, or empty: a first word that is no key of either program
// but is written like one ("DELETE_MESAGES is no key; did you mean
// DELETE_MESSAGES?"), or a value that row, the row of keys that took the
// line (nullptr: none), cannot take, with what stored, the value it kept,
// counts as ("DELETE_MESSAGES Y is neither YES nor NO; NO is taken"). The
// line's outcome is the same with or without the warning.
std::string configLineWarning(std::string_view line, const ConfigKey* row, std::string_view stored);

// Reads the whole file at dosPath once and applies every line to keys, then
// closes it. Returns the keys of the lines that were applied (DRIVE_x
// included), in file order; lineNumbers, when not nullptr, receives the
// number (from 1) of each of those lines, in the same order. Each line's configLineWarning goes to standard
// error as "quilmail: quil.cfg, line 7: " and the warning (programName of
// common/report.h). A file that cannot be opened is reported by
// reportFileError (common/report.h) with its code and the path, which ends
// the program; any other read error ends it the same way with the DOS error
// number.
std::vector<std::string> readConfigFile(RunContext& run, std::string_view dosPath,
                                        std::span<const ConfigKey> keys,
                                        std::vector<size_t>* lineNumbers = nullptr);

// Stops the program before it touches any file when the configuration at
// path held no known key (keysRead empty: "Configuration Error in : " path
// ", no known key; is it the configuration file?") or lacks one of needed
// ("Configuration Error in : " path ", missing " and the missing keys,
// separated by ", "): one screen line, exit code kExitConfigIncomplete.
void requireConfigKeys(RunContext& run, std::string_view path, const std::vector<std::string>& keysRead,
                       std::span<const std::string_view> needed);

#endif  // QUIL_COMMON_CONFIGFILE_H_
