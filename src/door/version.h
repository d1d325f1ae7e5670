// The door's name and version, as its screens, log lines, tear line and mail
// packets show it. A header of its own, below everything of the door.
#ifndef QUIL_DOOR_VERSION_H_
#define QUIL_DOOR_VERSION_H_

#include <string_view>

constexpr std::string_view kBanner = "QuilMail v3.15";

#endif  // QUIL_DOOR_VERSION_H_
