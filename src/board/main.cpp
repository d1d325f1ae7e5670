// quilboard: the stand-in for the board software (board/startup.h).
#include "board/startup.h"
#include "platform/process.h"

int main(int argc, char** argv) { platform::exitProgram(runQuilBoard(argc, argv)); }
