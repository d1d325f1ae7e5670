// QuilMail, the mail door.
#include "door/startup.h"

int main(int argc, char** argv) { runDoor(argc, argv); }
