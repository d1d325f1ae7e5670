// The mail search against small boards in a scratch folder: the exact bytes
// of QUILFND.DAT, mailFound, and the stops for missing or damaged files.
#include "door/search.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/container.h"
#include "common/mailindex.h"
#include "common/msgfile.h"
#include "common/namekey.h"
#include "door/doorcall.h"
#include "door/settings.h"
#include "support/fake_console.h"
#include "support/runend.h"
#include "support/tempdir.h"

namespace {

const std::string kCaller = "John Smith";
const std::string kBroadcast = "ALL_USERS";

// The bytes of one found record, written out field by field.
std::string foundBytes(const std::string& path, const std::string& area, const std::string& tag) {
  auto field = [](const std::string& s, size_t limit) {
    return std::string(1, char(s.size())) + s + std::string(limit - s.size(), '\0');
  };
  return field(path, 72) + field(area, 60) + field(tag, 32);
}

class SearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rig.call.settings.broadcastName = kBroadcast;
    rig.call.settings.mailDataFile = dir / "QUILMAIL.DAT";
    rig.call.settings.mailIndexFile = dir / "QUILMAIL.IDX";
    rig.call.settings.areaTableFile = dir / "QUILAREA.DAT";
    rig.call.settings.foundListFile = dir / "QUILFND.DAT";
    rig.call.callerRecord = {nameKey(kCaller), 80};
    rig.call.scanBroadcast = false;
    rig.call.mailFound = true;
    rig.open();
    rig.line.sent.clear();
    // The container's fatal path writes its report file in the current folder.
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
  }
  void TearDown() override {
    closeMailIndex(rig.call.mailIndex);
    std::filesystem::current_path(previous_);
  }

  // Area k of the table: folder dir/areaK, privilege, echo tag (an echo area
  // when not empty).
  void addArea(uint8_t privilege, const std::string& tag = "") {
    AreaTableRecord area;
    area.messageFolder = folderOf(areas_.size() / kAreaTableRecordSize);
    area.displayName = "  (" + std::to_string(areas_.size() / kAreaTableRecordSize) + "), Area";
    area.echoTag = tag;
    area.echoArea = tag.empty() ? 0 : 1;
    area.privilege = privilege;
    uint8_t bytes[kAreaTableRecordSize];
    encodeAreaTableRecord(area, bytes);
    areas_.append(reinterpret_cast<const char*>(bytes), sizeof bytes);
    dir.write("QUILAREA.DAT", areas_);
    dir.makeFolder("area" + std::to_string(areas_.size() / kAreaTableRecordSize - 1));
  }
  std::string folderOf(size_t area) const { return dir / ("area" + std::to_string(area)); }
  std::string pathOf(size_t area, int number) const {
    return folderOf(area) + "\\" + std::to_string(number) + ".MSG";
  }

  // Writes message number of area, to toName, with attribute.
  void post(size_t area, int number, const std::string& toName, uint16_t attribute = 0) {
    auto msg = std::make_unique<MessageRecord>();
    msg->fromName = "Sam Sysop";
    msg->toName = toName;
    msg->subject = "Hello";
    msg->attribute = attribute;
    uint8_t header[kMessageHeaderSize];
    encodeMessageHeader(*msg, header);
    dir.write("area" + std::to_string(area) + "/" + std::to_string(number) + ".MSG",
              std::string(reinterpret_cast<const char*>(header), sizeof header) + "Hi\r" + '\0');
  }

  // The index as quilcomp writes it: one record per entry, in order.
  void compile(const std::vector<MailIndexRecord>& records) {
    MailIndex mail;
    ASSERT_TRUE(
        createMailIndex(rig.run, mail, rig.call.settings.mailDataFile, rig.call.settings.mailIndexFile).ok());
    for (const MailIndexRecord& r : records) addMailRecord(mail, r);
    closeMailIndex(mail);
  }

  TempDir dir;
  ConsoleRig rig;

 private:
  std::string areas_;
  std::filesystem::path previous_;
};

