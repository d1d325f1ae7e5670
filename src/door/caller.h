// Who is calling: the door reads the caller from the board's last-caller
// record (common/lastcaller.h) or a drop file (DOOR32.SYS or DOOR.SYS), and
// shows board names in proper case.
#ifndef QUIL_DOOR_CALLER_H_
#define QUIL_DOOR_CALLER_H_

#include <cstddef>
#include <string>
#include <string_view>

struct DoorCall;

// The longest name properCaseName gives.
constexpr size_t kProperNameLimit = 25;

// name cut to 25 characters, in lower case, with its first character and
// the character after its first blank in upper case (a to z only): only the
// first two words are capitalised, so MARY ANN VAN DYKE becomes
// Mary Ann van dyke.
std::string properCaseName(std::string_view name);

// Reads the first record of the settings' systemDatPath + "\" +
// lastUserFileName and sets the call's callerRecord (the name key of the
// name as stored, the privilege byte), callerName (properCaseName of the
// name) and the console's ansiEnabled (attribute bit 0x20). A missing file ends the
// program with the file-not-found report and exit code 2, a file shorter
// than one record with the disk-read report and exit code 100.
//
// With a drop file in force (QUILMAIL_DROPFILE, door/dropfile.h) the caller
// comes from it instead: name, privilege, ANSI and nodeNumber, and the
// settings' lineName becomes dropFileLine (fd:N for a handle open in the
// door, else QUILMAIL_LINE of the configuration, else stdio; QUILMAIL_LINE
// of the environment still overrides it). A drop file that cannot be used
// ends the program (readDropFile).
void identifyCaller(DoorCall& call);

// With a node number (nodeNumber from the drop file, else QUILMAIL_NODE of
// the environment or the configuration) the found list and the quote file
// become the node's own (useNodeFiles). QUILMAIL_NODE auto (any case) sets
// autoNode instead: holdNodeFiles picks the node. A QUILMAIL_NODE that is
// neither a number 1 to 255 nor auto ends the program with "Node number
// error in : " configPath and exit code 111. Without one nothing changes.
void selectNodeFiles(DoorCall& call, const std::string& configPath);

// Exit code of a door started on a node where another door runs.
constexpr int kNodeBusyExit = 112;

// One node, one caller: takes an exclusive lock of the found list
// (the settings' foundListFile, made empty when missing) and holds it in
// the call's nodeLock until the call ends. While another door holds it, the door ends at once with
// the line "Node N is busy: another QuilMail runs on it (" path ")." (or,
// without a node number, "QuilMail is busy: another QuilMail runs without a
// node number (" path ").") and exit code kNodeBusyExit, having changed
// nothing. A found list that cannot be opened is reported (reportFileError).
//
// With autoNode the call takes the lowest node from 1 to 255 whose found
// list no other door holds: its node files (useNodeFiles), its lock and
// nodeNumber. With every node held the door ends with "QuilMail is busy:
// another QuilMail runs on every node from 1 to 255." and kNodeBusyExit.
void holdNodeFiles(DoorCall& call);

#endif  // QUIL_DOOR_CALLER_H_
