/*
 * Owns a uniquely named host folder in which tests write, read and list files by relative name,
 * until the destructor removes it.
 */
#include "support/tempdir.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

TempDir::TempDir() {
  std::string tmpl = (fs::temp_directory_path() / "quiltest-XXXXXX").string();
  // Aborts because no test could go on without its folder; on success tmpl has been rewritten in
  // place with the real name.
  if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

std::string TempDir::operator/(std::string_view name) const { return path_ + "/" + std::string(name); }

void TempDir::write(std::string_view name, std::string_view bytes) const {
  fs::path p = *this / name;
  // Lets a test write "mail/1.MSG" without calling makeFolder first; folders that already exist
  // are no error.
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
}

std::string TempDir::read(std::string_view name) const {
  std::ifstream in(*this / name, std::ios::binary);
  // A stream that failed to open yields no characters, so a missing file reads as empty.
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool TempDir::exists(std::string_view name) const { return fs::exists(*this / name); }

void TempDir::makeFolder(std::string_view name) const { fs::create_directories(*this / name); }

std::vector<std::string> TempDir::names() const {
  std::vector<std::string> out;
  // Subfolders are listed by name too, but their contents are not.
  for (const auto& entry : fs::directory_iterator(path_)) out.push_back(entry.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}