TEST_F(SearchTest, OwnRunThenBroadcastRunWithTheirOwnChecks) {
  addArea(0);
  addArea(200, "HIGH_ECHO");  // above the caller's privilege
  const uint32_t john = nameKey(kCaller), all = nameKey(kBroadcast);
  post(0, 3, "JOHN SMITH");           // listed: case does not count
  post(0, 4, kCaller, kMsgReceived);  // received since the compile
  post(1, 5, kCaller);                // privilege only tested with CHECK_PRIV_ALWAYS
  post(0, 6, "Mary Jones");           // re-addressed since the compile
  // 7 was deleted since the compile
  dir.write("area0/8.MSG", std::string(100, 'x'));  // shorter than a header
  post(0, 9, "all_users", kMsgReceived);            // broadcast: listed though received
  post(1, 10, kBroadcast);                          // broadcast: privilege always tested
  post(0, 11, kCaller);
  dir.makeFolder("area0/12.MSG");  // cannot be read as a file
  compile({{all, 0, 9},
           {john, 0, 3},
           {john, 0, 4},
           {john, 1, 5},
           {john, 0, 6},
           {john, 0, 7},
           {john, 0, 8},
           {all, 1, 10},
           {john, 0, 11},
           {john, 0, 12}});
  rig.call.scanBroadcast = true;

  searchMail(rig.call);
  EXPECT_TRUE(rig.call.mailFound);
  EXPECT_EQ(dir.read("QUILFND.DAT"), foundBytes(pathOf(0, 3), "  (0), Area", "") +
                                         foundBytes(pathOf(1, 5), "  (1), Area", "HIGH_ECHO") +
                                         foundBytes(pathOf(0, 11), "  (0), Area", "") +
                                         foundBytes(pathOf(0, 9), "  (0), Area", ""));
  EXPECT_EQ(rig.line.sent, "") << "the search says nothing";
  EXPECT_FALSE(rig.call.mailIndex.recordFile.file.isOpen()) << "the mail files are closed";
}

TEST_F(SearchTest, CheckPrivAlwaysTestsTheOwnRunToo) {
  addArea(81);
  addArea(80);
  post(0, 1, kCaller);
  post(1, 1, kCaller);
  compile({{nameKey(kCaller), 0, 1}, {nameKey(kCaller), 1, 1}});
  rig.call.settings.checkPrivAlways = true;
  searchMail(rig.call);
  EXPECT_EQ(dir.read("QUILFND.DAT"), foundBytes(pathOf(1, 1), "  (1), Area", ""));
}

TEST_F(SearchTest, NoEntriesGiveAnEmptyFoundListInPlaceOfTheOldOne) {
  addArea(0);
  post(0, 1, "Mary Jones");
  compile({{nameKey("Mary Jones"), 0, 1}});
  dir.write("QUILFND.DAT", std::string(167 * 3, 'x'));
  searchMail(rig.call);
  EXPECT_FALSE(rig.call.mailFound);
  EXPECT_TRUE(dir.exists("QUILFND.DAT"));
  EXPECT_EQ(dir.read("QUILFND.DAT"), "");
}

// Two names whose name keys share the (empty) index key.
std::pair<std::string, std::string> namesSharingAnIndexKey() {
  std::vector<std::string> found;
  for (int i = 0; found.size() < 2; ++i) {
    std::string name = "User " + std::to_string(i);
    if ((nameKey(name) & 0xFF) == 0) found.push_back(name);
  }
  return {found[0], found[1]};
}

TEST_F(SearchTest, NamesSharingAnIndexKeyEachGetAllTheirMailAndNoneOfTheOther) {
  const auto [first, second] = namesSharingAnIndexKey();
  ASSERT_TRUE(indexKeyOf(nameKey(first)) == indexKeyOf(nameKey(second)));
  addArea(0);
  std::vector<MailIndexRecord> records;
  for (int n = 1; n <= 6; ++n) {
    const std::string& to = n % 2 == 1 ? first : second;  // interleaved: 1 3 5 and 2 4 6
    post(0, n, to);
    records.push_back({nameKey(to), 0, int16_t(n)});
  }
  compile(records);
  for (const std::string& name : {first, second}) {
    rig.call.callerRecord.nameKey = nameKey(name);
    searchMail(rig.call);
    std::string expected;
    for (int n = name == first ? 1 : 2; n <= 6; n += 2)
      expected += foundBytes(pathOf(0, n), "  (0), Area", "");
    EXPECT_EQ(dir.read("QUILFND.DAT"), expected) << name;
  }
}

// Message 1 of an echo area is the tosser's high-water mark: an index made
// with the rule off may still name it, and the search does not list it while
// the rule is on. Message 1 of a local area is mail either way.
TEST_F(SearchTest, MessageOneOfAnEchoAreaIsListedOnlyWithTheRuleOff) {
  addArea(0);
  addArea(0, "LINUX_TALK");
  const uint32_t john = nameKey(kCaller), all = nameKey(kBroadcast);
  post(0, 1, kCaller);
  post(1, 1, kBroadcast, kMsgPrivate | 0x0008);  // the mark: private and sent
  post(1, 2, kCaller);
  compile({{john, 0, 1}, {all, 1, 1}, {john, 1, 2}});
  rig.call.scanBroadcast = true;
  for (bool rule : {true, false}) {
    rig.call.settings.echoHighWater = rule;
    searchMail(rig.call);
    std::string expected =
        foundBytes(pathOf(0, 1), "  (0), Area", "") + foundBytes(pathOf(1, 2), "  (1), Area", "LINUX_TALK");
    if (!rule) expected += foundBytes(pathOf(1, 1), "  (1), Area", "LINUX_TALK");
    EXPECT_EQ(dir.read("QUILFND.DAT"), expected) << "ECHO_HIGHWATER " << (rule ? "YES" : "NO");
  }
}

