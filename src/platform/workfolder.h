// A folder of the program's own for files that live for one step only (the
// packets of offline mail on their way to and from the caller): made afresh
// in a host folder, open to its owner alone, and removed with what it holds
// when the step is done.
//
// The folder is made by name in its parent and never reached through a
// symbolic link: one in its place is refused, and what it holds is removed
// through the folder's own descriptor. A folder of that name that a killed
// run left is emptied and removed before the new one is made, so a fixed
// name per node serves (the node's lock keeps one door there at a time).
#ifndef QUIL_PLATFORM_WORKFOLDER_H_
#define QUIL_PLATFORM_WORKFOLDER_H_

#include <string>
#include <string_view>
#include <vector>

#include "platform/fileresult.h"

namespace platform {

class WorkFolder {
 public:
  WorkFolder() = default;
  // The folder is removed (remove).
  ~WorkFolder();
  WorkFolder(const WorkFolder&) = delete;
  WorkFolder& operator=(const WorkFolder&) = delete;

  // Makes the empty folder name in the host folder parent, mode 0700.
  // Fails with the DOS error: 5 when a symbolic link or a file has the
  // name, or a folder of it cannot be emptied.
  FileResult make(const std::string& parent, std::string_view name);

  // The folder's host path; empty until made.
  const std::string& path() const { return path_; }

  // The names of the plain files in it (no links, no folders), in name
  // order.
  std::vector<std::string> files() const;

  // Removes what the folder holds and the folder itself; nothing once
  // removed. Fails with the DOS error of what could not be removed.
  FileResult remove();

 private:
  std::string path_;
};

}  // namespace platform

#endif  // QUIL_PLATFORM_WORKFOLDER_H_
