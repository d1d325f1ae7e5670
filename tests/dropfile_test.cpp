/*
 * Parsing is checked on texts built field by field: one helper fills in a plausible door file,
 * another joins the fields with the chosen line end, and the parser's result is compared with the
 * expected fields. An empty string from parseDropFile means success, and any other string is the
 * exact complaint, so the tests compare it word for word. The last test hands parsed files to
 * dropFileLine and checks which line it picks from the handle, the comm type and the configured
 * line.
 */
#include "door/dropfile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "common/runcontext.h"
#include "platform/clock.h"
#include "support/tempdir.h"

namespace {

// The lines joined, each ended by end.
std::string lines(const std::vector<std::string>& fields, const std::string& end = "\r\n") {
  std::string text;
  for (const std::string& f : fields) text += f + end;
  return text;
}

std::vector<std::string> door32(std::string comm, std::string handle, std::string security = "96",
                                std::string emulation = "1", std::string node = "7") {
  return {comm, handle, "38400", "Board 1.0", "4", "Mary Jones", "mary", security, "60", emulation, node};
}

// The 52 lines of DOOR.SYS; the password on line 14.
std::vector<std::string> doorSys(std::string com = "COM1:", std::string node = "7", std::string security = "96",
                                 std::string graphics = "GR") {
  std::vector<std::string> f = {com,      "38400", "8",        node,  "38400", "Y",  "N", "Y",  "Y",
                                "Mary Jones", "Town", "555-1234", "555-5678", "Sesame", security, "12", "12/20/26",
                                "3600",   "60",    graphics};
  while (f.size() < 52) f.push_back("0");
  return f;
}

std::vector<std::string> firstOf(std::vector<std::string> fields, size_t count) {
  fields.resize(count);
  return fields;
}

struct Parsed {
  DropFileKind kind;
  CommType comm;
  int handle;
  uint8_t privilege;
  bool ansi;
  uint8_t node;
};

void expectParsed(const std::string& text, const Parsed& want, const std::string& what) {
  DropFile drop;
  // The ASSERT leaves only this helper, so the calling test goes on with its next case; what tells
  // the cases apart in the output.
  ASSERT_EQ(parseDropFile(text, drop), "") << what;
  EXPECT_EQ(drop.kind, want.kind) << what;
  EXPECT_EQ(drop.commType, want.comm) << what;
  EXPECT_EQ(drop.handle, want.handle) << what;
  // Both builders put in the same name, so Parsed has no field for it.
  EXPECT_EQ(drop.name, "Mary Jones") << what;
  EXPECT_EQ(drop.privilege, want.privilege) << what;
  EXPECT_EQ(drop.ansi, want.ansi) << what;
  EXPECT_EQ(drop.node, want.node) << what;
}

}  // namespace

TEST(DropFileParse, Door32AsTheBoardsWriteIt) {
  using K = DropFileKind;
  using C = CommType;
  expectParsed(lines(door32("2", "5")), {K::kDoor32, C::kTelnet, 5, 96, true, 7}, "telnet with a socket");
  expectParsed(lines(door32("2", "-1"), "\n"), {K::kDoor32, C::kTelnet, -1, 96, true, 7}, "stdio door, LF");
  expectParsed(lines(door32("0", "-1", "300", "0", "255")), {K::kDoor32, C::kLocal, -1, 255, false, 255},
               "local; 300 counts as 255");
  // The handle here is too large for a 32-bit int and must still come out as -1, not as an
  // overflowed number. Emulation 3 counts as ANSI just as 1 does.
  expectParsed(lines(door32(" 1 ", "-99999999999", "0", "3", " 1")), {K::kDoor32, C::kSerial, -1, 0, true, 1},
               "any negative handle is none; blanks round the numbers");
}

TEST(DropFileParse, DoorSysIsToldByItsFirstLine) {
  using K = DropFileKind;
  using C = CommType;
  expectParsed(lines(doorSys()), {K::kDoorSys, C::kSerial, -1, 96, true, 7}, "52 lines, GR");
  expectParsed(lines(doorSys("COM0:", "12", "1000", "NG"), "\n"), {K::kDoorSys, C::kLocal, -1, 255, false, 12},
               "local, NG, LF");
  expectParsed(lines(firstOf(doorSys("com2", "3", "10", "7e"), 20)), {K::kDoorSys, C::kSerial, -1, 10, false, 3}, "the first 20 lines, lower case");
}

TEST(DropFileParse, WhatIsWrongIsNamedByItsLine) {
  // 1073741824 is 2 to the 30th: it would fit a 32-bit int and is refused all the same. The
  // 19-line text is told it needs 20, not 11, so the kind is settled before the lines are counted.
  struct Case {
    std::string text, wrong;
  } cases[] = {
      {"", "0 lines, 11 needed"},
      {lines(door32("2", "-")), "line 2 is not a number"},
      {lines(door32("2", "1073741824")), "line 2 is not a number"},
      {lines(door32("4", "0")), "line 1 is no comm type (0 local, 1 serial, 2 telnet)"},
      {lines(firstOf(doorSys(), 19)), "19 lines, 20 needed"},
      {lines(doorSys("COM1:", "256")), "line 4 is no node number (1 to 255)"},
      {lines(doorSys("COM1:", "7", "-1")), "line 15 is not a number"},
      {lines(doorSys("COM1:", "7", "96", "ANSI")), "line 20 is no graphics mode (GR, NG or 7E)"},
      {lines(doorSys("COMX:")), "line 1 is not a number"},
  };
  for (const Case& c : cases) {
    DropFile drop;
    EXPECT_EQ(parseDropFile(c.text, drop), c.wrong) << c.text;
  }
  std::vector<std::string> noName = doorSys();
  noName[9] = "  ";
  DropFile drop;
  EXPECT_EQ(parseDropFile(lines(noName), drop), "line 10 holds no name");
}

TEST(DropFileParse, ThePasswordIsNeverKept) {
  DropFile drop;
  ASSERT_EQ(parseDropFile(lines(doorSys()), drop), "");
  EXPECT_EQ(drop.name.find("Sesame"), std::string::npos);
}

TEST(DropFileLine, AnOpenHandleIsTheLineElseTheConfiguredLineElseStdio) {
  RunContext run{platform::hostClock()};
  // A value left in the environment of the test run must not decide the line.
  unsetenv("QUILMAIL_LINE");
  DropFile drop;
  ASSERT_EQ(parseDropFile(lines(door32("2", "1")), drop), "");  // standard output: open
  EXPECT_EQ(dropFileLine(run, drop, ""), "fd:1");
  EXPECT_EQ(dropFileLine(run, drop, "/dev/ttyS1"), "fd:1");
  // The handle is still 1 and open; the comm type alone turns it down.
  drop.commType = CommType::kLocal;
  EXPECT_EQ(dropFileLine(run, drop, ""), "stdio");
  EXPECT_EQ(dropFileLine(run, drop, "/dev/ttyS1"), "/dev/ttyS1");
  ASSERT_EQ(parseDropFile(lines(doorSys()), drop), "");
  EXPECT_EQ(dropFileLine(run, drop, ""), "stdio");

  ASSERT_EQ(parseDropFile(lines(door32("2", "999")), drop), "");
  // The capture has to start before the call that prints the warning; reading it back ends it.
  testing::internal::CaptureStderr();
  EXPECT_EQ(dropFileLine(run, drop, ""), "stdio");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "quilmail: the drop file's handle 999 (line 2) is not open; the line is standard input and output\n");
}
