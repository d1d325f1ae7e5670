// QuilMail, the mail door.
#include "door/startup.h"
#include "platform/process.h"

int main(int argc, char** argv) {
  platform::handleTerminationSignals(1);
  platform::exitProgram(runDoor(argc, argv));
}
