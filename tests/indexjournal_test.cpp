// The update's rollback journal: an update that was not committed is rolled
// back to the files of before byte for byte, whatever part of the journal
// was cut off; a committed one stays.
#include "common/indexjournal.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <string>

#include "common/container.h"
#include "common/mailindex.h"
#include "platform/dosfile.h"
#include "platform/faultfilesystem.h"
#include "platform/filesystem.h"
#include "platform/process.h"
#include "support/container_fixture.h"

namespace {

class IndexJournalTest : public ContainerFileTest {
 protected:
  void SetUp() override {
    ContainerFileTest::SetUp();
    startContainer(run.container, 3);  // a small cache: pages are written back while the update runs
    files = {pathOf("QUILAREA.DAT"), pathOf("QUILMAIL.DAT"), pathOf("QUILMAIL.IDX"), pathOf("QUILMAIL.JNL")};
    makeIndex(files);
    before = state();
  }

  // An index of two areas and 40 records.
  void makeIndex(const IndexFiles& index) {
    writeFileBytes(index.areaTable, std::string(2 * 242, 'a'));
    ASSERT_TRUE(createMailIndex(run, mail, index.mailData, index.mailIndex).ok());
    for (uint32_t i = 0; i < 40; ++i) addMailRecord(mail, {0x01000003u * (i % 7 + 1), 0, int16_t(i)});
    closeMailIndex(mail);
  }

  void TearDown() override {
    abandonOpenMailIndex(run);
    ContainerFileTest::TearDown();
  }

  // The three files, in the order of IndexFiles.
  std::array<std::string, 3> state() const { return stateOf(files); }
  static std::array<std::string, 3> stateOf(const IndexFiles& index) {
    return {readFileBytes(index.areaTable), readFileBytes(index.mailData), readFileBytes(index.mailIndex)};
  }

  // An update that changes every file and is not committed: the mail files
  // get 300 records (pages of before are overwritten while it runs and at
  // the close), then the area table its second record.
  void updateWithoutCommit() {
    ASSERT_EQ(openMailIndex(run, mail, files.mailData, files.mailIndex), MailIndexOpen::kOpened);
    beginUpdateJournal(journal, files, mail);
    for (uint32_t i = 0; i < 300; ++i) addMailRecord(mail, {0x01000003u * (i % 5 + 1), 1, int16_t(i)});
    closeMailIndex(mail);
    journalAreaTableWrites(journal);
    writeFileBytes(files.areaTable, std::string(242, 'a') + std::string(242, 'b'));
    ASSERT_FALSE(state() == before);
  }

  // In a process of its own: an update under way (which says "changed" on
  // standard error once its journal is there) ended by SIGTERM.
  void updateCutBySignal() {
    platform::handleTerminationSignals(1);
    updateWithoutCommit();
    if (journalExists()) static_cast<void>(::write(STDERR_FILENO, "changed", 7));
    std::raise(SIGTERM);
    platform::exitProgram(0);  // not reached
  }

  // Writes the three files, in the order of IndexFiles.
  void writeState(const std::array<std::string, 3>& bytes) const {
    writeFileBytes(files.areaTable, bytes[0]);
    writeFileBytes(files.mailData, bytes[1]);
    writeFileBytes(files.mailIndex, bytes[2]);
  }

  // recoverIndex on the host's disk with its operation n of kind failing
  // (none when n is 0); *made, when not nullptr, receives the count of the
  // operations of kind it made.
  int recoverOnAFailingDisk(platform::FaultFileSystem::Kind kind, int n, int* made = nullptr) {
    platform::PosixFileSystem host;
    platform::FaultFileSystem disk(host);
    if (n > 0) disk.failNth(kind, n, EIO);
    platform::DosDisk failing(disk);
    const int result = recoverIndex(failing, files).code();
    if (made != nullptr) *made = disk.count(kind);
    return result;
  }

  bool journalExists() const { return std::filesystem::exists(files.journal); }

