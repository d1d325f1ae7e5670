// A test fixture for the container's files: a run of its own, a scratch
// folder that is also the current folder while the test runs (the fatal
// path writes its error report file there), and the run's screen kept, so
// that a test can match what the program showed.
#ifndef QUIL_TESTS_SUPPORT_CONTAINER_FIXTURE_H_
#define QUIL_TESTS_SUPPORT_CONTAINER_FIXTURE_H_

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/runcontext.h"
#include "platform/clock.h"
#include "support/screencapture.h"
#include "support/tempdir.h"

class ContainerFileTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The host path of name inside the scratch folder.
  std::string pathOf(const std::string& name) const { return *folder_ / name; }

  // What the screen showed since the last call.
  std::string newScreenText();

  RunContext run{platform::hostClock()};
  Container& container = run.container;

 private:
  std::unique_ptr<TempDir> folder_;
  std::unique_ptr<ScreenCapture> screen_;
  size_t screenSeen_ = 0;
  std::string previous_;
};

std::string readFileBytes(const std::string& hostPath);
void writeFileBytes(const std::string& hostPath, const std::string& bytes);

// The screen text of a fatal report, with "\n" line ends; record < 0: none.
std::string fatalReportText(int error, const std::string& reason, const std::string& path, int32_t record);

#endif  // QUIL_TESTS_SUPPORT_CONTAINER_FIXTURE_H_
