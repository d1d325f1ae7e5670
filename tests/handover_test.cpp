// The mail index is the only hand-over between the compiler and the door: a
// board made by quilboard is compiled and updated by QuilComp, and the door's
// own readers (its configuration, the mail index, the area table, the
// message headers) must find each caller's mail in what the compiler wrote.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "board/board.h"
#include "common/areatable.h"
#include "common/mailindex.h"
#include "common/msgfile.h"
#include "common/namekey.h"
#include "compiler/startup.h"
#include "door/settings.h"
#include "platform/dosfile.h"
#include "support/screencapture.h"
#include "support/tempdir.h"

namespace {

class HandOverTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(initBoard(run, dir.path(), false), kBoardOk);
    ASSERT_EQ(addUser(run, dir.path(), "John Smith"), kBoardOk);
    ASSERT_EQ(addUser(run, dir.path(), "Jane Doe"), kBoardOk);
  }

  void post(uint8_t area, std::string_view to, bool received = false) {
    PostOptions o;
    o.area = area;
    o.from = "Peter van Dijk";
    o.to = std::string(to);
    o.subject = "Hello";
    o.received = received;
    ASSERT_EQ(postMessage(run, dir.path(), o), kBoardOk);
  }

  // Runs quilcomp in mode in the board folder, as a batch file does.
  int quilcomp(const char* mode) {
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    ScreenCapture screen;
    RunHost host;
    host.screen = &screen;
    char program[] = "quilcomp", config[] = "quil.cfg";
    std::string m = mode;
    char* argv[] = {program, config, m.data(), nullptr};
    const int code = runQuilComp(3, argv, host);
    std::filesystem::current_path(previous);
    return code;
  }

  // The mail the door finds for name: (area display name, message path,
  // to-name in the message file), read the way the door reads it.
  std::vector<std::pair<std::string, std::string>> mailFor(std::string_view name) {
    DoorSettings settings;
    readConfig(run, settings, dir / "quil.cfg");
    std::vector<AreaTableRecord> areas;
    platform::DosFile table;
    EXPECT_EQ(table.open(run.disk, settings.areaTableFile, platform::DosFile::Access::kRead).code(), 0);
    uint8_t bytes[kAreaTableRecordSize];
    size_t got = 0;
    while (table.read(bytes, sizeof bytes, &got).ok() && got == sizeof bytes) {
      decodeAreaTableRecord(bytes, &areas.emplace_back());
    }
    (void)table.close();  // read only

    std::vector<std::pair<std::string, std::string>> found;
    MailIndex mail;
    EXPECT_EQ(openMailIndex(run, mail, settings.mailDataFile, settings.mailIndexFile),
              MailIndexOpen::kOpened);
    MailIndexRecord record;
    for (MailRun more = firstMailRecord(mail, nameKey(name), record); more == MailRun::kRecord;
         more = nextMailRecord(mail, nameKey(name), record)) {
      EXPECT_LT(record.areaRecord, areas.size());
      if (record.areaRecord >= areas.size()) break;
      const AreaTableRecord& area = areas[record.areaRecord];
      std::string path = area.messageFolder + "\\" + std::to_string(record.messageNumber) + ".MSG";
      MessageRecord msg;
      EXPECT_EQ(readHeader(run.disk, path, msg).code(), 0) << path;
      EXPECT_EQ(nameKey(msg.toName), nameKey(name)) << path;
      found.emplace_back(area.displayName, path);
    }
    closeMailIndex(mail);
    return found;
  }

  TempDir dir;
  RunContext run{platform::hostClock()};
};

}  // namespace

TEST_F(HandOverTest, TheDoorFindsWhatTheCompileAndTheUpdateIndexed) {
  post(0, "John Smith");
  post(2, "Jane Doe");
  post(2, "John Smith", /*received=*/true);
  post(4, "john smith");
  ASSERT_EQ(quilcomp("C"), 0);

  using Found = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(mailFor("John Smith"), (Found{{"  (0), Netmail", "C:\\MAIL\\NETMAIL\\1.MSG"},
                                          {"  (4), Linux talk", "C:\\MAIL\\LINUX\\1.MSG"}}));
  EXPECT_EQ(mailFor("Jane Doe"), (Found{{"  (2), Local chat", "C:\\MAIL\\LOCAL\\1.MSG"}}));

  // New mail after the compile reaches the door through an update.
  post(2, "John Smith");
  ASSERT_EQ(quilcomp("U"), 0);
  EXPECT_EQ(mailFor("John Smith"), (Found{{"  (0), Netmail", "C:\\MAIL\\NETMAIL\\1.MSG"},
                                          {"  (4), Linux talk", "C:\\MAIL\\LINUX\\1.MSG"},
                                          {"  (2), Local chat", "C:\\MAIL\\LOCAL\\3.MSG"}}));
  EXPECT_TRUE(mailFor("Nobody Here").empty());
}