  IndexFiles files;
  MailIndex mail;
  IndexJournal journal{run.disk};  // the update's
  std::array<std::string, 3> before;
};

TEST_F(IndexJournalTest, AnUpdateThatWasNotCommittedIsRolledBack) {
  updateWithoutCommit();
  ASSERT_TRUE(journalExists());
  EXPECT_EQ(recoverIndex(run.disk, files).code(), 0);
  EXPECT_TRUE(state() == before);
  EXPECT_FALSE(journalExists());
  EXPECT_EQ(recoverIndex(run.disk, files).code(), 0);  // nothing more to do
  EXPECT_TRUE(state() == before);
}

// What a power cut can leave: the journal's last entry cut off while it was
// added (before the write it guards), or its header cut off while it was
// made (before any file changed).
TEST_F(IndexJournalTest, AJournalCutOffIsReadUpToItsLastWholeEntry) {
  updateWithoutCommit();
  const std::string journal = readFileBytes(files.journal);
  // An entry head cut short, a length beyond any entry, and a whole entry
  // for QUILMAIL.DAT's header whose checksum does not match.
  const std::string badSum = std::string("\x01", 1) + std::string(8, '\0') + std::string("\x0f\0\0\0", 4) +
                             std::string(15, 'z') + std::string(4, '\0');
  for (const std::string& tail : {std::string("\x02\0\0\0\0", 5), std::string(13, '\x01') + "zz", badSum}) {
    writeFileBytes(files.journal, journal + tail);
    EXPECT_EQ(recoverIndex(run.disk, files).code(), 0);
    EXPECT_TRUE(state() == before) << tail.size();
    updateWithoutCommit();
  }
  const std::array<std::string, 3> changed = state();
  for (size_t cut : {size_t(0), size_t(8), size_t(36)}) {
    writeFileBytes(files.journal, journal.substr(0, cut));
    EXPECT_EQ(recoverIndex(run.disk, files).code(), 0);
    EXPECT_TRUE(state() == changed) << cut;  // no entry was whole: nothing is written
    EXPECT_FALSE(journalExists()) << cut;
  }
}

// A roll-back that a failing disk stops (a write, a cut to the old size, a
// sync, the erase of the journal) reports it and keeps the journal, and the
// next recovery gives the files of before.
TEST_F(IndexJournalTest, ARollBackThatFailsKeepsTheJournalForTheNextRecovery) {
  using Kind = platform::FaultFileSystem::Kind;
  for (Kind kind : {Kind::kWrite, Kind::kTruncate, Kind::kSync, Kind::kUnlink}) {
    updateWithoutCommit();
    EXPECT_NE(recoverOnAFailingDisk(kind, 1), 0) << int(kind);
    EXPECT_TRUE(journalExists()) << int(kind);
    EXPECT_EQ(recoverIndex(run.disk, files).code(), 0) << int(kind);
    EXPECT_TRUE(state() == before) << int(kind);
    EXPECT_FALSE(journalExists()) << int(kind);
  }
}

// The recovery itself on a failing disk: each read, write, cut, sync and
// erase that it makes failing in turn. It either ends with the files of
// before and no journal, or reports the failure and keeps the journal, from
// which the next recovery gives the files of before: a read that fails is
// never taken for the journal's end.
TEST_F(IndexJournalTest, EveryOperationOfARecoveryFailingInTurnKeepsTheJournalOrFinishesIt) {
  using Kind = platform::FaultFileSystem::Kind;
  for (Kind kind : {Kind::kRead, Kind::kWrite, Kind::kTruncate, Kind::kSync, Kind::kUnlink}) {
    updateWithoutCommit();
    int total = 0;
    EXPECT_EQ(recoverOnAFailingDisk(kind, 0, &total), 0);
    ASSERT_GT(total, 0) << int(kind);
    for (int n = 1; n <= total; ++n) {
      SCOPED_TRACE(testing::Message() << "operation " << n << " of kind " << int(kind));
      updateWithoutCommit();
      if (recoverOnAFailingDisk(kind, n) == 0) {
        EXPECT_TRUE(state() == before);
        EXPECT_FALSE(journalExists());
        continue;
      }
      EXPECT_TRUE(journalExists());
      EXPECT_EQ(recoverIndex(run.disk, files).code(), 0);
      EXPECT_TRUE(state() == before);
      EXPECT_FALSE(journalExists());
    }
  }
}

// A compile cut off once its journal says the three files are complete,
// before it put them in place: its first rename failed. Returns the files
// it made, the index the recovery is to finish.
std::array<std::string, 3> compileCutAfterItsJournal(const IndexFiles& files) {
  using Kind = platform::FaultFileSystem::Kind;
  platform::PosixFileSystem host;
  platform::FaultFileSystem disk(host);
  platform::DosDisk failing(disk);
  IndexJournal journal(failing);
  beginCompileFiles(journal, files);
  const std::array<std::string, 3> made = {std::string(242, 'n'), std::string(15, 'd'),
                                           std::string(197, 'i')};
  const std::string* paths[3] = {&files.areaTable, &files.mailData, &files.mailIndex};
  for (int f = 0; f < 3; ++f) writeFileBytes(temporaryIndexName(*paths[f]), made[size_t(f)]);
  disk.failNth(Kind::kRename, 1, EIO);
  std::string failed;
  const int e = commitCompile(journal, failed).code();
  EXPECT_NE(e, 0);
  return made;
}

// The same for a compile to finish: each operation of the recovery failing
// in turn either finishes it or reports the failure, and the next recovery
// finishes it.
TEST_F(IndexJournalTest, EveryOperationOfARollForwardFailingInTurnKeepsTheJournalOrFinishesIt) {
  using Kind = platform::FaultFileSystem::Kind;
  for (Kind kind :
       {Kind::kRead, Kind::kOpen, Kind::kList, Kind::kStatus, Kind::kRename, Kind::kSync, Kind::kUnlink}) {
    std::array<std::string, 3> made = compileCutAfterItsJournal(files);
    ASSERT_TRUE(journalExists());
    int total = 0;
    EXPECT_EQ(recoverOnAFailingDisk(kind, 0, &total), 0);
    EXPECT_TRUE(state() == made);
    for (int n = 1; n <= total; ++n) {
      SCOPED_TRACE(testing::Message() << "operation " << n << " of kind " << int(kind));
      writeState(before);
      made = compileCutAfterItsJournal(files);
      // (A failure after the last step leaves nothing to do.)
      if (recoverOnAFailingDisk(kind, n) != 0) {
        EXPECT_EQ(recoverIndex(run.disk, files).code(), 0);
      }
      EXPECT_TRUE(state() == made);
      EXPECT_FALSE(journalExists());
      EXPECT_FALSE(indexLeftoversExist(run.disk, files));
    }
    writeState(before);
  }
}

// Each run's journal is its own: of two updates under way in one process,
// the one abandoned is rolled back and the other one commits.
TEST_F(IndexJournalTest, TwoUpdatesInOneProcessKeepTheirOwnJournals) {
  std::filesystem::create_directory(pathOf("OTHER"));
  const IndexFiles other = {pathOf("OTHER/QUILAREA.DAT"), pathOf("OTHER/QUILMAIL.DAT"),
                            pathOf("OTHER/QUILMAIL.IDX"), pathOf("OTHER/QUILMAIL.JNL")};
  makeIndex(other);
  const std::array<std::string, 3> otherBefore = stateOf(other);
  MailIndex otherMail;
  IndexJournal otherJournal{run.disk};
  ASSERT_EQ(openMailIndex(run, mail, files.mailData, files.mailIndex), MailIndexOpen::kOpened);
  ASSERT_EQ(openMailIndex(run, otherMail, other.mailData, other.mailIndex), MailIndexOpen::kOpened);
  beginUpdateJournal(journal, files, mail);
  beginUpdateJournal(otherJournal, other, otherMail);
  for (uint32_t i = 0; i < 300; ++i) {
    addMailRecord(mail, {0x01000003u * (i % 5 + 1), 1, int16_t(i)});
    addMailRecord(otherMail, {0x01000005u * (i % 3 + 1), 1, int16_t(i)});
  }
  closeMailIndex(mail);
  closeMailIndex(otherMail);
  journalAreaTableWrites(journal);
  journalAreaTableWrites(otherJournal);
  writeFileBytes(files.areaTable, std::string(242, 'a') + std::string(242, 'b'));
  writeFileBytes(other.areaTable, std::string(242, 'c') + std::string(242, 'a'));
  const std::array<std::string, 3> otherAfter = stateOf(other);
  ASSERT_FALSE(otherAfter == otherBefore);

  abandonIndexChange(journal);
  EXPECT_TRUE(state() == before);
  EXPECT_FALSE(journalExists());
  EXPECT_TRUE(stateOf(other) == otherAfter);
  EXPECT_TRUE(std::filesystem::exists(other.journal));
  EXPECT_EQ(commitUpdate(otherJournal).code(), 0);
  EXPECT_FALSE(std::filesystem::exists(other.journal));
  EXPECT_EQ(recoverIndex(run.disk, other).code(), 0);
  EXPECT_TRUE(stateOf(other) == otherAfter);
  EXPECT_TRUE(state() == before);
}

// A termination signal in the middle of an update: the program's exit
// clean-up finds the run's journal and rolls the update back.
using IndexJournalDeathTest = IndexJournalTest;

TEST_F(IndexJournalDeathTest, ATerminationSignalRollsTheUpdateUnderWayBack) {
  EXPECT_EXIT(updateCutBySignal(), testing::ExitedWithCode(1), "^changed$");
  EXPECT_TRUE(state() == before);
  EXPECT_FALSE(journalExists());
}

TEST_F(IndexJournalTest, ACommittedUpdateStays) {
  updateWithoutCommit();
  const std::array<std::string, 3> after = state();
  EXPECT_EQ(commitUpdate(journal).code(), 0);
  EXPECT_FALSE(journalExists());
  EXPECT_EQ(recoverIndex(run.disk, files).code(), 0);
  EXPECT_TRUE(state() == after);
}

// Leftovers of a compile that did not get to its commit: erased, and the
// index of before stays.
TEST_F(IndexJournalTest, TemporaryFilesOfAnUnfinishedCompileAreErased) {
  EXPECT_FALSE(indexLeftoversExist(run.disk, files));
  writeFileBytes(temporaryIndexName(files.mailData), "half a compile");
  writeFileBytes(temporaryIndexName(files.areaTable), "");
  EXPECT_TRUE(indexLeftoversExist(run.disk, files));
  EXPECT_EQ(recoverIndex(run.disk, files).code(), 0);
  EXPECT_FALSE(indexLeftoversExist(run.disk, files));
  EXPECT_TRUE(state() == before);
}

}  // namespace
