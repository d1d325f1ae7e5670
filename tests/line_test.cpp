// The line drivers and the local terminal's decoders: telnet on a socket,
// code page 437, and the real drivers on a socket pair, a pipe, a closed
// descriptor, a plain file and a pseudo-terminal as a serial device.
#include "platform/line.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/telnet.h"
#include "platform/terminal.h"
#include "platform/utf8line.h"
#include "support/tempdir.h"

namespace {

// ---- Telnet ----

struct TelnetCase {
  const char* name;
  // A case with a NUL inside gives its length explicitly, since a plain literal would end at the
  // NUL.
  std::string received;
  std::string data;
  // What goes back to the peer, as raw telnet bytes; empty where an answer is not called for.
  std::string replies;
};

class TelnetReceive : public ::testing::TestWithParam<TelnetCase> {};

TEST_P(TelnetReceive, TakesOutCommandsAndAnswersRequests) {
  platform::Telnet telnet;
  std::string data, replies;
  telnet.receive(GetParam().received, data, replies);
  EXPECT_EQ(data, GetParam().data);
  EXPECT_EQ(replies, GetParam().replies);
}

// A request is refused with its opposite: DO 0x18 (ff fd 18) is answered WONT 0x18 (ff fc 18), and
// WILL 0x1f (ff fb 1f) is answered DONT 0x1f (ff fe 1f). Answering a repeat, or a DONT or WONT,
// could set two ends replying to each other without end. Literals are split before a b because a
// hex escape would otherwise swallow it as a further digit.
INSTANTIATE_TEST_SUITE_P(
    Cases, TelnetReceive,
    ::testing::Values(
        TelnetCase{"PlainText", "hello", "hello", ""},
        TelnetCase{"CrLfIsOneCr", "a\r\nb", "a\rb", ""},
        TelnetCase{"CrNulIsOneCr", std::string("a\r\0b", 4), "a\rb", ""},
        TelnetCase{"LoneCrStays", "a\rb", "a\rb", ""},
        TelnetCase{"DoubledIacIsOneByte", "a\xff\xff" "b", "a\xff" "b", ""},
        TelnetCase{"AcknowledgementsOfOurOffersNeedNoAnswer", "\xff\xfd\x01\xff\xfd\x03\xff\xfb\x03x", "x", ""},
        TelnetCase{"UnknownDoIsRefused", "\xff\xfd\x18x", "x", "\xff\xfc\x18"},
        TelnetCase{"UnknownWillIsRefused", "\xff\xfb\x1fx", "x", "\xff\xfe\x1f"},
        TelnetCase{"RepeatedRequestIsAnsweredOnce", "\xff\xfd\x18\xff\xfd\x18", "", "\xff\xfc\x18"},
        TelnetCase{"DontAndWontNeedNoAnswer", "\xff\xfe\x01\xff\xfc\x05z", "z", ""},
        TelnetCase{"SubNegotiationIsRemoved", std::string("a\xff\xfa\x18\x00xterm\xff\xf0" "b", 13), "ab", ""},
        TelnetCase{"IacInsideSubNegotiation", "\xff\xfa\x18\xff\xff\xff\xf0q", "q", ""},
        TelnetCase{"TwoByteCommandIsRemoved", "a\xff\xf1\xff\xf9" "b", "ab", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// The decoder has to remember that its last byte was a CR, and receive appends to data instead of
// replacing it.
TEST(Telnet, CrAtTheEndOfOneReadAndLfAtTheStartOfTheNextIsOneCr) {
  platform::Telnet telnet;
  std::string data, replies;
  telnet.receive("abc\r", data, replies);
  EXPECT_EQ(data, "abc\r");  // delivered at once, not held back
  telnet.receive("\ndef", data, replies);
  EXPECT_EQ(data, "abc\rdef");
}

// The three bytes of DO 0x18 arrive in three reads, so the state between them lives in the Telnet
// object. A decoder that started afresh with each read would let fd and 18 through as data.
TEST(Telnet, CommandSplitAcrossReads) {
  platform::Telnet telnet;
  std::string data, replies;
  telnet.receive("a\xff", data, replies);
  telnet.receive("\xfd", data, replies);
  telnet.receive("\x18" "b", data, replies);
  EXPECT_EQ(data, "ab");
  EXPECT_EQ(replies, "\xff\xfc\x18");
}

TEST(Telnet, BinaryTransmissionCarriesCrLfAndCrNulAsTheyAreUntilItEnds) {
  using namespace std::string_literals;
  platform::Telnet telnet;
  std::string data, replies;
  // Refused while no transfer runs.
  telnet.receive("\xff\xfd\x00"s, data, replies);
  EXPECT_EQ(replies, "\xff\xfc\x00"s);
  EXPECT_EQ(telnet.setBinary(true), "\xff\xfb\x00\xff\xfd\x00"s);
  replies.clear();
  // The client's consent needs no answer; data passes byte for byte.
  telnet.receive("\xff\xfd\x00\xff\xfb\x00" "a\r\nb\r\x00" "c\xff\xff"s, data, replies);
  EXPECT_EQ(replies, "");
  EXPECT_EQ(data, "a\r\nb\r\x00" "c\xff"s);
  EXPECT_EQ(telnet.setBinary(false), "\xff\xfc\x00\xff\xfe\x00"s);
  data.clear();
  telnet.receive("\xff\xfc\x00\xff\xfe\x00" "d\r\ne"s, data, replies);
  EXPECT_EQ(data, "d\re");
  EXPECT_EQ(replies, "");
}

// Outgoing data needs this because a single 0xff would be read by the peer as the start of a
// command.
TEST(Telnet, EscapeDoublesIac) {
  std::string out;
  platform::Telnet::escape("a\xff" "b\xff", out);
  EXPECT_EQ(out, "a\xff\xff" "b\xff\xff");
}

// ---- Code page 437 ----

TEST(Cp437, EveryHighByteGoesToUtf8AndBack) {
  for (int b = 0x80; b <= 0xFF; ++b) {
    std::string_view utf8 = platform::cp437ToUtf8(uint8_t(b));
    // Characters beyond ASCII take at least two bytes in UTF-8; a shorter result would mean the
    // byte was passed through untranslated.
    ASSERT_GE(utf8.size(), 2u) << b;
    uint32_t cp = 0;
    unsigned char lead = uint8_t(utf8[0]);
    // The lead byte of a two-byte character holds 5 bits of the code point, that of a three-byte
    // one 4. For 0xC4 the bytes are e2 94 80: 2, then 2 << 6 | 0x14 = 0x94, then 0x94 << 6 | 0 =
    // 0x2500. Code page 437 has no character that needs four bytes.
    cp = utf8.size() == 2 ? (lead & 0x1F) : (lead & 0x0F);
    for (size_t i = 1; i < utf8.size(); ++i) cp = (cp << 6) | (uint8_t(utf8[i]) & 0x3F);
    EXPECT_EQ(platform::unicodeToCp437(cp), b) << b;
  }
  EXPECT_EQ(platform::cp437ToUtf8(0xC4), "─");
  EXPECT_EQ(platform::cp437ToUtf8(0x82), "é");
  EXPECT_EQ(platform::cp437ToUtf8('A'), "A");
  EXPECT_EQ(platform::cp437ToUtf8(0x1b), "\x1b");  // control characters pass unchanged
  EXPECT_EQ(platform::unicodeToCp437(0x20AC), 0);   // the euro sign has no place in it
}

// ---- The real drivers ----

class LineEnv : public ::testing::Test {
 protected:
  // Cleared before the test as well as after it: a value from the developer's shell would override
  // the names under test, and one set here would leak into later tests of the same process.
  void SetUp() override { unsetenv("QUILMAIL_LINE"); }
  void TearDown() override { unsetenv("QUILMAIL_LINE"); }
};

TEST_F(LineEnv, EnvironmentOverridesTheConfiguredName) {
  EXPECT_EQ(platform::effectiveLineName("/dev/ttyS1"), "/dev/ttyS1");
  setenv("QUILMAIL_LINE", "fd:5", 1);
  EXPECT_EQ(platform::effectiveLineName("/dev/ttyS1"), "fd:5");
  setenv("QUILMAIL_LINE", "", 1);
  EXPECT_EQ(platform::effectiveLineName(""), "");
}

TEST(OpenLine, LinesThatCannotBeOpened) {
  TempDir dir;
  dir.write("plain", "not a device");
  // Duplicating and closing at once yields a number that is well formed but no longer open, which
  // a fixed number could not promise.
  int closedFd = ::dup(0);
  ::close(closedFd);
  // The names fail at different stages: a closed descriptor, no number, a malformed number, one
  // too large for an int, a file that is no terminal, and a path that does not exist.
  const std::string names[] = {
      "fd:" + std::to_string(closedFd), "fd:", "fd:x1", "fd:99999999999", dir / "plain", dir / "missing",
  };
  for (const std::string& name : names) EXPECT_EQ(platform::openLine(name, 0, nullptr), nullptr) << name;
}

TEST(OpenLine, AFailureGivesTheHostsReason) {
  TempDir dir;
  dir.write("plain", "not a device");
  int closedFd = ::dup(0);
  ::close(closedFd);
  // A name without a usable number is EINVAL, before any descriptor is touched; a well-formed
  // number that is not open is EBADF. The plain file does exist, so its reason is ENOTTY, not
  // ENOENT.
  const struct {
    std::string name;
    int error;
  } cases[] = {
      {"fd:" + std::to_string(closedFd), EBADF}, {"fd:", EINVAL},         {"fd:x1", EINVAL},
      {dir / "plain", ENOTTY},                   {dir / "missing", ENOENT},
  };
  for (const auto& c : cases) {
    // Reset for each case, so that a reason left by the case before cannot satisfy the check.
    int error = 0;
    EXPECT_EQ(platform::openLine(c.name, 0, nullptr, &error), nullptr) << c.name;
    EXPECT_EQ(error, c.error) << c.name;
  }
}

// Case is ignored but the whole name must match: a trailing space, a prefix or a path that ends in
// stdio is a different name.
TEST(OpenLine, StdioIsNamedInAnyCase) {
  for (std::string_view name : {"stdio", "STDIO", "StdIo"}) EXPECT_TRUE(platform::isStdioLineName(name)) << name;
  for (std::string_view name : {"stdio ", "std", "/dev/stdio", "fd:0", ""}) {
    EXPECT_FALSE(platform::isStdioLineName(name)) << name;
  }
}

// With no name configured, the port number makes the device: 3 gives /dev/ttyS3. A configured name
// comes before the port, and the environment before both, and the note says which of them decided.
TEST_F(LineEnv, TheNoteNamesTheLineItsSourceAndTheReason) {
  EXPECT_EQ(platform::lineOpenNote("", 3, ENOENT),
            "quilmail: cannot open the line /dev/ttyS3 (COMPORT 3, no QUILMAIL_LINE set): No such file or directory");
  EXPECT_EQ(platform::lineOpenNote("fd:4", 0, EBADF),
            "quilmail: cannot open the line fd:4 (QUILMAIL_LINE of the configuration): Bad file descriptor");
  setenv("QUILMAIL_LINE", "/dev/ttyUSB0", 1);
  EXPECT_EQ(platform::lineOpenNote("fd:4", 0, EACCES),
            "quilmail: cannot open the line /dev/ttyUSB0 (QUILMAIL_LINE of the environment): Permission denied");
}

// The test plays the caller on sv[1] while the line works on sv[0].
TEST(OpenLine, SocketSpeaksTelnet) {
  int sv[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  auto line = platform::openLine("fd:" + std::to_string(sv[0]), 0, nullptr);
  ASSERT_NE(line, nullptr);
  char buf[64];
  // This end blocks, so the read returns only because opening the line has already sent the
  // greeting.
  ssize_t n = ::read(sv[1], buf, sizeof buf);
  EXPECT_EQ(std::string(buf, size_t(n)), platform::Telnet::greeting());

  EXPECT_TRUE(line->carrier());
  EXPECT_FALSE(line->receiveWaiting());
  // The count is of the caller's bytes, not of those on the wire: 3 are taken, though the doubled
  // 0xff makes them 4.
  EXPECT_EQ(line->transmit("x\xffy"), 3u);
  EXPECT_TRUE(line->transmitEmpty());
  n = ::read(sv[1], buf, sizeof buf);
  EXPECT_EQ(std::string(buf, size_t(n)), "x\xff\xffy");

  // Seven bytes: a three-byte request, "hi" and CR LF. Receiving removes the request, folds CR LF
  // into one CR and sends the refusal read below.
  ASSERT_EQ(::write(sv[1], "\xff\xfd\x18hi\r\n", 7), 7);
  std::string got;
  while (line->receiveWaiting()) got += char(line->receive());
  EXPECT_EQ(got, "hi\r");
  n = ::read(sv[1], buf, sizeof buf);
  EXPECT_EQ(std::string(buf, size_t(n)), "\xff\xfc\x18");

  ::close(sv[1]);
  EXPECT_FALSE(line->receiveWaiting());
  EXPECT_FALSE(line->carrier());
  // Writing to a socket whose peer is gone raises SIGPIPE by default, which would end the whole
  // test program instead of giving 0.
  EXPECT_EQ(line->transmit("gone"), 0u);
  ::close(sv[0]);
}

TEST(OpenLine, OnlyADevicePathIsASevenBitLine) {
  int sv[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  auto socket = platform::openLine("fd:" + std::to_string(sv[0]), 0, nullptr);
  ASSERT_NE(socket, nullptr);
  EXPECT_FALSE(socket->sevenBit());
  // O_NOCTTY keeps the pseudo-terminal from becoming the controlling terminal of the test process.
  int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  // The other side of the pair can be opened by its name only after grantpt and unlockpt.
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  auto device = platform::openLine(::ptsname(master), 0, nullptr);
  ASSERT_NE(device, nullptr);
  EXPECT_TRUE(device->sevenBit());
  // Released while the master is still open, so the line is not torn down on a terminal that has
  // already hung up.
  device.reset();
  ::close(master);
  socket.reset();
  ::close(sv[0]);
  ::close(sv[1]);
}

// The three bytes wait in the socket's buffer after the peer has closed. The loop asks for the
// carrier first, so the carrier has to hold until they are read; dropping it at the close would
// lose them.
TEST(OpenLine, DataSentBeforeAHangUpIsStillRead) {
  int sv[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  auto line = platform::openLine("fd:" + std::to_string(sv[0]), 0, nullptr);
  ASSERT_NE(line, nullptr);
  ASSERT_EQ(::write(sv[1], "bye", 3), 3);
  ::close(sv[1]);
  std::string got;
  while (line->carrier() && line->receiveWaiting()) got += char(line->receive());
  EXPECT_EQ(got, "bye");
  EXPECT_FALSE(line->receiveWaiting());
  EXPECT_FALSE(line->carrier());
  ::close(sv[0]);
}

TEST(OpenLine, PeerThatStopsReadingFillsTheLineWithoutBlocking) {
  int sv[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  auto line = platform::openLine("fd:" + std::to_string(sv[0]), 0, nullptr);
  ASSERT_NE(line, nullptr);
  std::string block(65536, 'z');
  size_t total = 0;
  // 100 blocks of 65536 bytes are 6553600 bytes, well beyond the usual socket buffer, and sv[1] is
  // not read at all. A transmit that blocked would hang the test here.
  for (int i = 0; i < 100; ++i) total += line->transmit(block);
  EXPECT_LT(total, size_t(100) * block.size());  // refused once full, never blocked
  EXPECT_FALSE(line->transmitEmpty());
  // The wait names the socket's own descriptor, so a caller can sleep on it instead of trying
  // again in a loop.
  platform::LineWait wait = line->waitFor(true);
  EXPECT_EQ(wait.item.fd, sv[0]);
  ::close(sv[0]);
  ::close(sv[1]);
}

// ---- The line of a caller on a UTF-8 terminal ----

// A line that takes at most accept bytes per transmit.
class NarrowLine : public platform::Line {
 public:
  bool carrier() override { return true; }
  bool receiveWaiting() override { return head < input.size(); }
  // There is no bounds check: call it only after receiveWaiting has returned true.
  uint8_t receive() override { return uint8_t(input[head++]); }
  bool sevenBit() override { return serial; }
  size_t transmit(std::string_view bytes) override {
    // With accept at 0 the line refuses everything, which is how the tests stand in for a full
    // one.
    size_t take = std::min(bytes.size(), accept);
    sent.append(bytes.substr(0, take));
    ++calls;
    return take;
  }
  // Since this is true whatever happens, a false from the wrapping line can only come from bytes
  // that it holds itself.
  bool transmitEmpty() override { return true; }
  void purge() override { ++purges; }
  void setDtr(bool) override {}
  void enableFlowControl() override {}
  // Kept apart from sent, so a test can tell the sysop's copy from the caller's bytes.
  void localDisplay(std::string_view text) override { local += text; }
  platform::LineWait waitFor(bool) override { return {}; }

  size_t accept = SIZE_MAX;
  // The answer of sevenBit, which makes this line pass for a serial device.
  bool serial = false;
  std::string input;
  size_t head = 0;
  std::string sent, local;
  int calls = 0, purges = 0;
};

// "a\xC4" is two bytes in code page 437 but four in UTF-8, so with accept at 1 the wrapper has to
// call the inner line again and again within one transmit. It answers 2, counting in the caller's
// bytes.
TEST(Utf8Line, WhatTheInnerLineCannotTakeIsHeldAndNotDrained) {
  NarrowLine inner;
  inner.accept = 1;
  std::unique_ptr<platform::Line> line = platform::utf8Line(inner);
  // The whole code page 437 text is taken; its UTF-8 goes a byte at a time.
  EXPECT_EQ(line->transmit("a\xC4"), 2u);
  EXPECT_EQ(inner.sent, "a─");  // the inner line kept taking one byte
  inner.accept = 0;
  // Taken although the inner line accepts nothing: the three UTF-8 bytes are held whole, so a
  // character is not lost halfway.
  EXPECT_EQ(line->transmit("\xC4"), 1u);
  EXPECT_FALSE(line->transmitEmpty());  // held: nothing left yet
  EXPECT_EQ(line->transmit("z"), 0u);   // nothing more is taken while held
  inner.accept = 2;
  // Asking also pushes what is held: no other call comes between, and the three bytes go out as
  // two and then one.
  EXPECT_TRUE(line->transmitEmpty());
  EXPECT_EQ(inner.sent, "a──");
  line->localDisplay("\xC4");
  EXPECT_EQ(inner.local, "\xC4");  // the sysop's copy is not translated
}

// The purge has to empty the wrapper's own store and reach the inner line too. The inner line is
// opened wide afterwards, so any byte still held would show up in sent.
TEST(Utf8Line, PurgeDropsWhatIsHeld) {
  NarrowLine inner;
  inner.accept = 0;
  std::unique_ptr<platform::Line> line = platform::utf8Line(inner);
  EXPECT_EQ(line->transmit("\xDB"), 1u);
  line->purge();
  EXPECT_EQ(inner.purges, 1);
  inner.accept = SIZE_MAX;
  EXPECT_TRUE(line->transmitEmpty());
  EXPECT_EQ(inner.sent, "");
}

// The four bytes of the two letters are dropped rather than decoded to code page 437, as they
// would be on a line that is not seven-bit.
TEST(Utf8Line, ASevenBitLineDropsWhatIsNotAscii) {
  NarrowLine inner;
  inner.serial = true;
  inner.input = "a\xC3\xA9\xC3\x9F" "b";  // é and ß as UTF-8
  std::unique_ptr<platform::Line> line = platform::utf8Line(inner);
  EXPECT_TRUE(line->sevenBit());
  std::string got;
  while (line->receiveWaiting()) got += char(line->receive());
  EXPECT_EQ(got, "ab");
}

TEST(Utf8Line, ReceivedUtf8ArrivesAsCodePage437) {
  NarrowLine inner;
  inner.input = "\x1b[A é─€\xFF\xA9\x0e\x0f\r";
  std::unique_ptr<platform::Line> line = platform::utf8Line(inner);
  std::string got;
  while (line->receiveWaiting()) got += char(line->receive());
  // ANSI bytes as they are, the euro sign (no place in code page 437) as a
  // Unicode run; a byte that begins no character, a stray continuation
  // byte and the marks of a run (SO, SI) that the caller sent give nothing.
  EXPECT_EQ(got, "\x1b[A \x82\xC4\x0e\xe2\x82\xac\x0f\r");
}

}  // namespace
