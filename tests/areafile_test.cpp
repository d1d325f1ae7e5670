/*
 * Checks how an area record travels between its 512-byte file and AreaRecord, and what a reader
 * does when the file cannot be used. The codec tests work on bytes in memory; the fixture tests
 * write files into a temporary folder that stands for drive C and read them back through
 * readAreaFile. Expected bytes come from a builder that sets the offsets by hand, so the encoder
 * is not measured against itself. The last tests set the two kinds of reader apart: the compiler
 * goes on with a placeholder, the door editor stops the program.
 */
#include "common/areafile.h"

#include <gtest/gtest.h>

#include <string>

#include "common/runcontext.h"
#include "platform/dosfile.h"
#include "support/runend.h"
#include "support/screencapture.h"
#include "support/tempdir.h"

namespace {

// An area file spelled out: zeros, then the fields at their offsets.
std::string areaFileBytes(std::string_view name, std::string_view folder, uint8_t priv, std::string_view tag,
                          uint16_t attributes) {
  std::string r(512, '\0');
  // Low byte first: 0x0021 is stored as 0x21, 0x00.
  r[4] = char(attributes & 0xFF);
  r[5] = char(attributes >> 8);
  // Each replace puts in as many bytes as it takes out, so the record stays 512 bytes as long as a
  // text fits its field.
  r.replace(336, name.size(), name);
  r.replace(386, folder.size(), folder);
  r[448] = char(priv);
  r.replace(480, tag.size(), tag);
  return r;
}

class AreaFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    run.disk.setDriveRoot('C', board.path());
    board.makeFolder("opus");
  }
  void TearDown() override { run.disk.clearDriveRoots(); }
  // Declared before run, so the folder outlives the context that works in it.
  TempDir board;
  RunContext run{platform::hostClock()};
};

TEST(AreaFileName, TwoUpperCaseHexDigits) {
  EXPECT_EQ(areaFileName(0), "SYSTEM00.DAT");
  EXPECT_EQ(areaFileName(26), "SYSTEM1A.DAT");
  EXPECT_EQ(areaFileName(255), "SYSTEMFF.DAT");
}

TEST(AreaFileCodec, EncodesTheFieldsAtTheirOffsetsAndZerosElsewhere) {
  AreaRecord area{0x0021, "Fido Echo", "C:\\OPUS\\ECHO", 80, "FIDO_ECHO"};
  // Filled with 0x55 rather than zeros, so a byte that the encoder leaves unwritten shows up in
  // the comparison.
  std::string bytes(512, '\x55');
  encodeAreaFile(area, reinterpret_cast<uint8_t*>(bytes.data()));
  EXPECT_EQ(bytes, areaFileBytes("Fido Echo", "C:\\OPUS\\ECHO", 80, "FIDO_ECHO", 0x0021));
  AreaRecord back;
  decodeAreaFile(reinterpret_cast<const uint8_t*>(bytes.data()), back);
  EXPECT_EQ(back.attributes, 0x0021);
  EXPECT_EQ(back.areaName, "Fido Echo");
  EXPECT_EQ(back.msgFolder, "C:\\OPUS\\ECHO");
  EXPECT_EQ(back.areaPriv, 80);
  EXPECT_EQ(back.echoTag, "FIDO_ECHO");
}

TEST(AreaFileCodec, FieldWithoutNulIsEmpty) {
  // Each text fills its field to the last byte: the name takes 336 to 385, the folder 386 to 425,
  // the tag 480 to 511, which is the end of the record.
  std::string bytes = areaFileBytes(std::string(50, 'N'), std::string(40, 'F'), 1, std::string(32, 'T'), 0);
  AreaRecord area;
  decodeAreaFile(reinterpret_cast<const uint8_t*>(bytes.data()), area);
  EXPECT_EQ(area.areaName, "");
  EXPECT_EQ(area.msgFolder, "");
  EXPECT_EQ(area.echoTag, "");
  // The longest text that has its NUL.
  bytes = areaFileBytes(std::string(49, 'N'), std::string(39, 'F'), 1, std::string(31, 'T'), 0);
  decodeAreaFile(reinterpret_cast<const uint8_t*>(bytes.data()), area);
  EXPECT_EQ(area.areaName, std::string(49, 'N'));
  EXPECT_EQ(area.msgFolder, std::string(39, 'F'));
  EXPECT_EQ(area.echoTag, std::string(31, 'T'));
}

