// quilcomp: builds (mode C) or updates (modes U and O) the mail index.
#include "compiler/startup.h"
#include "platform/process.h"

int main(int argc, char** argv) {
  platform::handleTerminationSignals(1);
  platform::exitProgram(runQuilComp(argc, argv));
}
