/*
 * Checks the mail index, a data file of 15-byte records paired with a key file that finds them by
 * an index key of up to three bytes taken from the name key. The first tests pin the bytes of a
 * record and the derivation of the index key. The fixture's tests then compile small file pairs,
 * close them, open them again and walk one name's run with firstMailRecord and nextMailRecord. The
 * later ones stop a run with records still unwritten, or damage the files, and look at the exit
 * code, the screen text and the bytes left on disk.
 */
#include "common/mailindex.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/namekey.h"
#include "platform/process.h"
#include "support/container_fixture.h"
#include "support/runend.h"

namespace {

// The buffer starts as 0xEE throughout, so a byte the encoder skips shows up as 0xEE in the
// comparison instead of passing for a zero.
std::string bytesOf(const MailIndexRecord& record) {
  uint8_t out[kMailIndexRecordLength];
  std::fill(out, out + sizeof out, uint8_t(0xEE));
  encodeMailIndexRecord(record, out);
  return std::string(out, out + sizeof out);
}

TEST(MailIndexRecord, EncodesLittleEndianWithReservedFieldsZero) {
  struct Case {
    MailIndexRecord record;
    std::string bytes;
  };
  // Bytes 4 to 7 hold the name key, byte 8 the area and bytes 9 and 10 the signed message number,
  // low byte first: -2 is 0xFFFE and is stored as FE FF. The explicit length 15 is needed because
  // the text would otherwise end at its first NUL.
  const Case cases[] = {
      {{0x04030201u, 7, 12}, std::string("\0\0\0\0\x01\x02\x03\x04\x07\x0c\0\0\0\0\0", 15)},
      {{0xFFFFFFFFu, 255, -2}, std::string("\0\0\0\0\xff\xff\xff\xff\xff\xfe\xff\0\0\0\0", 15)},
      {{0x80000000u, 0, 32767}, std::string("\0\0\0\0\0\0\0\x80\0\xff\x7f\0\0\0\0", 15)},
      {{0, 1, -32768}, std::string("\0\0\0\0\0\0\0\0\x01\0\x80\0\0\0\0", 15)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(bytesOf(c.record), c.bytes);
    MailIndexRecord back = decodeMailIndexRecord(reinterpret_cast<const uint8_t*>(c.bytes.data()));
    EXPECT_EQ(back.nameKey, c.record.nameKey);
    EXPECT_EQ(back.areaRecord, c.record.areaRecord);
    EXPECT_EQ(back.messageNumber, c.record.messageNumber);
  }
  // The reserved fields are never read.
  std::string dirty = cases[0].bytes;
  dirty[0] = dirty[14] = '\x55';
  EXPECT_EQ(decodeMailIndexRecord(reinterpret_cast<const uint8_t*>(dirty.data())).nameKey, 0x04030201u);
}

// Takes key.length characters, so whatever the key holds beyond its length plays no part in the
// comparison.
std::string keyText(const IndexKey& key) {
  return std::string(reinterpret_cast<const char*>(key.chars), key.length);
}

TEST(IndexKey, IsTheNameKeyBytesReadAsALengthPrefixedString) {
  struct Case {
    uint32_t nameKey;
    std::string key;
  };
  // The low byte of the name key is the length and the three bytes above it are the characters,
  // lowest first: 0x44434202 has length 2 and gives 42 43, "BC". A length above 3 counts as 3, as
  // 0x444342FF shows.
  const Case cases[] = {
      {0x44434203u, "BCD"},
      {0x44434202u, "BC"},
      {0x44434201u, "B"},
      {0x44434200u, ""},
      {0x444342FFu, "BCD"},
      {0x44434204u, "BCD"},
      {0x00000003u, std::string(3, '\0')},
      {0xFFFFFFFFu, "\xff\xff\xff"},
  };
  for (const Case& c : cases) EXPECT_EQ(keyText(indexKeyOf(c.nameKey)), c.key) << std::hex << c.nameKey;
  // The empty name has the key 0xFFFFFFFF; case does not count.
  EXPECT_EQ(keyText(indexKeyOf(nameKey(""))), "\xff\xff\xff");
  EXPECT_EQ(nameKey("JOHN SMITH"), nameKey("john smith"));
}

// Keeps one index and its two file names for the tests. Since mail outlives each helper call, a
// test that compiles must open the index again before it reads.
class MailIndexTest : public ContainerFileTest {
 protected:
  void TearDown() override {
    // Some tests end with the index open and others with it closed, so this call has to accept
    // both. It comes before the base class takes down its own part of the fixture.
    closeMailIndex(mail);
    ContainerFileTest::TearDown();
  }
  std::string dat() const { return pathOf("QUILMAIL.DAT"); }
  std::string idx() const { return pathOf("QUILMAIL.IDX"); }

  MailIndex mail;

  // Compiles records for the name keys, in order, area = position % 256.
  void compile(const std::vector<uint32_t>& keys) {
    // A failed ASSERT leaves this helper but not the test that called it.
    ASSERT_TRUE(createMailIndex(run, mail, dat(), idx()).ok());
    for (size_t i = 0; i < keys.size(); ++i) {
      // Records are numbered from 1 in the order they are added. The message number is set to the
      // same value, so the numbers that runOf returns also tell which records were visited.
      EXPECT_EQ(addMailRecord(mail, {keys[i], uint8_t(i), int16_t(i + 1)}), int32_t(i + 1));
    }
    closeMailIndex(mail);
  }

  // The message numbers of one name's run.
  std::vector<int> runOf(uint32_t key) {
    // The first call looks the key up and the following ones go on from there, so the two must be
    // used in this order on the same index. The loop stops at any result other than kRecord.
    std::vector<int> numbers;
    MailIndexRecord record;
    for (MailRun more = firstMailRecord(mail, key, record); more == MailRun::kRecord;
         more = nextMailRecord(mail, key, record)) {
      EXPECT_EQ(record.nameKey, key);
      numbers.push_back(record.messageNumber);
    }
    return numbers;
  }
};

TEST_F(MailIndexTest, RunsOfOneNameGoOnPastOtherNamesUnderTheSameIndexKey) {
  const uint32_t john = 0x00ABCD03, jane = 0x00ABCD07;    // both index key "\xcd\xab\x00"
  const uint32_t zero1 = 0x12345600, zero2 = 0x65432100;  // the empty index key
  const uint32_t other = 0x00000001;                      // key "\0"
  // Resulting record numbers: john 1 to 300, jane 301, john 302, zero1 303, zero2 304, zero1 305,
  // other 306, jane 307.
  std::vector<uint32_t> keys;
  for (int i = 0; i < 300; ++i) keys.push_back(john);  // much mail to one user
  keys.insert(keys.end(), {jane, john, zero1, zero2, zero1, other, jane});
  compile(keys);

  ASSERT_EQ(openMailIndex(run, mail, dat(), idx()), MailIndexOpen::kOpened);
  std::vector<int> johns = runOf(john);
  ASSERT_EQ(johns.size(), 301u) << "john's record 302 after jane's 301 is in the run";
  for (int i = 0; i < 300; ++i) EXPECT_EQ(johns[size_t(i)], i + 1);
  EXPECT_EQ(johns[300], 302);
  EXPECT_EQ(runOf(jane), std::vector<int>({301, 307})) << "300 records of john are passed over";
  EXPECT_EQ(runOf(zero1), std::vector<int>({303, 305}));
  EXPECT_EQ(runOf(zero2), std::vector<int>({304}));
  EXPECT_EQ(runOf(other), std::vector<int>({306})) << "the run ends where the index key changes";
  EXPECT_EQ(runOf(0x99999999), std::vector<int>());
  // The low byte 5 also counts as length 3, so this name shares the index key of john and jane.
  // The walk passes over their 303 entries, finds no equal name key and returns nothing.
  EXPECT_EQ(runOf(0x00ABCD05), std::vector<int>()) << "a name whose key is shared but has no records";

  // The raw entries: equal keys in ascending record number.
  int32_t number = 0;
  IndexKey key;
  std::vector<int32_t> shared;
  // lookupKey lands on the first entry of the key and advanceKey steps from there, so the pair
  // yields the whole group: john's 301 entries and jane's 2, with jane's 301 at position 300
  // between john's 300 and 302.
  ASSERT_TRUE(lookupKey(mail.keyIndex, indexKeyOf(jane), number));
  shared.push_back(number);
  while (advanceKey(mail.keyIndex, number, key) && key == indexKeyOf(jane)) shared.push_back(number);
  EXPECT_EQ(shared.size(), 303u);
  EXPECT_EQ(shared[300], 301);
  EXPECT_EQ(shared[301], 302);
  EXPECT_EQ(shared[302], 307);
}

TEST_F(MailIndexTest, FilesHoldTheRecordsAndEntries) {
  compile({0x44434203u, 0x44434203u});
  std::string data = readFileBytes(dat());
  // The header takes the place of record 0, so two records make three units of 15 bytes and record
  // 1 starts at byte 15.
  ASSERT_EQ(data.size(), 3u * 15);
  EXPECT_EQ(data.substr(0, 15), std::string("\xff\xff\xff\xff\0\0\0\0\0\0\0\0\x0f\0\0", 15));
  EXPECT_EQ(data.substr(15, 15), std::string("\0\0\0\0\x03\x42\x43\x44\0\x01\0\0\0\0\0", 15));
  std::string index = readFileBytes(idx());
  ASSERT_EQ(index.size(), 2u * 197);
  // The first page after the header starts at byte 197. It opens with the entry count 2 in a field
  // of five bytes, then come entries of 12 bytes: the record number in front, then the key with
  // its length byte. Equal keys stand in record order.
  EXPECT_EQ(index.substr(197, 5 + 24), std::string("\x02\0\0\0\0"
                                                   "\x01\0\0\0\0\0\0\0\x03"
                                                   "BCD"
                                                   "\x02\0\0\0\0\0\0\0\x03"
                                                   "BCD",
                                                   29));
}

TEST_F(MailIndexTest, MissingFilesAreReportedAndNothingStaysOpen) {
  EXPECT_EQ(openMailIndex(run, mail, dat(), idx()), MailIndexOpen::kDataMissing);
  EXPECT_FALSE(mail.recordFile.isOpen);
  compile({1, 2});
  std::remove(idx().c_str());
  // The data file is opened before the missing index is noticed, so it has to be closed again on
  // this way out.
  EXPECT_EQ(openMailIndex(run, mail, dat(), idx()), MailIndexOpen::kIndexMissing);
  EXPECT_FALSE(mail.recordFile.isOpen);
  EXPECT_FALSE(mail.keyIndex.records.isOpen);
  EXPECT_FALSE(createMailIndex(run, mail, pathOf("NONE/QUILMAIL.DAT"), idx()).ok());
  EXPECT_FALSE(mail.recordFile.isOpen);
}

TEST_F(MailIndexTest, UpdateAddsAfterTheExistingRecords) {
  compile({0x00000A01, 0x00000B01});
  ASSERT_EQ(openMailIndex(run, mail, dat(), idx()), MailIndexOpen::kOpened);
  // The number returned goes on from the two compiled records, and the new record joins the run of
  // message 1.
  EXPECT_EQ(addMailRecord(mail, {0x00000A01, 9, 77}), 3);
  closeMailIndex(mail);
  ASSERT_EQ(openMailIndex(run, mail, dat(), idx()), MailIndexOpen::kOpened);
  EXPECT_EQ(runOf(0x00000A01), std::vector<int>({1, 77}));
}

// The programs' hook closes both files on a fatal error without writing into
// them: records gathered for appending, split pages and the headers are
// dropped, so a stop for damage leaves both files byte for byte.
TEST_F(MailIndexTest, FatalHookLeavesBothFilesAsTheyWere) {
  compile({0x00000A01, 0x00000B01});
  const std::string data = readFileBytes(dat()), index = readFileBytes(idx());
  registerFatalErrorHook(run.container, [this] { abandonOpenMailIndex(run); });
  setFatalExitCode(run.container, 1);
  EXPECT_EQ(stopCodeOf([&] {
              openMailIndex(run, mail, dat(), idx());
              // The additions succeed and are still pending when the read of record 500 fails,
              // since the file holds far fewer records. That leaves something for the hook to
              // drop.
              for (int i = 0; i < 100; ++i) addMailRecord(mail, {0x00000A01, 0, int16_t(i)});
              uint8_t r[15];
              readRecord(mail.recordFile, 500, r);
            }),
            1);
  EXPECT_EQ(newScreenText(),
            fatalReportText(13, "a record number lies beyond the end of the file", dat(), 500));
  EXPECT_FALSE(mail.recordFile.isOpen);
  EXPECT_FALSE(mail.keyIndex.records.isOpen);
  EXPECT_EQ(readFileBytes(dat()), data);
  EXPECT_EQ(readFileBytes(idx()), index);
}

// A run that stops other than through the fatal path unwinds past the index
// it owns: its files close as the hook closes them, without a write, and the
// hook of a later fatal stop finds no index in use.
TEST_F(MailIndexTest, AnIndexThatAStopUnwindsPastLeavesBothFilesAsTheyWere) {
  compile({0x00000A01, 0x00000B01});
  const std::string data = readFileBytes(dat()), index = readFileBytes(idx());
  registerFatalErrorHook(run.container, [this] { abandonOpenMailIndex(run); });
  setFatalExitCode(run.container, 1);
  EXPECT_EQ(stopCodeOf([&] {
              // The index lives inside the lambda, so endRun's unwinding destroys it. Were it the
              // fixture's mail, it would outlive the stop and its destructor would not be tested.
              MailIndex owned;
              ASSERT_EQ(openMailIndex(run, owned, dat(), idx()), MailIndexOpen::kOpened);
              for (int i = 0; i < 100; ++i) addMailRecord(owned, {0x00000A01, 0, int16_t(i)});
              platform::endRun(3);
            }),
            3);
  EXPECT_EQ(newScreenText(), "");
  EXPECT_EQ(readFileBytes(dat()), data);
  EXPECT_EQ(readFileBytes(idx()), index);
  // A second, fatal stop runs the registered hook after the owned index is gone. It would fail
  // here if the hook still reached for that index.
  EXPECT_EQ(stopCodeOf([&] {
              containerFatal(run.container, kContainerInvalidData, dat(), 2, "a broken free chain");
            }),
            1);
  EXPECT_EQ(newScreenText(), fatalReportText(13, "a broken free chain", dat(), 2));
}

// Files that are not of one compile: an entry that names a record of
// another index key ends the run as a mismatch, and a file that is no whole
// number of records is not opened.
TEST_F(MailIndexTest, FilesOfDifferentCompilesAreFoundOut) {
  compile({0x00000A01, 0x00000A01});
  const std::string data = readFileBytes(dat()), index = readFileBytes(idx());
  std::string other = data;
  // Record 2 starts at byte 30 and its name key at byte 34. The key file still lists it under
  // length 1, character 0A, so the first record of the run is good and the second is the mismatch.
  other[15 * 2 + 4] = 0x02;  // record 2 is for 0x00000A02, whose index key is 0A 00
  writeFileBytes(dat(), other);
  ASSERT_EQ(openMailIndex(run, mail, dat(), idx()), MailIndexOpen::kOpened);
  MailIndexRecord record;
  EXPECT_EQ(firstMailRecord(mail, 0x00000A01, record), MailRun::kRecord);
  EXPECT_EQ(nextMailRecord(mail, 0x00000A01, record), MailRun::kMismatch);
  closeMailIndex(mail);

  // One extra byte makes 46, which 15 does not divide.
  writeFileBytes(dat(), data + '\0');
  EXPECT_EQ(openMailIndex(run, mail, dat(), idx()), MailIndexOpen::kDataMissing);
  EXPECT_FALSE(mail.recordFile.isOpen);
  writeFileBytes(dat(), data);
  writeFileBytes(idx(), index + '\0');
  EXPECT_EQ(openMailIndex(run, mail, dat(), idx()), MailIndexOpen::kIndexMissing);
  EXPECT_FALSE(mail.recordFile.isOpen);
  EXPECT_FALSE(mail.keyIndex.records.isOpen);
  EXPECT_EQ(readFileBytes(dat()), data);  // nothing was written on the way out
}

TEST_F(MailIndexTest, DamageEndsThroughTheFatalPath) {
  compile({0x00000A01, 0x00000A01});
  std::string data = readFileBytes(dat());
  writeFileBytes(dat(), data.substr(0, 30));  // the second record is gone
  registerFatalErrorHook(run.container, [this] { abandonOpenMailIndex(run); });
  // The header and record 1 remain, while the key file still names record 2, so the walk fails on
  // its second step. No fatal exit code was set in this test, hence 0.
  EXPECT_EQ(stopCodeOf([&] {
              openMailIndex(run, mail, dat(), idx());
              runOf(0x00000A01);
            }),
            0);
  EXPECT_EQ(newScreenText(),
            fatalReportText(13, "a record number lies beyond the end of the file", dat(), 2));
  std::string wrong = data;
  // Byte 12 is the low byte of the record length in the header, 15 in a good file.
  wrong[12] = 16;
  writeFileBytes(dat(), wrong);
  startContainer(run.container);
  EXPECT_EQ(stopCodeOf([&] { openMailIndex(run, mail, dat(), idx()); }), 0);
  EXPECT_EQ(newScreenText(), fatalReportText(13, "the header gives record length 16, not 15", dat(), 0));
  abandonOpenMailIndex(run);
}

}  // namespace
