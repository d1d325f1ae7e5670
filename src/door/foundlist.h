// The door's found list QUILFND.DAT: the messages that the mail search found
// for the caller, one 167-byte FoundRecord each, in the order found, with no
// header. Every search writes the file anew; the reader walks it.
#ifndef QUIL_DOOR_FOUNDLIST_H_
#define QUIL_DOOR_FOUNDLIST_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/messagebase.h"
#include "platform/dosfile.h"

// One found message; in editor mode also the message that the editor writes.
struct FoundRecord {
  std::string msgPath;   // folder + "\" + number + ".MSG", at most 72 characters
  std::string areaName;  // the area's display name, at most 60
  std::string echoTag;   // the area's echo tag in an echo area, else empty; at most 32
};

// Record layout (strings: one length byte, then the characters; the bytes
// after the last character up to the field's end are written as 0 and never
// read):
//   offset  width  field
//        0     73  msgPath   (length + 72)
//       73     61  areaName  (length + 60)
//      134     33  echoTag   (length + 32)
constexpr size_t kFoundRecordSize = 167;
constexpr size_t kFoundAreaNameLimit = 60;
constexpr size_t kFoundEchoTagLimit = 32;
static_assert(1 + kFoundPathLimit + 1 + kFoundAreaNameLimit + 1 + kFoundEchoTagLimit == kFoundRecordSize,
              "found record layout");

// The reader counts the found list in 16 bits: the search lists at most
// this many messages, and a list that holds them all says so.
constexpr int32_t kFoundListLimit = 32767;

// Where the reader stands in the found list: message current of total,
// counted from 1.
struct FoundListCursor {
  int16_t total = 0;
  int16_t current = 1;
};

// The found list of this call as the search left it: the file it wrote,
// kept open to the end of the call, so that the reader walks those records
// and no file put in its place meanwhile; and the message folders of the
// areas of QUILAREA.DAT, the only folders whose messages the reader shows.
struct FoundList {
  platform::DosFile file;
  std::vector<std::string> areaFolders;
};

// Whether msgPath names a message as the search names one: a message file
// (an area's message folder, "\", the message number, ".MSG") in one of the
// list's area folders, or a message of a JAM base that is one of them (the
// base, ":", the number). Any other path, whatever put it in the file, is
// not read.
bool inAreaFolder(const FoundList& list, std::string_view msgPath);

// Strings longer than their field are cut when encoded; a damaged length
// byte is cut to its field when decoded.
void encodeFoundRecord(const FoundRecord& record, uint8_t out[kFoundRecordSize]);
void decodeFoundRecord(const uint8_t in[kFoundRecordSize], FoundRecord* record);

// Reads and decodes record number (from 0) of the list's file; the DOS
// error of the seek or the read, else 0.
platform::FileResult readFoundRecord(FoundList& list, uint64_t number, FoundRecord* record);

#endif  // QUIL_DOOR_FOUNDLIST_H_
