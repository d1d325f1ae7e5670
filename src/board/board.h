// quilboard: the stand-in for the board software.
//
// A board folder holds what the board keeps and the door and the compiler
// read: the configuration file of both programs, the area definition files
// SYSTEMnn.DAT, the user-name index USER.IDX, the last-caller record and
// the message folders. The folder stands for drive C: the configuration
// names it with DRIVE_C and gives every path as a DOS path on C:.
//
//   quil.cfg                configuration (DRIVE_C = the folder)
//   opus/                   C:\OPUS: SYSTEMnn.DAT, USER.IDX, LASTUSER.BBS, the log
//   quilmail/               C:\QUILMAIL: the mail index and the door's work files
//   mail/<area>/            C:\MAIL\<AREA>: n.msg, one file per message
//   mail/<area>.jhr ...     C:\MAIL\<AREA> as a JAM base (quilboard area --jam)
//
// Each operation writes its files whole (to a temporary name, then renamed)
// and reports failures on standard error; the result is the exit code.
#ifndef QUIL_BOARD_BOARD_H_
#define QUIL_BOARD_BOARD_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "board/logon.h"
#include "common/areafile.h"
#include "common/runcontext.h"

// Exit codes of quilboard.
enum : int {
  kBoardOk = 0,
  kBoardFailed = 1,  // a file of the board could not be read or written
  kBoardUsage = 2,   // bad arguments
};

constexpr std::string_view kBoardConfigName = "quil.cfg";

// Makes a board in dir (created when missing; an existing board there is
// not overwritten): configuration, area files, USER.IDX with the SysOp, the
// message folders and the SysOp's screens QUIL_YES and QUIL_NO, each as GBS
// (with ANSI colour) and BBS, in the door's own words. With demo also users,
// a logged-on caller, readable messages (a quoted reply and a message to the
// broadcast name among them) and the demo's own screens.
int initBoard(RunContext& run, const std::string& dir, bool demo);

// Turns a name or subject given on the command line from UTF-8 into code
// page 437, as the board's files hold it; false (reported with what, such as
// "the --subject TEXT") when it holds a character that code page lacks.
bool toCodePage437(std::string& text, std::string_view what);

// Adds name's key to USER.IDX unless it is there already.
int addUser(RunContext& run, const std::string& dir, std::string_view name);

// Reads a password from standard input (a terminal shows no echo; a pipe
// gives one line), adds name to USER.IDX and stores the password's salted
// hash for name in DIR/quilboard.pwd (see board/passwords.h), replacing
// the one name had.
int setUserPassword(RunContext& run, const std::string& dir, std::string_view name);

// Writes the last-caller record for name (and adds name to USER.IDX).
int logOn(RunContext& run, const std::string& dir, std::string_view name, uint8_t privilege, bool ansi);

struct PostOptions {
  uint8_t area = 0;
  std::string from;
  std::string to;
  std::string subject;
  std::string textFile;  // host path of the text; empty: no text
  bool isPrivate = false;
  bool received = false;
  bool local = false;  // written on this board: a tosser exports it
};

// Writes the next message file of the area, dated now; in an area whose
// folder names a JAM base (PATH.JHR exists), the next message of the base.
int postMessage(RunContext& run, const std::string& dir, const PostOptions& options);

struct ServeOptions {
  std::string name;  // every caller's name; empty: each caller types one at logon
  uint8_t privilege = 80;
  bool ansi = true;
  std::string address = "127.0.0.1";  // numeric; off loopback only when users have passwords
  uint16_t port = 2323;
  bool once = false;
  std::string doorProgram;                             // empty: the quilmail beside quilboard
  unsigned nodes = 1;                                  // callers at once, 1 to 255
  int32_t logonTimeoutSeconds = kLogonTimeoutSeconds;  // the time a caller has for the logon
};

// Plays the board's part at logon: takes calls on address:port (0: a free
// port) for up to nodes callers at once. A board where no user has a
// password takes calls on a loopback address only (another address is
// refused with kBoardUsage) and says so at the start. Each call logs on in
// a process of its own: the caller is options.name or the name the caller
// types at logon (a caller name, three tries; UTF-8 from a client of
// CALLER_CHARSET UTF8), and gives the password of a user who has one (three
// tries), all within logonTimeoutSeconds. Only then does the call take the
// lowest free node number N (a busy line when there is none): the board
// writes the last-caller record (for options.name, as a single-line board
// does) and DIR/node<N>/DOOR32.SYS and runs the door program in the board
// folder on the connection with QUILMAIL_DROPFILE naming that file; the
// node is free again as soon as the door ends. Logons are bounded per
// address and in all, an address's password checks wait longer after each
// wrong one, and at most two checks run at once (the figures in
// board.cpp). With once it ends after the first call with the door's (or
// the failed logon's) exit code. The times of the turns and of the waits
// after wrong passwords are read from run's clock.
int serveCalls(RunContext& run, const std::string& dir, const ServeOptions& options);

// Writes the area definition file SYSTEMnn.DAT of area number: in DIR/opus
// when DIR is a board made by init, else in the folder DIR itself (the
// PATH_TO_SYSTEMDAT folder of another board). In a board made by init it
// also makes the area's message folder when it is missing and adds the
// number to SYSTEMDATNRSDEC_1 unless an area list holds it as the compile
// reads the lists (common/arealist.h), saying so; otherwise it says that
// both are the sysop's to do. With jam the area's
// folder names a JAM base (the base's name without extension): in a board
// made by init an empty base is made there unless one exists (the folder it
// lies in made when missing).
int writeArea(RunContext& run, const std::string& dir, uint8_t number, const AreaRecord& area, bool jam);

#endif  // QUIL_BOARD_BOARD_H_
