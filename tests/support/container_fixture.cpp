/*
 * Gives each container test a scratch current folder and a captured screen. SetUp has both in
 * place before it starts the container, and TearDown takes them down in reverse order. The free
 * functions move whole files as raw bytes and build the text that a fatal report should show.
 */
#include "support/container_fixture.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "common/container.h"

void ContainerFileTest::SetUp() {
  folder_ = std::make_unique<TempDir>();
  previous_ = std::filesystem::current_path().string();
  std::filesystem::current_path(folder_->path());
  screen_ = std::make_unique<ScreenCapture>(run.screen);
  screenSeen_ = 0;
  startContainer(container);
}

void ContainerFileTest::TearDown() {
  screen_.reset();
  // Leaves the scratch folder before folder_ goes, so the process is not left in a removed current
  // folder.
  std::filesystem::current_path(previous_);
  folder_.reset();
}

std::string ContainerFileTest::newScreenText() {
  const std::string text = screen_->text().substr(screenSeen_);
  screenSeen_ = screen_->text().size();
  return text;
}

std::string readFileBytes(const std::string& hostPath) {
  std::ifstream in(hostPath, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFileBytes(const std::string& hostPath, const std::string& bytes) {
  std::ofstream out(hostPath, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
}

std::string fatalReportText(int error, const std::string& reason, const std::string& path, int32_t record) {
  std::string text = "Fatal error " + std::to_string(error) + " in the index files: " + reason + "\n";
  if (!path.empty()) {
    text += "File: " + path;
    // A record is shown only along with a path: an empty path drops it, even when it is 0 or more.
    if (record >= 0) text += "  Record: " + std::to_string(record);
    text += "\n";
  }
  return text;
}
