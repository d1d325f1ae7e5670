// The found-mail reader: after the caller has agreed to read, it lists the
// messages of the found list QUILFND.DAT by area and number, then shows one
// message header at a time with a single-key option bar, from which the
// caller reads the text (marking it received), moves on or back, replies
// through QuilEd, deletes the message file, marks it received, asks for
// help or the credits, or quits. "[" and "]" show the message that the one
// on screen answers and its first reply (the reply-to and next-reply links
// of its header), read from the same folder and never marked, counted or
// deleted; from there the links go on until ENTER, M or Q return.
//
// The reader works only from the found list and the message files; it never
// changes the found list, so a deleted message stays in it and shows as gone.
#ifndef QUIL_DOOR_READER_H_
#define QUIL_DOOR_READER_H_

struct DoorCall;

// The whole reader: the list, then the message loop until the caller quits.
// The found list is the call's foundList as the search left it open (closed
// when the caller quits); a record whose path lies in none of its area
// folders shows as gone. A list that is not open or cannot be read, and a
// failed erase of a message file, end the program with the run-time's stop
// (runtimeError). The call's messageRecord keeps the last
// message shown.
void readFoundMail(DoorCall& call);

#endif  // QUIL_DOOR_READER_H_
