// Each run of the compiler keeps what it read in its own CompilerRun: two
// runs in one process hold two boards' settings and users side by side.
#include "compiler/compilerrun.h"

#include <gtest/gtest.h>

#include <string>

#include "board/board.h"
#include "common/namekey.h"
#include "common/report.h"
#include "compiler/indexlock.h"
#include "compiler/startup.h"
#include "platform/clock.h"
#include "platform/dosfile.h"
#include "platform/filelock.h"
#include "platform/filesystem.h"
#include "support/fake_console.h"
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

// The run's clock times its wait for the index lock: on a fake clock a
// compile that meets the lock held elsewhere gives up after its whole wait
// at once, with the lock's report and exit code 33, and makes no index.
TEST_F(CompilerRunTest, ACompileWaitsForTheIndexLockOnItsRunsClock) {
  TempDir dir;
  RunContext board{platform::hostClock()};
  ASSERT_EQ(initBoard(board, dir.path(), false), kBoardOk);
  platform::FileLock elsewhere;  // a door searching, or another compile
  ASSERT_TRUE(elsewhere
                  .acquire(board.disk, dir / "quilmail/QUILMAIL.LCK", platform::FileLock::Mode::kShared,
                           platform::FileLock::Missing::kCreate, 0, board.clock)
                  .ok());
  FakeClock clock;
  ScreenCapture screen;
  RunHost host;
  host.clock = &clock;
  host.screen = &screen;
  std::string config = dir / "quil.cfg";
  char program[] = "quilcomp", mode[] = "C";
  char* argv[] = {program, config.data(), mode, nullptr};
  testing::internal::CaptureStderr();
  const int code = runQuilComp(3, argv, host);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(code, platform::kLockViolation);
  EXPECT_GE(clock.now, kIndexLockWaitMs);
  board.report.setWording(ReportWording::kCompiler);
  EXPECT_NE(screen.text().find(board.report.fileErrorReport(platform::kLockViolation,
                                                            "C:\\QUILMAIL\\QUILMAIL.LCK")),
            std::string::npos)
      << screen.text();
  EXPECT_FALSE(dir.exists("quilmail/QUILMAIL.DAT"));
  EXPECT_FALSE(dir.exists("quilmail/QUILAREA.DAT"));
}

}  // namespace
