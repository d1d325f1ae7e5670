// QuilMail, the mail door.
#include "door/startup.h"
#include "platform/process.h"

int main(int argc, char** argv) {
  platform::exitProgram(platform::runToEnd([&]() -> int { runDoor(argc, argv); }));
}
