/*
 * Sets up the editor's console on fakes and hands out the sent bytes in pieces, each sent() call
 * moving seen_ to their end.
 */
#include "support/editor_rig.h"

#include "door/editor.h"
#include "platform/dosfile.h"

std::string entryPrompt(int n, std::string_view content) {
  std::string number = std::to_string(n);
  if (number.size() < 2) number = " " + number;
  return colours::kYellow + number + colours::kNormal + "> " + std::string(content);
}

EditorRig::EditorRig() {
  console.run.disk.setDriveRoot('C', dir.path());
  call.settings.quoteFile = "C:\\QUILQUOT.CSA";
  call.callerName = "Jan de Vries";
  console.console.ruleChar = ruleCharFor(true);
  console.open();
}

std::string EditorRig::sent() {
  std::string s = console.line.sent.substr(seen_);
  seen_ = console.line.sent.size();
  return s;
}
