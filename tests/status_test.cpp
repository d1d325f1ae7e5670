#include "common/status.h"

#include <gtest/gtest.h>

#include "platform/dosfile.h"

namespace {

class StatusTest : public testing::Test {
 protected:
  void SetUp() override {
    consoleStatus = 0;
    platform::takeIoResult();
  }
  void TearDown() override { SetUp(); }
};

}  // namespace

TEST_F(StatusTest, FirstFailureStaysUntilTaken) {
  setStatus(192);
  setStatus(193);
  EXPECT_EQ(takeStatus(), 192);
  EXPECT_EQ(consoleStatus, 0);
  EXPECT_EQ(takeStatus(), 0);
}

TEST_F(StatusTest, PendingIoErrorJoinsTheWordOnlyWhenItIsClear) {
  platform::noteIoError(2);
  platform::noteIoError(5);  // the first pending error stays
  noteIoResult();
  EXPECT_EQ(consoleStatus, 2);             // noteIoResult neither returns nor clears the word
  EXPECT_EQ(platform::takeIoResult(), 0);  // but the pending error was asked for

  platform::noteIoError(100);
  EXPECT_EQ(takeIoStatus(), 2);  // the word held a code: the pending 100 is dropped
  EXPECT_EQ(consoleStatus, 0);
  EXPECT_EQ(platform::takeIoResult(), 0);

  platform::noteIoError(103);
  EXPECT_EQ(takeIoStatus(), 103);
  EXPECT_EQ(takeIoStatus(), 0);
}
