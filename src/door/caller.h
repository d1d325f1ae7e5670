// Who is calling: the door reads the caller from the board's last-caller
// record (common/lastcaller.h) and shows board names in proper case.
#ifndef QUIL_DOOR_CALLER_H_
#define QUIL_DOOR_CALLER_H_

#include <cstddef>
#include <string>
#include <string_view>

// The longest name properCaseName gives.
constexpr size_t kProperNameLimit = 25;

// name cut to 25 characters, in lower case, with its first character and
// the character after its first blank in upper case (a to z only): only the
// first two words are capitalised, so MARY ANN VAN DYKE becomes
// Mary Ann van dyke.
std::string properCaseName(std::string_view name);

// Reads the first record of doorSettings.systemDatPath + "\" +
// doorSettings.lastUserFileName and sets callerRecord (the name key of the
// name as stored, the privilege byte), callerName (properCaseName of the
// name) and ansiEnabled (attribute bit 0x20). A missing file ends the
// program with the file-not-found report and exit code 2, a file shorter
// than one record with the disk-read report and exit code 100.
void identifyCaller();

#endif  // QUIL_DOOR_CALLER_H_
