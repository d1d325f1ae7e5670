// Whole-file writes on a DosDisk that a power cut, a full disk or a
// termination signal cannot leave half done: the bytes go to a hidden
// temporary file beside the target (".quil-XXXXXX", which no search lists),
// are synced, and the file then takes the target's name in one rename. The
// termination signals wait until such a write is done, so that they leave
// no temporary file behind (SIGKILL can).
#ifndef QUIL_PLATFORM_ATOMICWRITE_H_
#define QUIL_PLATFORM_ATOMICWRITE_H_

#include <cstdint>
#include <string_view>

#include "platform/fileresult.h"

namespace platform {

class DosDisk;

// Writes bytes as the whole content of dosPath, replacing it. When it fails
// no file of that name appears and an existing one keeps its old content.
// With FileReaders::kOwner the file is made readable and writable by its
// owner alone, from its first byte on.
enum class FileReaders : uint8_t { kAll, kOwner };
FileResult replaceFileAtomically(DosDisk& disk, std::string_view dosPath, std::string_view bytes,
                                 FileReaders readers = FileReaders::kAll);

// Renames the existing file fromDosPath to toDosPath in one step, replacing
// a file of that name (in any letter case): a reader sees the old file or
// the new one, never a mix. 2 when fromDosPath is missing.
FileResult moveFileOver(DosDisk& disk, std::string_view fromDosPath, std::string_view toDosPath);

// Writes bytes as a new file dosPath the same way, but puts it in place
// only where no file of that name exists (in any letter case): when one
// does, or another program creates one meanwhile, the result is 80 and the
// existing file is not touched. No file of that name appears on failure.
// The file is synced before it gets its name and the folder after, so a
// file reported written survives a power cut.
FileResult createNewFile(DosDisk& disk, std::string_view dosPath, std::string_view bytes);

}  // namespace platform

#endif  // QUIL_PLATFORM_ATOMICWRITE_H_
