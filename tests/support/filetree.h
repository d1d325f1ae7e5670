// A whole file system in memory as one value, for tests that compare what a
// run left with what another left, and put a saved state back.
#ifndef QUIL_TESTS_SUPPORT_FILETREE_H_
#define QUIL_TESTS_SUPPORT_FILETREE_H_

#include <map>
#include <string>

#include "platform/memoryfilesystem.h"

// Every folder (its path ending in "/", bytes empty) and every plain file
// with its bytes, by absolute path.
using FileTree = std::map<std::string, std::string>;

FileTree readTree(platform::MemoryFileSystem& fs);

// Empties fs and writes tree into it, every file and name as on the disk.
void writeTree(platform::MemoryFileSystem& fs, const FileTree& tree);

#endif  // QUIL_TESTS_SUPPORT_FILETREE_H_
