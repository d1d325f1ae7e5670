// The folder search of a DosDisk: the files of a folder whose names match a
// DOS pattern, in the order that DOS programs expect of a directory, the
// same on every host.
#ifndef QUIL_PLATFORM_FILESEARCH_H_
#define QUIL_PLATFORM_FILESEARCH_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fileresult.h"

namespace platform {

class DosDisk;

// DOS file attributes for directory search.
enum : uint8_t {
  kAttrReadOnly = 0x01,
  kAttrHidden = 0x02,
  kAttrSystem = 0x04,
  kAttrVolume = 0x08,
  kAttrDirectory = 0x10,
  kAttrArchive = 0x20,
  kAttrAnyFile = 0x3F,
};

struct DirEntry {
  std::string name;    // the host name, as it is on disk
  uint8_t attributes;  // kAttrDirectory for folders, kAttrArchive for files
  // The listing itself says that the name is a plain file (not a link, a
  // FIFO or a device), so that DosFile::openIn need not ask.
  bool plainFile = false;
};

// Directory search: dosPattern is a folder path and a last component that
// may hold the wildcards * and ?, matched without regard to case (DOS 8.3
// rules: "*.msg" matches every name with the extension MSG). Folders are
// listed only when attrMask has kAttrDirectory, names that start with "."
// only when it has kAttrHidden. Entries come in ascending order of name,
// names that are decimal numbers before the extension by their number, so
// that results are the same on every host. Succeeds with at least one
// entry; fails with 18 when the folder holds no match, 3 when the folder is
// missing, or another DOS error. The folder's listing is kept on the disk
// when the disk caches searched folders.
// A caller to whom the order does not matter (the highest number in a
// folder) passes FileOrder::kAny and saves the sort.
enum class FileOrder { kDirectory, kAny };
FileResult findFiles(DosDisk& disk, std::string_view dosPattern, uint8_t attrMask, std::vector<DirEntry>& out,
                     FileOrder order = FileOrder::kDirectory);

}  // namespace platform

#endif  // QUIL_PLATFORM_FILESEARCH_H_
