// The caller's found mail as an offline-mail packet: the messages of the
// found list QUILFND.DAT packed into a QwkPacket (door/qwkpacket.h), and
// the marks that follow a packet that arrived whole.
//
// A message goes into the packet when it reads whole, as the reader shows
// it (too big, too many lines or unreadable: left out, as the reader shows
// it without text and does not mark it). Its conference is the area number
// of the found record's area name, its number the number of its file. It is
// personal, and marked received once the packet has arrived, unless it is
// mail to the broadcast name, which the reader never marks either.
//
// The run of the offline mode (quilmail CONFIG Q) after a search that found
// mail: the packet BBSID.QWK is built in a work folder QUILWORK of the
// node's folder and sent by ZMODEM at once; only a transfer that ended whole
// marks its mail received. Then the caller is asked whether a reply packet
// follows; BBSID.REP (any case) is received into a fresh work folder, read
// with its checks (door/reppacket.h), and every reply that passed is saved
// as a reply typed in the door is (door/saving.h). Each packet gets one log
// line:
//   Q  <caller> got BBSID.QWK: N messages
//   Q  <caller> did not get BBSID.QWK: cut | refused | timed out
//   Q  <caller> got no packet: error N | no caller's line
//   P  <caller> sent BBSID.REP: S saved, R refused
//   P  <caller> sent a bad BBSID.REP: S saved, R refused
//   P  <caller> sent no reply packet: cut | refused | timed out | no BBSID.REP
//      | error N
#ifndef QUIL_DOOR_OFFLINEMAIL_H_
#define QUIL_DOOR_OFFLINEMAIL_H_

#include <string>
#include <vector>

#include "common/areatable.h"
#include "door/foundlist.h"
#include "door/qwkpacket.h"
#include "door/settings.h"
#include "platform/clock.h"

struct DoorCall;

struct FoundPacket {
  std::vector<std::string> toMark;  // the paths of the personal messages packed, in packet order
  size_t leftOut = 0;               // found messages that did not read whole
};

// Packs the messages of the found list list (its file read from the start,
// as the search left it open) into packet; a record whose path lies in
// none of the list's area folders is left out, as the reader shows it as
// gone. Fails with the DOS error of the found list (a list cut inside a
// record ends where its last whole record does). The messages are read on
// disk.
platform::FileResult packFoundMail(platform::DosDisk& disk, const DoorSettings& settings, FoundList& list,
                                   QwkPacket& packet, FoundPacket& found);

// Marks every message of paths received, each under its file's lock as the
// reader marks one. Fails with the first error met (the others are still
// marked).
platform::FileResult markPacketReceived(platform::DosDisk& disk, const std::vector<std::string>& paths,
                                        platform::Clock& clock);

// Reads the area table at path (whole records; a cut last one is left
// out) into areas. Fails with the DOS error.
platform::FileResult readAreaTable(platform::DosDisk& disk, const std::string& path,
                                   std::vector<AreaTableRecord>& areas);

// The offline mail of the call after its search found mail, up to the
// closing screen. On a local console (no line) the caller is told that
// nothing can be sent, and nothing is.
void runOfflineMail(DoorCall& call);

#endif  // QUIL_DOOR_OFFLINEMAIL_H_
