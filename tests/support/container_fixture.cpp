#include "support/container_fixture.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "common/container.h"
#include "common/screen.h"
#include "platform/process.h"

namespace {

class StderrScreen : public ScreenSink {
 public:
  void write(std::string_view text) override {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
  }
  void clear() override {}
};
StderrScreen stderrScreen;

// A fatal stop in the test process itself (not in a death test's child)
// would end the test program with the door's exit code 0, which looks like
// success: it ends it with 86 instead.
pid_t testProcess = 0;
void stopOnlyInDeathTests(int exitCode) {
  if (::getpid() == testProcess) {
    std::fprintf(stderr, "fatal stop outside a death test\n");
    std::_Exit(86);
  }
  platform::exitProgram(exitCode);
}

}  // namespace

void ContainerFileTest::SetUp() {
  folder_ = std::make_unique<TempDir>();
  previous_ = std::filesystem::current_path().string();
  std::filesystem::current_path(folder_->path());
  setScreen(&stderrScreen);
  testProcess = ::getpid();
  setFatalStop(stopOnlyInDeathTests);
  startContainer();
}

void ContainerFileTest::TearDown() {
  setScreen(nullptr);
  std::filesystem::current_path(previous_);
  folder_.reset();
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
    if (record >= 0) text += "  Record: " + std::to_string(record);
    text += "\n";
  }
  return text;
}
