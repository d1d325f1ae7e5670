// The found-mail reader: after the caller has agreed to read, it lists the
// messages of the found list QUILFND.DAT by area and number, then shows one
// message header at a time with a single-key option bar, from which the
// caller reads the text (marking it received), moves on or back, replies
// through QuilEd, deletes the message file, marks it received, asks for
// help or the credits, or quits.
//
// The reader works only from the found list and the message files; it never
// changes the found list, so a deleted message stays in it and shows as gone.
#ifndef QUIL_DOOR_READER_H_
#define QUIL_DOOR_READER_H_

#include <cstdint>
#include <string_view>

// The whole reader: the list, then the message loop until the caller quits.
// The found list is doorSettings.foundListFile; a list that cannot be opened
// or read, and a failed erase of a message file, end the program with the
// run-time's stop (runtimeError). messageRecord keeps the last message shown.
void readFoundMail();

// A single-key prompt: waits with getKey for one of accepted (upper-case
// letters and signs; "\r" is ENTER) and returns it upper-cased (A to Z
// only); every other key is ignored. pending is a code that an earlier
// operation left for this prompt (a message read's 210, 211 or DOS error, a
// failed header rewrite): it is put into the status word before the first
// key, so getKey shows its notice, or stops the door, whatever ran between.
char promptKey(std::string_view accepted, int16_t pending = 0);

#endif  // QUIL_DOOR_READER_H_
