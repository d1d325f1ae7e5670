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
#ifndef QUIL_DOOR_OFFLINEMAIL_H_
#define QUIL_DOOR_OFFLINEMAIL_H_

#include <string>
#include <vector>

#include "door/qwkpacket.h"
#include "door/settings.h"
#include "platform/clock.h"

struct FoundPacket {
  std::vector<std::string> toMark;  // the paths of the personal messages packed, in packet order
  size_t leftOut = 0;               // found messages that did not read whole
};

// Packs the messages of the found list settings.foundListFile into packet.
// Returns 0 or the DOS error of the found list (a list cut inside a record
// ends where its last whole record does).
[[nodiscard]] int packFoundMail(const DoorSettings& settings, QwkPacket& packet, FoundPacket& found);

// Marks every message of paths received, each under its file's lock as the
// reader marks one. Returns 0 or the first error met (the others are still
// marked).
[[nodiscard]] int markPacketReceived(const std::vector<std::string>& paths, platform::Clock& clock);

#endif  // QUIL_DOOR_OFFLINEMAIL_H_
