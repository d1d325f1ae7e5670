// quilboard's run function: a mistake on the command line, --help and a
// command's own outcome all come back as the run's exit code, so runs of
// quilboard follow one another in one process.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board/board.h"
#include "board/startup.h"
#include "support/tempdir.h"

namespace {

struct Outcome {
  int code;
  std::string out;
  std::string err;
};

Outcome quilboard(std::vector<std::string> args) {
  args.insert(args.begin(), "quilboard");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const int code = runQuilBoard(int(args.size()), argv.data());
  return {code, testing::internal::GetCapturedStdout(), testing::internal::GetCapturedStderr()};
}

TEST(BoardStartup, EachRunEndsWithItsExitCodeAndTheNextOneGoesOn) {
  TempDir dir;
  const std::string board = dir / "b";
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string firstErrorLine;  // of standard error
  };
  const Case cases[] = {
      {{}, kBoardUsage, "quilboard: no command given"},
      {{"area", board, "256", "--name", "X", "--folder", "C:\\X"},
       kBoardUsage,
       "quilboard area: bad NUMBER 256 (0 to 255)"},
      {{"init", "--help"}, kBoardOk, ""},
      {{"user", board + "/nowhere", "X"},
       kBoardFailed,
       "quilboard: " + board + "/nowhere holds no board (no quil.cfg); make one with quilboard init"},
      {{"init", board}, kBoardOk, ""},
      {{"post", board, "300", "--from", "A", "--to", "B", "--subject", "S"},
       kBoardUsage,
       "quilboard post: bad AREA 300 (0 to 255)"},
  };
  for (const Case& c : cases) {
    const Outcome o = quilboard(c.args);
    const std::string context = c.args.empty() ? "(no arguments)" : c.args[0];
    EXPECT_EQ(o.code, c.code) << context;
    EXPECT_EQ(o.err.substr(0, o.err.find('\n')), c.firstErrorLine) << context;
  }
  EXPECT_TRUE(dir.exists("b/quil.cfg"));  // the init after the mistakes made its board
  EXPECT_EQ(quilboard({"--version"}).out, "quilboard, the board of QuilMail v3.15\n");
}

}  // namespace
