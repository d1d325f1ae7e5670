/*
 * Makes a uniquely named host folder, resolves names against it for whole-file reads and writes,
 * and removes it on destruction.
 */
#include "support/scratch_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

ScratchFolder::ScratchFolder() {
  std::string pattern = (fs::temp_directory_path() / "quiltest-XXXXXX").string();
  // mkdtemp replaces the X's inside pattern itself, so pattern holds the real folder name
  // afterwards.
  char* made = ::mkdtemp(pattern.data());
  EXPECT_NE(made, nullptr);
  path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
  std::error_code ec;
  // The error_code overload reports a failed removal without throwing, which matters in a
  // destructor.
  fs::remove_all(path_, ec);
}

std::string ScratchFolder::file(std::string_view name) const { return path_ + "/" + std::string(name); }

void ScratchFolder::write(std::string_view name, std::string_view bytes) const {
  std::ofstream out(file(name), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
  // A fatal assertion returns from the function, so it can only stand in one that returns void.
  ASSERT_TRUE(out.good()) << file(name);
}

void ScratchFolder::makeFolder(std::string_view name) const { fs::create_directories(file(name)); }

bool ScratchFolder::exists(std::string_view name) const { return fs::exists(file(name)); }

std::string ScratchFolder::read(std::string_view name) const {
  std::ifstream in(file(name), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> ScratchFolder::names() const {
  std::vector<std::string> out;
  for (const auto& entry : fs::directory_iterator(path_)) out.push_back(entry.path().filename().string());
  // Directory iteration has no fixed order; sorting lets tests compare the list directly.
  std::sort(out.begin(), out.end());
  return out;
}
