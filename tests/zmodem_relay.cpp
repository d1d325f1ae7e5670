// The door's ZMODEM relay on a real line, for the end-to-end tests:
//
//   zmodem_relay LINE send FILE [IDLE_SECONDS]
//   zmodem_relay LINE receive FOLDER LIMIT [IDLE_SECONDS]
//
// opens LINE (a QUILMAIL_LINE value: stdio, fd:N, a device) as the door
// does, sends FILE or receives into FOLDER (at most LIMIT bytes a file),
// and writes how the transfer ended ("whole", "cut", "refused", "timed
// out") as one line on standard error. Exit code 0 for whole, 1 otherwise,
// 2 for a wrong call or a line that cannot be opened.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "door/zmodem.h"
#include "platform/clock.h"
#include "platform/line.h"

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  const std::string mode = argv[2];
  int error = 0;
  std::unique_ptr<platform::Line> line = platform::openLine(argv[1], 0, nullptr, &error);
  if (line == nullptr) return 2;
  platform::Clock& clock = platform::hostClock();
  TransferEnd end;
  if (mode == "send") {
    const uint32_t idle = argc > 4 ? uint32_t(std::atoi(argv[4])) * 1000 : 60000;
    end = sendByZmodem(*line, clock, argv[3], idle);
  } else if (mode == "receive" && argc > 4) {
    const uint32_t idle = argc > 5 ? uint32_t(std::atoi(argv[5])) * 1000 : 60000;
    end = receiveByZmodem(*line, clock, argv[3], std::strtoull(argv[4], nullptr, 10), idle);
  } else {
    return 2;
  }
  std::fprintf(stderr, "%s\n", std::string(transferEndName(end)).c_str());
  return end == TransferEnd::kWhole ? 0 : 1;
}
