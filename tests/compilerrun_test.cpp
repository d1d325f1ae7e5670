// Each run of the compiler keeps what it read in its own CompilerRun: two
// runs in one process hold two boards' settings and users side by side.
#include "compiler/compilerrun.h"

#include <gtest/gtest.h>

#include <string>

#include "board/board.h"
#include "common/namekey.h"
#include "platform/clock.h"
#include "platform/dosfile.h"
#include "platform/filesystem.h"
#include "support/screencapture.h"
#include "support/tempdir.h"

namespace {

class CompilerRunTest : public testing::Test {
 protected:
  // Reads the configuration and the users of the board in dir into run.
  static void readBoard(CompilerRun& run, const TempDir& dir) {
    run.settings.configPath = dir / "quil.cfg";
    readCompilerConfig(run.run, run.settings);
    loadUserKeys(run.run, run.settings, run.userKeys);
  }
};

TEST_F(CompilerRunTest, TwoRunsInOneProcessHoldTheirOwnBoardsSettingsAndUsers) {
  TempDir first, second;
  RunContext board{platform::hostClock()};
  ASSERT_EQ(initBoard(board, first.path(), false), kBoardOk);
  ASSERT_EQ(addUser(board, first.path(), "John Smith"), kBoardOk);
  ASSERT_EQ(initBoard(board, second.path(), false), kBoardOk);
  ASSERT_EQ(addUser(board, second.path(), "Jane Doe"), kBoardOk);
  second.write("quil.cfg", second.read("quil.cfg") + "BROADCASTNAME All of the second board\r\n");

  RunContext context{platform::hostClock()};

  ScreenCapture screen(context.screen);
  CompilerRun one(context), two(context);
  readBoard(one, first);
  readBoard(two, second);
  EXPECT_TRUE(one.userKeys.contains(nameKey("John Smith")));
  EXPECT_FALSE(one.userKeys.contains(nameKey("Jane Doe")));
  EXPECT_TRUE(two.userKeys.contains(nameKey("Jane Doe")));
  EXPECT_FALSE(two.userKeys.contains(nameKey("John Smith")));
  EXPECT_EQ(one.userKeys.count(), 2u);  // the SysOp and John Smith
  EXPECT_EQ(two.settings.broadcastName, "ALL OF THE SECOND BOARD");
  EXPECT_NE(one.settings.broadcastName, two.settings.broadcastName);
  EXPECT_EQ(one.settings.configPath, first / "quil.cfg");
}

}  // namespace
