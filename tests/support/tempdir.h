// A temporary host folder for a test, removed with everything in it when the
// object goes away.
#ifndef QUIL_TESTS_SUPPORT_TEMPDIR_H_
#define QUIL_TESTS_SUPPORT_TEMPDIR_H_

#include <string>
#include <string_view>
#include <vector>

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The folder's host path, without a trailing slash.
  const std::string& path() const { return path_; }
  // path() + "/" + name.
  std::string operator/(std::string_view name) const;

  // Writes bytes as the file name (relative, folders on the way are made).
  void write(std::string_view name, std::string_view bytes) const;
  // The content of file name; empty when it cannot be read.
  std::string read(std::string_view name) const;
  bool exists(std::string_view name) const;
  void makeFolder(std::string_view name) const;
  // The names in the folder itself, sorted.
  std::vector<std::string> names() const;

 private:
  std::string path_;
};

#endif  // QUIL_TESTS_SUPPORT_TEMPDIR_H_
