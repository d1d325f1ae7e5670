// The door's settings: the values of the configuration file that QuilMail
// reads (readConfig), and the work-file names derived from them. The call
// holds them (door/doorcall.h).
#ifndef QUIL_DOOR_SETTINGS_H_
#define QUIL_DOOR_SETTINGS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "common/configfile.h"
#include "common/runcontext.h"

// How quoting marks the lines of the message answered: " > " (PLAIN) or
// " XY> " with the author's initials (INITIALS).
enum class QuoteStyle : uint8_t { kPlain, kInitials };

struct DoorSettings {
  std::string logFileName;       // LOGFILE, up to kConfigPathLimit, as written
  bool logEnabled = false;       // LOGFILE is not exactly "NONE"
  std::string sysOpName;         // YOUR_NAME, 35, upper
  std::string sysOpAreaText;     // SYSOP_MSG_AREA, 3, as written
  std::string systemName;        // SYSTEMNAME, 72, upper
  std::string broadcastName;     // BROADCASTNAME, 50, upper
  std::string originLine;        // ORIGINLINE, 50, as written
  std::string nodeAddress;       // ZONENETNODENR, 20, upper
  uint16_t comPort = 0;          // COMPORT: 0 = COM1
  std::string comPortText;       // COMPORT, 1, upper: the text comPort is made of
  bool deleteMessages = false;   // DELETE_MESSAGES
  std::string lastUserFileName;  // LASTUSENAME, up to kConfigPathLimit, upper
  std::string opusPath;          // PATH_TO_OPUS, up to kConfigPathLimit, upper
  std::string mailPath;          // PATH_TO_QUILMAIL, up to kConfigPathLimit, upper
  std::string systemDatPath;     // PATH_TO_SYSTEMDAT, up to kConfigPathLimit, upper
  std::string echoTossLogName;   // PATH_NAME_ECHOTOSS, up to kConfigPathLimit, upper
  bool useEchoToss = false;      // USE_ECHOTOSS
  bool echoHighWater = true;     // ECHO_HIGHWATER: message 1 of an echo area is the tosser's mark
  std::string searchingText;     // SEARCHING..., 50, as written
  bool searchingTextSet = false;
  bool askBroadcast = false;     // BROADCAST
  bool checkPrivAlways = false;  // CHECK_PRIV_ALWAYS
  bool lockGroup = false;        // LOCK_GROUP
  uint8_t lockGroupPriv = 0;     // LOCK_GROUP_PRIV: TWIT 16, DISGRACE 48, NORMAL 80, WORTHY 96
  std::string lockGroupText;     // LOCK_GROUP_STR, 79, as written

  // Host keys of this system (one word, as written): which host line
  // COMPORT names, and the inactivity time-out in seconds.
  std::string lineName;              // QUILMAIL_LINE; the environment variable overrides it
  uint16_t inactivitySeconds = 180;  // QUILMAIL_TIMEOUT
  // What goes to the caller: code page 437 (false) or UTF-8 (true).
  bool callerUtf8 = false;  // CALLER_CHARSET CP437 or UTF8; the environment variable overrides it
  // A saved reply carries ^AMSGID and, when the message answered has one,
  // ^AREPLY.
  bool replyKludges = false;  // REPLY_KLUDGES
  // Replies and SysOp messages are stored in code page 437 (false) or in
  // UTF-8 with ^ACHRS: UTF-8 4 (true), so that a UTF-8 caller's letters
  // survive.
  bool replyUtf8 = false;  // REPLY_CHARSET CP437 or UTF8
  std::string dropFileName;   // QUILMAIL_DROPFILE, a host path; the environment overrides it
  std::string nodeText;       // QUILMAIL_NODE; the environment overrides it

  QuoteStyle quoteStyle = QuoteStyle::kPlain;  // QUOTE_STYLE
  // The board's id in its offline-mail packets (BBSID.QWK, BBSID.REP): the
  // letters and digits of QWK_BBSID, else of SYSTEMNAME, upper case, at
  // most 8 (door/qwkpacket.h qwkBbsId).
  std::string qwkBbsId;  // QWK_BBSID

  // Derived from mailPath: the folder, "\" and the file name, never cut.
  std::string mailDataFile;      // \QUILMAIL.DAT
  std::string mailIndexFile;     // \QUILMAIL.IDX
  std::string foundListFile;     // \QUILFND.DAT, or \NODE<N>\QUILFND.DAT (useNodeFiles)
  std::string areaTableFile;     // \QUILAREA.DAT
  std::string quoteFile;         // \QUILQUOT.CSA, or \NODE<N>\QUILQUOT.CSA
  std::string foundScreenBase;   // \QUIL_YES.
  std::string noMailScreenBase;  // \QUIL_NO.
};

// Reads the configuration file at path (which is known to exist) once and
// fills s; DRIVE_x keys set the host drive roots. Returns the keys that the
// file held (readConfigFile). A file that cannot be opened is reported by
// reportFileError and ends the program with its code; a file without any
// known key ends it through requireConfigKeys (exit code 110); a bad COMPORT
// ends it with the comport error and exit code 1.
std::vector<std::string> readConfig(RunContext& run, DoorSettings& s, const std::string& path);

// The door's rows of the configuration (common/configfile.h), which fill s.
std::vector<ConfigKey> doorConfigKeys(DoorSettings& s);

// Sets the file names that derive from s.mailPath (the index files, the
// area table, the found list, the quote file and the screen files' bases).
void deriveMailFiles(DoorSettings& s);

// Moves the found list and the quote file of s into the folder of node (1
// to 255) under PATH_TO_QUILMAIL, making the folder when it is missing
// (others may read it, not write in it); a folder that cannot be made, or a
// symbolic link in its place, ends the program with the file error report.
void useNodeFiles(RunContext& run, DoorSettings& s, uint8_t node);

#endif  // QUIL_DOOR_SETTINGS_H_
