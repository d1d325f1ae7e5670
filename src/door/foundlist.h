// The door's found list: the messages that the mail search found for the
// caller, one FoundRecord each.
#ifndef QUIL_DOOR_FOUNDLIST_H_
#define QUIL_DOOR_FOUNDLIST_H_

#include <string>

// One found message; in editor mode also the message that the editor writes.
struct FoundRecord {
  std::string msgPath;   // folder + "\" + number + ".MSG", at most 72 characters
  std::string areaName;  // the area's display name, at most 60
  std::string echoTag;   // the area's echo tag in an echo area, else empty; at most 32
};

#endif  // QUIL_DOOR_FOUNDLIST_H_
