// The REP packet: the replies that a caller's offline reader wrote to the
// mail of a QWK packet (door/qwkpacket.h), sent back as a ZIP archive
// BBSID.REP that holds BBSID.MSG:
//   block 0        the board's id, blank-filled
//   then messages  as in MESSAGES.DAT, the number field holding the
//                  conference (the area number) of the reply
// Everything in it comes from outside. The archive must be a sound ZIP of
// at most kRepEntryLimit entries, none with a folder in its name, whose
// BBSID.MSG unpacks to at most kRepMessagesLimit bytes; only that entry is
// read, into memory, and nothing is ever unpacked to disk. Each reply is
// checked on its own: it must answer a message (its reference) that exists
// in the area of its conference, an area that the caller's privilege
// reaches, and its text must fit what the door saves whole. A reply that
// fails is refused with one line saying why and the others go on; a packet
// of another board or a damaged one is refused with one line, keeping the
// replies read before the damage.
#ifndef QUIL_DOOR_REPPACKET_H_
#define QUIL_DOOR_REPPACKET_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/areatable.h"
#include "door/callrecords.h"
#include "door/foundlist.h"
#include "platform/dosdisk.h"

// Limits of a reply packet: a hundred replies of a full editor buffer fit
// many times over.
constexpr uint64_t kRepArchiveLimit = uint64_t(4) << 20;   // bytes of BBSID.REP
constexpr uint64_t kRepMessagesLimit = uint64_t(4) << 20;  // bytes of BBSID.MSG unpacked
constexpr int64_t kRepEntryLimit = 64;                     // entries of the archive
// A reply's text blocks: a full editor buffer is 100 lines of 80 characters
// and their line ends, under 64 blocks.
constexpr size_t kRepBlockLimit = 64;
// The lines of a reply: what saving keeps whole (a longer text would give up
// its last lines to the tear and origin lines).
constexpr int16_t kRepLineLimit = 93;

// One reply that passed every check, as the door's saving takes it.
struct RepReply {
  FoundRecord target;  // the message answered, named as the found list names it
  uint16_t conference = 0;
  uint16_t reference = 0;  // the number of the message answered
  // The addressee the packet names when it is not the author of the
  // message answered (compared without case, also with that name cut to a
  // header's 25 characters); empty: the author.
  std::string toName;
  std::string subject;  // the whole subject the packet gives; empty: none given
  EditorBuffer text;    // lines 1 to openLine - 1, each at most 79 characters
  int16_t openLine = 1;
};

// What the board checks a reply packet against.
struct RepBoard {
  std::string bbsId;                    // this board's id (QWK_BBSID), upper case
  uint8_t callerPrivilege = 0;          // the caller's privilege
  std::vector<AreaTableRecord> areas;   // the area table; a conference is an area number
  bool echoHighWater = true;            // ECHO_HIGHWATER: message 1 of an echo area is no message
};

struct RepOutcome {
  std::vector<RepReply> replies;     // in the order of the packet
  std::vector<std::string> refused;  // one line for each reply refused
  std::string packetError;           // the one line why the packet (or its rest) was refused
};

// The archive's expected names: BBSID.REP and, inside it, BBSID.MSG.
std::string repArchiveName(std::string_view bbsId);
std::string repMessagesName(std::string_view bbsId);

// Reads the replies of BBSID.MSG's bytes. The reference of each reply is
// looked up in its area's folder on disk (readHeader), whose author decides
// toName.
RepOutcome readRepMessages(platform::DosDisk& disk, std::string_view data, const RepBoard& board);

// Opens the archive at the host path hostPath (never through a symbolic
// link; a plain file of at most kRepArchiveLimit bytes), takes BBSID.MSG
// out of it into memory and reads it with readRepMessages.
RepOutcome readRepArchive(platform::DosDisk& disk, const std::string& hostPath, const RepBoard& board);

#endif  // QUIL_DOOR_REPPACKET_H_
