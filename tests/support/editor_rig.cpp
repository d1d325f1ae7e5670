#include "support/editor_rig.h"

#include "door/call.h"
#include "door/editor.h"
#include "door/settings.h"
#include "platform/dosfile.h"

std::string entryPrompt(int n, std::string_view content) {
  std::string number = std::to_string(n);
  if (number.size() < 2) number = " " + number;
  return colours::kYellow + number + colours::kNormal + "> " + std::string(content);
}

EditorRig::EditorRig() {
  platform::setDriveRoot('C', dir.path());
  doorSettings = DoorSettings{};
  doorSettings.quoteFile = "C:\\QUILQUOT.CSA";
  callerName = "Jan de Vries";
  editorMode = false;
  ruleChar = ruleCharFor(true);
  for (std::string& line : editorLines.lines) line.clear();
  console.open();
}

EditorRig::~EditorRig() {
  platform::clearDriveRoots();
  editorMode = false;
}

std::string EditorRig::sent() {
  std::string s = console.line.sent.substr(seen_);
  seen_ = console.line.sent.size();
  return s;
}
