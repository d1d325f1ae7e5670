/*
 * Holds the call's global state at its starting values and picks the separator character for ANSI
 * or plain text.
 */
#include "door/call.h"

bool editorMode = false;
CallerRecord callerRecord;
std::string callerName;
bool ansiEnabled = false;
char ruleChar = '_';
bool localOnly = false;
bool lockedOut = false;
bool scanBroadcast = false;
bool mailFound = false;
uint8_t nodeNumber = 0;
bool callerAtConsole = false;

char ruleCharFor(bool ansi) { return ansi ? char(0xC4) : '_'; }
