/*
 * Checks that a pending status keeps its first value, 192 over the later 193, until takeStatus
 * returns it and resets it to 0.
 */
#include "common/status.h"

#include <gtest/gtest.h>

namespace {

class StatusTest : public testing::Test {
 protected:
  void SetUp() override { consoleStatus = 0; }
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
