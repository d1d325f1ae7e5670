// A fresh host folder for one test, removed with everything in it when the
// test ends, with helpers to write and read whole files in it.
#ifndef QUIL_TESTS_SUPPORT_SCRATCH_FOLDER_H_
#define QUIL_TESTS_SUPPORT_SCRATCH_FOLDER_H_

#include <string>
#include <string_view>
#include <vector>

class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  // The folder's host path, without a trailing slash.
  const std::string& path() const { return path_; }
  // path() + "/" + name.
  std::string file(std::string_view name) const;

  void write(std::string_view name, std::string_view bytes) const;
  void makeFolder(std::string_view name) const;
  bool exists(std::string_view name) const;
  // The whole file; empty when it is missing.
  std::string read(std::string_view name) const;
  // The names in the folder, sorted.
  std::vector<std::string> names() const;

 private:
  std::string path_;
};

#endif  // QUIL_TESTS_SUPPORT_SCRATCH_FOLDER_H_
