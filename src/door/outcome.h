// The search outcome: what the door tells the caller after the mail search.
// With mail, the board's mail-found screen and the question whether to read
// it, then the reader on yes; without, the board's no-mail screen and an
// ENTER prompt. Either way one log line, then the closing screen.
//
// The screens are the SysOp's text files QUIL_YES.* and QUIL_NO.* in the
// PATH_TO_QUILMAIL folder: GBS for callers with ANSI, BBS otherwise, each
// line (at most 255 characters) sent unchanged, so a GBS file may hold ANSI
// art. A missing file is named to the caller and replaced by a built-in
// text; a read error inside an existing one ends the program with the
// run-time's stop (runtimeError).
#ifndef QUIL_DOOR_OUTCOME_H_
#define QUIL_DOOR_OUTCOME_H_

struct DoorCall;

// Mail-found screen, read question (ENTER or Y reads, N does not), the log
// line "+" or "-", the reader on yes, and the closing screen.
void offerMail(DoorCall& call);

// No-mail screen, the log line "N", the ENTER prompt (Q too), and the
// closing screen.
void reportNoMail(DoorCall& call);

#endif  // QUIL_DOOR_OUTCOME_H_
