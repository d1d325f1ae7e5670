/*
 * Copies an in-memory file system into a sorted map and back, with a trailing "/" telling folders
 * from files.
 */
#include "support/filetree.h"

#include <dirent.h>

#include <vector>

namespace {

void readFolder(platform::MemoryFileSystem& fs, const std::string& folder, FileTree& tree) {
  tree[folder] = "";
  std::vector<platform::FolderEntry> entries;
  fs.list(folder.c_str(), &entries);
  for (const platform::FolderEntry& e : entries) {
    // Following these two entries would make the recursion endless.
    if (e.name == "." || e.name == "..") continue;
    if (e.type == DT_DIR) {
      readFolder(fs, folder + e.name + "/", tree);
    } else if (e.type == DT_REG) {
      tree[folder + e.name] = fs.readFile(folder + e.name);
    }
  }
}

}  // namespace

FileTree readTree(platform::MemoryFileSystem& fs) {
  FileTree tree;
  readFolder(fs, "/", tree);
  return tree;
}

void writeTree(platform::MemoryFileSystem& fs, const FileTree& tree) {
  fs.clear();
  // The map's order puts "/a/" before "/a/b", so a folder is written before what it holds.
  for (const auto& [path, bytes] : tree) {
    if (path == "/") continue;
    if (path.back() == '/') {
      fs.writeFolder(path);
    } else {
      fs.writeFile(path, bytes);
    }
  }
}
