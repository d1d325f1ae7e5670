// Tests of read-only files and folders run as root here, and root writes
// regardless of a file's mode. A test child calls dropFileOverride first, so
// that modes bind it as they bind the board's user.
#ifndef QUIL_TESTS_SUPPORT_FILERIGHTS_H_
#define QUIL_TESTS_SUPPORT_FILERIGHTS_H_

// Drops this process's power to write (and read) files regardless of their
// mode; nothing for a process that does not have it.
void dropFileOverride();

#endif  // QUIL_TESTS_SUPPORT_FILERIGHTS_H_