TEST(FoundMessagePath, SignedNumberWithoutPaddingCutTo72) {
  EXPECT_EQ(foundMessagePath("C:\\OPUS\\MAIL", 12), "C:\\OPUS\\MAIL\\12.MSG");
  EXPECT_EQ(foundMessagePath("C:\\OPUS\\MAIL", -12), "C:\\OPUS\\MAIL\\-12.MSG");
  EXPECT_EQ(foundMessagePath("C:\\M", -32768), "C:\\M\\-32768.MSG");
  EXPECT_EQ(foundMessagePath("C:\\M", 0), "C:\\M\\0.MSG");
  const std::string folder = "C:\\" + std::string(67, 'F');  // 70 characters
  EXPECT_EQ(foundMessagePath(folder, 12), folder + "\\1");
}

// ---- Stops ----

TEST_F(SearchTest, MissingMailFilesAskForACompile) {
  addArea(0);
  struct Case {
    bool withData, withIndex;
    std::string named;
  };
  const Case cases[] = {{false, false, rig.call.settings.mailDataFile},
                        {false, true, rig.call.settings.mailDataFile},
                        {true, false, rig.call.settings.mailIndexFile}};
  for (const Case& c : cases) {
    compile({});
    if (!c.withData) std::remove(rig.call.settings.mailDataFile.c_str());
    if (!c.withIndex) std::remove(rig.call.settings.mailIndexFile.c_str());
    rig.line.sent.clear();
    EXPECT_EQ(stopCodeOf([&] { searchMail(rig.call); }), 1);
    EXPECT_EQ(rig.line.sent,
              "\x1b[2J\r\n\x1b[1;1fCan't find " + c.named + " Please Compile with QUILCOMP.\r\n");
    EXPECT_EQ(dir.read("QUILFND.DAT"), "") << "the found list was made before";
  }
}

// An index of another area table (or another compile) is not searched on:
// the door asks for a compile as for a missing index.
TEST_F(SearchTest, AnAreaBeyondTheTableAsksForACompile) {
  addArea(0);
  post(0, 1, kCaller);
  compile({{nameKey(kCaller), 0, 1}, {nameKey(kCaller), 1, 1}});
  EXPECT_EQ(stopCodeOf([&] { searchMail(rig.call); }), 1);
  EXPECT_EQ(rig.line.sent, "\x1b[2J\r\n\x1b[1;1fCan't find " + rig.call.settings.areaTableFile +
                               " Please Compile with QUILCOMP.\r\n");
}

TEST_F(SearchTest, MissingAreaTableAndAFoundListThatCannotBeMadeAreReported) {
  compile({});
  EXPECT_EQ(stopCodeOf([&] { searchMail(rig.call); }), 2);
  addArea(0);
  dir.makeFolder("QUILFND.DAT");  // a folder in the found list's place
  EXPECT_EQ(stopCodeOf([&] { searchMail(rig.call); }), 5);
  EXPECT_THAT(rig.line.sent, ::testing::HasSubstr("File Access Denied : " + rig.call.settings.foundListFile));
}

TEST_F(SearchTest, ADamagedIndexStopsThroughTheFatalPathWhichClosesTheMailFiles) {
  addArea(0);
  post(0, 1, kCaller);
  compile({{nameKey(kCaller), 0, 1}});
  registerFatalErrorHook(rig.run.container, [this] { abandonOpenMailIndex(rig.run); });
  // The root page number points beyond the end of the index.
  std::string idx = dir.read("QUILMAIL.IDX");
  idx[8] = char(0x7F);
  dir.write("QUILMAIL.IDX", idx);
  EXPECT_EQ(stopCodeOf([&] { searchMail(rig.call); }), 0);
  EXPECT_THAT(rig.line.sent, ::testing::HasSubstr(rig.call.settings.mailIndexFile));
  EXPECT_THAT(dir.read("QUILERR.LOG"), ::testing::HasSubstr(rig.call.settings.mailIndexFile));
  EXPECT_EQ(dir.read("QUILFND.DAT"), "");
}

}  // namespace
