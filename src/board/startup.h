// quilboard, the stand-in for the board software: makes board folders,
// adds users, logs a caller on and posts messages.
//
// The command line is COMMAND DIR and the command's arguments, its options
// read by getopt_long in any place after the command. A mistake names the
// one argument that is wrong and shows that command's usage alone.
#ifndef QUIL_BOARD_STARTUP_H_
#define QUIL_BOARD_STARTUP_H_

// Runs the command of the command line and returns the exit code (board.h):
// kBoardOk after the command, its usage (--help) or the version;
// kBoardUsage, with the complaint and the usage on standard error, after a
// wrong argument; the command's own code otherwise.
int runQuilBoard(int argc, char** argv);

#endif  // QUIL_BOARD_STARTUP_H_