TEST_F(AreaFileTest, ReadsTheAreasFileByNumber) {
  board.write("opus/SYSTEM00.DAT", areaFileBytes("Netmail", "C:\\MAIL\\NET", 16, "", 0));
  // Area 26 is 1A in hexadecimal; the lower-case host name must still be found.
  board.write("opus/system1a.dat", areaFileBytes("Area 26", "C:\\MAIL\\A26\\", 48, "TAG26", 0x20));
  board.write("opus/SYSTEMFF.DAT", areaFileBytes("Last", "C:\\MAIL\\LAST", 96, "LAST", 0));
  ScreenCapture screen(run.screen);
  AreaRecord a0 = readAreaFile(run, 0, "C:\\OPUS", AreaFileReader::kDoorEditor);
  EXPECT_EQ(a0.areaName, "Netmail");
  EXPECT_EQ(a0.msgFolder, "C:\\MAIL\\NET");
  EXPECT_EQ(a0.areaPriv, 16);
  AreaRecord a26 = readAreaFile(run, 26, "C:\\OPUS", AreaFileReader::kCompiler);
  EXPECT_EQ(a26.msgFolder, "C:\\MAIL\\A26\\");
  EXPECT_EQ(a26.echoTag, "TAG26");
  EXPECT_EQ(a26.attributes, 0x20);
  // A folder path with a trailing backslash gives two, used as built.
  AreaRecord a255 = readAreaFile(run, 255, "C:\\OPUS\\", AreaFileReader::kCompiler);
  EXPECT_EQ(a255.areaName, "Last");
  EXPECT_EQ(screen.text(), "");
}

TEST_F(AreaFileTest, CompilerGetsAPlaceholderFolderForAMissingOrShortFile) {
  // One byte short of a whole record, which counts as no file at all.
  board.write("opus/SYSTEM05.DAT", areaFileBytes("Short", "C:\\MAIL\\S", 16, "", 0).substr(0, 511));
  ScreenCapture screen(run.screen);
  AreaRecord missing = readAreaFile(run, 4, "C:\\OPUS", AreaFileReader::kCompiler);
  EXPECT_EQ(missing.msgFolder, " Onbekend ");
  AreaRecord shortFile = readAreaFile(run, 5, "C:\\OPUS", AreaFileReader::kCompiler);
  EXPECT_EQ(shortFile.msgFolder, " Onbekend ");
  EXPECT_EQ(screen.text(),
            "No Area: 4. Check your SystemBbsDECNumbers in your .CFG file\n"
            "No Area: 5. Check your SystemBbsDECNumbers in your .CFG file\n");
  // Without a log path in the call, the message goes to the screen only.
  EXPECT_FALSE(board.exists("opus/QUIL.LOG"));
}

TEST_F(AreaFileTest, CompilerLogsAMissingAreaWhenLoggingIsOn) {
  ScreenCapture screen(run.screen);
  AreaRecord missing = readAreaFile(run, 7, "C:\\OPUS", AreaFileReader::kCompiler, "C:\\OPUS\\QUIL.LOG");
  EXPECT_EQ(missing.msgFolder, " Onbekend ");
  std::string log = board.read("opus/QUIL.LOG");
  // "! DD Mon HH:MM:SS " and the text.
  ASSERT_EQ(log.size(), 18 + std::string_view("No Area : '7', check the CFG.\r\n").size()) << log;
  EXPECT_EQ(log.substr(0, 2), "! ");
  EXPECT_EQ(log.substr(18), "No Area : '7', check the CFG.\r\n");
}

TEST_F(AreaFileTest, DoorEditorEndsWithExitCode1OnAMissingFile) {
  ScreenCapture screen(run.screen);
  testing::internal::CaptureStderr();
  // The stop is caught here and gives its exit code, so the test can go on to check both outputs.
  EXPECT_EQ(stopCodeOf([&] { readAreaFile(run, 4, "C:\\OPUS", AreaFileReader::kDoorEditor); }), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "quilmail: C:\\OPUS\\SYSTEM04.DAT is " + board.path() +
                                                        "/opus/SYSTEM04.DAT: No such file or directory\n");
  EXPECT_EQ(screen.text(), "No Area: 4. Check your SysOp_Msg_Area in your .CFG file\n");
}

}  // namespace
