/*
 * Exercises COM ports from both ends: the test holds the caller's side of a socketpair or pty
 * while the platform's Line calls serve the other side. A name goes into a ZORVIK_COMn variable,
 * LineNameText reads it back and LineOpen opens the port under it; bytes then pass through
 * LineRead and LineWrite and are compared with what the far end sent or received. The environment
 * and the ports outlive a single case, so loops that open COM1 again close it first. Tests on a
 * "telnet:" line drain the opening offer before they compare answers.
 */
#include "platform/serial_line.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

#include "gtest/gtest.h"
#include "platform/clock.h"
#include "platform/input_wait.h"
#include "platform/signals.h"
#include "support/fd_io.h"
#include "support/layer_test.h"

namespace {

using testsupport::Drain;
using testsupport::WriteAll;

using platform::LineKind;

// Reads what the line has for us, polling a little while for it to arrive.
std::string ReadLine(int port, size_t want, int tries = 50) {
  // Stops at `want` bytes or when the tries run out, so a line that stays silent or has hung up
  // gives a short string and not an endless wait. One read can bring up to 512 bytes, so the
  // result may be longer than `want`, and surplus bytes show up in the comparison.
  std::string out;
  uint8_t buf[512];
  for (int i = 0; i < tries && out.size() < want; ++i) {
    int n = platform::LineRead(port, buf, sizeof buf);
    if (n > 0) {
      out.append(reinterpret_cast<char*>(buf), static_cast<size_t>(n));
    } else {
      platform::LineWaitReadable(port, 20);
    }
  }
  return out;
}

// Clears the four port variables around each test and owns the descriptors that the tests open.
class SerialLineTest : public testsupport::PlatformTest {
 protected:
  void SetUp() override {
    testsupport::PlatformTest::SetUp();
    // A ZORVIK_COM variable set outside the tests would otherwise choose the line in place of the
    // defaults that some tests expect.
    for (int n = 1; n <= 4; ++n) unsetenv(("ZORVIK_COM" + std::to_string(n)).c_str());
  }
  void TearDown() override {
    testsupport::PlatformTest::TearDown();
    for (int n = 1; n <= 4; ++n) unsetenv(("ZORVIK_COM" + std::to_string(n)).c_str());
    // Closed last, so the base class's tear-down still finds these descriptors open.
    for (int fd : fds_) close(fd);
  }
  // Returns its argument so that a call such as dup can be wrapped in place. A test that closes a
  // kept descriptor itself must take it out of fds_ first, since the number may be in use again by
  // the time TearDown closes it.
  int Keep(int fd) {
    fds_.push_back(fd);
    return fd;
  }
  // A socketpair: ours is served as COM1 through `prefix` ("fd:", "telnet:", "socket:"); the
  // other end, returned, is the caller.
  int OpenSocketLine(const char* prefix = "fd:") {
    int sv[2];
    // EXPECT and not ASSERT here: a failing ASSERT does a bare return, which does not compile in a
    // function that returns int.
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    Keep(sv[0]);
    Keep(sv[1]);
    // With the prefix "fd:" and descriptor 7 the variable becomes "fd:7".
    setenv("ZORVIK_COM1", (prefix + std::to_string(sv[0])).c_str(), 1);
    EXPECT_TRUE(platform::LineOpen(1, platform::LineNameText(1)));
    return sv[1];
  }
  // A pty whose slave is served as COM1, by path (`as_device`) or inherited; returns
  // the master, and the slave in `slave`.
  int OpenPtyLine(bool as_device, int& slave) {
    int master = -1;
    char name[128];
    EXPECT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    Keep(master);
    Keep(slave);
    // Given the path, the line is opened as a device; given "fd:" it is served on the test's own
    // slave descriptor. Terminal settings belong to the terminal and not to a descriptor, so in
    // both cases tcgetattr on `slave` shows what the platform has set.
    std::string named = as_device ? std::string(name) : "fd:" + std::to_string(slave);
    setenv("ZORVIK_COM1", named.c_str(), 1);
    EXPECT_TRUE(platform::LineOpen(1, platform::LineNameText(1)));
    return master;
  }
  std::vector<int> fds_;
};

TEST_F(SerialLineTest, LineNamesParse) {
  struct Case {
    const char* text;
    LineKind kind;
    int fd;
    const char* path;
  } cases[] = {
      {"stdio", LineKind::kStdio, -1, ""},
      {"fd:5", LineKind::kDescriptor, 5, ""},
      {"fd:0", LineKind::kDescriptor, 0, ""},
      {"telnet:7", LineKind::kTelnet, 7, ""},
      {"/dev/ttyUSB0", LineKind::kDevice, -1, "/dev/ttyUSB0"},
      {"fd:", LineKind::kNone, -1, ""},
      {"fd:x1", LineKind::kNone, -1, ""},
      {"fd:-1", LineKind::kNone, -1, ""},
      {"telnet:", LineKind::kNone, -1, ""},
      {"fd:99999999999", LineKind::kNone, -1, ""},
      {"", LineKind::kNone, -1, ""},
  };
  // A name that does not parse must leave no half-filled result: the kind is kNone, the descriptor
  // -1 and the path empty. "fd:99999999999" belongs there because the number does not fit in a
  // 32-bit int.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    platform::LineName named = platform::ParseLineName(c.text);
    EXPECT_EQ(named.kind, c.kind);
    EXPECT_EQ(named.fd, c.fd);
    EXPECT_EQ(named.path, c.path);
  }
}

TEST_F(SerialLineTest, EnvironmentChoosesTheLine) {
  // With no variable set, port n falls back to the device numbered n - 1: COM1 is ttyS0 and COM4
  // is ttyS3.
  EXPECT_EQ(platform::LineNameText(1), "/dev/ttyS0");
  EXPECT_EQ(platform::LineNameText(4), "/dev/ttyS3");
  EXPECT_FALSE(platform::AnyLineUsesStdio());
  setenv("ZORVIK_COM2", "fd:3", 1);
  EXPECT_EQ(platform::LineNameText(2), "fd:3");
  EXPECT_FALSE(platform::AnyLineUsesStdio());
  setenv("ZORVIK_COM3", "stdio", 1);
  EXPECT_TRUE(platform::AnyLineUsesStdio());
  // AnyLineUsesStdio looks at all the ports, so COM3 has to be cleared or it would answer for the
  // COM4 cases below.
  unsetenv("ZORVIK_COM3");
  // The door's own standard descriptors by number are stdio too.
  for (const char* named : {"fd:0", "fd:1", "telnet:0", "fd:2"}) {
    SCOPED_TRACE(named);
    setenv("ZORVIK_COM4", named, 1);
    EXPECT_TRUE(platform::AnyLineUsesStdio());
  }
  setenv("ZORVIK_COM4", "telnet:5", 1);
  EXPECT_FALSE(platform::AnyLineUsesStdio());
  // Another descriptor of standard input is the same connection by another name.
  unsetenv("ZORVIK_COM2");
  // dup returns the lowest free number, which can be 3. COM2 had to lose its "fd:3" first, or it
  // could name this copy and make the socketpair check below report standard input too.
  int copy = Keep(dup(0));
  setenv("ZORVIK_COM4", ("fd:" + std::to_string(copy)).c_str(), 1);
  EXPECT_TRUE(platform::AnyLineUsesStdio());
  EXPECT_TRUE(platform::DescriptorIsStandardIo(copy));
  // A fresh socket is the counterpart to the copy: also a number above 2, but a different
  // connection, so the number alone cannot decide the answer.
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  Keep(sv[0]);
  Keep(sv[1]);
  setenv("ZORVIK_COM4", ("fd:" + std::to_string(sv[0])).c_str(), 1);
  EXPECT_FALSE(platform::AnyLineUsesStdio());
  EXPECT_FALSE(platform::DescriptorIsStandardIo(sv[0]));
  EXPECT_FALSE(platform::DescriptorIsStandardIo(-1));
}

TEST_F(SerialLineTest, TheOpenServesTheNameItIsGiven) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  Keep(sv[0]);
  Keep(sv[1]);
  const std::string named = "fd:" + std::to_string(sv[0]);
  setenv("ZORVIK_COM1", named.c_str(), 1);
  const std::string chosen = platform::LineNameText(1);
  // What the environment says after the choice does not change what is opened.
  setenv("ZORVIK_COM1", "/nonexistent/ttyS9", 1);
  ASSERT_TRUE(platform::LineOpen(1, chosen));
  EXPECT_EQ(platform::LineKindOf(1), LineKind::kDescriptor);
  uint8_t b = 'x';
  // The byte comes out at the other end of the pair, which shows that the socket was opened and
  // not the nonexistent device.
  EXPECT_EQ(platform::LineWrite(1, &b, 1), 1);
  char got = 0;
  EXPECT_EQ(read(sv[1], &got, 1), 1);
  EXPECT_EQ(got, 'x');
}

TEST_F(SerialLineTest, UnusableLinesStayClosed) {
  char file[] = "/tmp/zorvik-line-XXXXXX";
  // mkstemp creates a regular file and writes its name into `file`: a path that opens but is no
  // terminal.
  int tmp = mkstemp(file);
  ASSERT_GE(tmp, 0);
  Keep(tmp);
  struct Case {
    const char* what;
    std::string named;
  } cases[] = {
      {"missing device", "/nonexistent/ttyS9"},
      {"not a terminal", file},
      {"descriptor not open", "fd:987"},
      {"telnet descriptor not open", "telnet:988"},
      {"malformed", "fd:abc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    setenv("ZORVIK_COM2", c.named.c_str(), 1);
    EXPECT_FALSE(platform::LineOpen(2, platform::LineNameText(2)));
    EXPECT_FALSE(platform::LineIsOpen(2));
    EXPECT_FALSE(platform::LineCarrier(2));
    uint8_t b = 'x';
    // A port that was never opened takes 0 bytes. The answer -1 is what
    // HangUpsEndTheCarrierAndLeaveTheInputWait expects once the far end has gone.
    EXPECT_EQ(platform::LineWrite(2, &b, 1), 0);
  }
  // Ports run from 1 to 4, so 0 and 5 test the numbers just outside.
  EXPECT_FALSE(platform::LineOpen(0, platform::LineNameText(0)));
  EXPECT_FALSE(platform::LineOpen(5, platform::LineNameText(5)));
  unlink(file);
}

TEST_F(SerialLineTest, DeviceIsRawEightBitWithHupclOffAfterOpenAndClose) {
  int slave = -1;
  int master = OpenPtyLine(true, slave);
  EXPECT_EQ(platform::LineKindOf(1), LineKind::kDevice);
  struct termios t;
  ASSERT_EQ(tcgetattr(slave, &t), 0);
  // HUPCL makes the last close of a terminal drop DTR, which hangs up a modem, so it has to be off
  // already while the line is open.
  EXPECT_EQ(t.c_cflag & HUPCL, 0u);
  EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
  EXPECT_EQ(t.c_iflag & (ISTRIP | ICRNL | IXON), 0u);

  // Every byte value passes both ways unchanged.
  std::string all;
  // The 256 values include 0x03, 0x0D, 0x11 and 0x13, which a cooked terminal would act on or
  // change.
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  WriteAll(master, all);
  EXPECT_EQ(ReadLine(1, all.size()), all);
  int sent = 0;
  // LineWrite may take fewer bytes than it is offered, so the loop goes on from `sent`; 0 means
  // try again and a negative result fails the test.
  while (sent < 256) {
    int w = platform::LineWrite(1, reinterpret_cast<const uint8_t*>(all.data()) + sent, 256 - sent);
    ASSERT_GE(w, 0);
    sent += w;
  }
  EXPECT_EQ(Drain(master), all);

  platform::LineClose(1);
  ASSERT_EQ(tcgetattr(slave, &t), 0);
  EXPECT_EQ(t.c_cflag & HUPCL, 0u) << "closing must leave DTR raised";
}

TEST_F(SerialLineTest, DeviceSpeedAndFormat) {
  int slave = -1;
  OpenPtyLine(true, slave);
  // A rate without a termios constant takes the next lower one: 14400 lies between B9600 and
  // B19200 and gives B9600. Below the lowest rate B50 is used, as for 1.
  struct Case {
    int32_t bps;
    speed_t expect;
  } cases[] = {{2400, B2400}, {115200, B115200}, {19200, B19200}, {14400, B9600}, {1, B50}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bps);
    platform::LineSetSpeed(1, c.bps);
    struct termios t;
    ASSERT_EQ(tcgetattr(slave, &t), 0);
    EXPECT_EQ(cfgetospeed(&t), c.expect);
  }
  platform::LineSetSpeed(1, 0);  // never B0, which would drop DTR
  struct termios t;
  ASSERT_EQ(tcgetattr(slave, &t), 0);
  EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B50));

  // A pty forces CS8 and drops PARENB; odd parity and stop bits show.
  platform::LineSetFormat(1, 7, 1, 2);
  ASSERT_EQ(tcgetattr(slave, &t), 0);
  // Parity 1 leaves PARODD clear and 2 stop bits set CSTOPB. The second call turns both round,
  // parity 2 with 1 stop bit, so each flag is seen to be cleared as well as set.
  EXPECT_EQ(t.c_cflag & (PARODD | CSTOPB), static_cast<tcflag_t>(CSTOPB));
  platform::LineSetFormat(1, 8, 2, 1);
  ASSERT_EQ(tcgetattr(slave, &t), 0);
  EXPECT_EQ(t.c_cflag & (PARODD | CSTOPB), static_cast<tcflag_t>(PARODD));
}

TEST_F(SerialLineTest, InheritedTerminalIsRawWhileOpenAndRestoredAfter) {
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  Keep(master);
  Keep(slave);
  struct termios before;
  ASSERT_EQ(tcgetattr(slave, &before), 0);
  // Were the terminal raw from the start, the comparison with `before` after the close could not
  // tell a restore from doing nothing.
  ASSERT_NE(before.c_lflag & ICANON, 0u) << "a new pty starts cooked";
  setenv("ZORVIK_COM1", ("fd:" + std::to_string(slave)).c_str(), 1);
  ASSERT_TRUE(platform::LineOpen(1, platform::LineNameText(1)));
  struct termios t;
  ASSERT_EQ(tcgetattr(slave, &t), 0);
  EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
  EXPECT_EQ(t.c_iflag & (ISTRIP | ICRNL | IXON), 0u);
  EXPECT_EQ(t.c_oflag & OPOST, 0u);
  // Ctrl-C, Ctrl-S, CR and bit 8 arrive as bytes, nothing echoed.
  WriteAll(master, "\x03\x13\r\xe9");
  EXPECT_EQ(ReadLine(1, 4), "\x03\x13\r\xe9");
  // An echo would come back to the master, so nothing may be waiting there.
  EXPECT_EQ(Drain(master, 20), "");
  platform::LineClose(1);
  ASSERT_EQ(tcgetattr(slave, &t), 0);
  EXPECT_EQ(t.c_lflag, before.c_lflag);
  EXPECT_EQ(t.c_iflag, before.c_iflag);
  // F_GETFD gives -1 for a closed descriptor and 1 for one marked close-on-exec; 0 rules out both.
  EXPECT_EQ(fcntl(slave, F_GETFD), 0) << "the descriptor stays open for the BBS";
}

// Under the fake clock a wait with nothing ready moves the clock on; a descriptor
// still in the input wait that reads as ready would stop it.
bool InputWaitSleeps() {
  platform::FakeClockStart({2026, 1, 1, 4, 12, 0, 0, 0});
  // Read after the fake clock has started, so that both readings come from the same clock. A wait
  // of 100 that finds nothing ready moves it by exactly 100.
  int64_t before = platform::MonotonicMs();
  platform::WaitForInput(100);
  bool slept = platform::MonotonicMs() - before == 100;
  // Stopped before returning, so that later waits in the calling test run on real time again.
  platform::FakeClockStop();
  return slept;
}

TEST_F(SerialLineTest, HangUpsEndTheCarrierAndLeaveTheInputWait) {
  struct Case {
    const char* what;
    int kind;  // 0 socket peer closes, 1 pty master closes, 2 SIGHUP, 3 device's far end closes
  } cases[] = {{"socket peer closes", 0},
               {"pty master closes", 1},
               {"SIGHUP", 2},
               {"pty named by its path: master closes", 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int peer = -1;
    // Kinds 1 and 3 need a terminal, inherited or opened by path; 0 and 2 use a socket.
    if (c.kind == 1 || c.kind == 3) {
      int slave;
      peer = OpenPtyLine(c.kind == 3, slave);
    } else {
      peer = OpenSocketLine();
    }
    EXPECT_TRUE(platform::LineCarrier(1));
    // The caller's last words still arrive before the hang-up counts.
    WriteAll(peer, "bye");
    EXPECT_EQ(ReadLine(1, 3), "bye");
    // For SIGHUP the peer stays open, so the signal alone has to end the carrier.
    if (c.kind == 2) {
      platform::RaiseHangupForTest();
    } else {
      // The test closes this one itself, so it leaves fds_ before TearDown could close the same
      // number a second time.
      fds_.erase(std::find(fds_.begin(), fds_.end(), peer));
      close(peer);
    }
    // No read comes between the hang-up and this call: LineCarrier has to notice it by itself.
    EXPECT_FALSE(platform::LineCarrier(1));
    EXPECT_TRUE(InputWaitSleeps());
    uint8_t buf[8];
    EXPECT_EQ(platform::LineRead(1, buf, sizeof buf), 0);
    // After SIGHUP the socket still has both its ends, so the result of a write is left open
    // there.
    if (c.kind != 2) {
      EXPECT_EQ(platform::LineWrite(1, buf, 1), -1);
    }
    platform::LineClose(1);
    // The raised hang-up must not carry over, as the case after it expects a carrier again.
    platform::ResetForTests();
  }
}

// A device with nothing to read is an idle caller, not a hang-up: the line stays up,
// the input wait sleeps on it, and it carries bytes both ways afterwards.
TEST_F(SerialLineTest, IdleDeviceLineStaysUp) {
  int slave = -1;
  int master = OpenPtyLine(true, slave);
  uint8_t buf[64];
  // Reading 0 bytes again and again must not count as the end of input, unlike on the socket in
  // ReadingEndOfFileIsAHangUp.
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(platform::LineRead(1, buf, sizeof buf), 0);
    EXPECT_TRUE(platform::LineCarrier(1));
    platform::LineWaitReadable(1, 10);
  }
  EXPECT_TRUE(InputWaitSleeps()) << "an idle device must not wake the input wait";
  WriteAll(master, "typed");
  EXPECT_EQ(ReadLine(1, 5), "typed");
  EXPECT_EQ(platform::LineWrite(1, reinterpret_cast<const uint8_t*>("shown"), 5), 5);
  EXPECT_EQ(Drain(master), "shown");
  EXPECT_TRUE(platform::LineCarrier(1));
}

TEST_F(SerialLineTest, ReadingEndOfFileIsAHangUp) {
  int peer = OpenSocketLine();
  // Only the peer's sending side is shut, so it could still receive: end of input alone is enough
  // to drop the carrier.
  shutdown(peer, SHUT_WR);
  EXPECT_EQ(ReadLine(1, 1, 3), "");
  EXPECT_FALSE(platform::LineCarrier(1));
}

TEST_F(SerialLineTest, StdioServesTheDoorsOwnInputAndOutput) {
  int in[2], out[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe(out), 0);
  // Descriptors 0 and 1 belong to the whole test program, so they are saved here and put back
  // before anything is checked.
  int saved_in = dup(0), saved_out = dup(1);
  dup2(in[0], 0);
  dup2(out[1], 1);
  close(in[0]);
  close(out[1]);
  setenv("ZORVIK_COM3", "stdio", 1);
  // Results are only stored while descriptor 1 is the pipe: a failure message from the test
  // library would go into the pipe, and an ASSERT would return without restoring the descriptors.
  bool opened = platform::LineOpen(3, platform::LineNameText(3));
  WriteAll(in[1], "key");
  std::string got = ReadLine(3, 3);
  int w = platform::LineWrite(3, reinterpret_cast<const uint8_t*>("screen"), 6);
  bool carrier_before = platform::LineCarrier(3);
  close(in[1]);  // the BBS side goes away
  bool carrier_after = platform::LineCarrier(3);
  platform::LineClose(3);
  dup2(saved_in, 0);
  dup2(saved_out, 1);
  close(saved_in);
  close(saved_out);
  EXPECT_TRUE(opened);
  EXPECT_EQ(got, "key");
  EXPECT_EQ(w, 6);
  // The six bytes stay in the pipe until they are read, so they can be checked this late.
  EXPECT_EQ(Drain(out[0]), "screen");
  EXPECT_TRUE(carrier_before);
  EXPECT_FALSE(carrier_after);
  close(out[0]);
}

// Telnet: one stream of input cases, fed whole and byte by byte.
TEST_F(SerialLineTest, TelnetNegotiationIsTakenOutAndAnswered) {
  using namespace std::string_literals;
  const std::string iac = "\xff"s;
  // `in` is what the client sends, `data` what LineRead hands on and `answer` what goes back. A
  // request for an option not supported is refused, as 0xFF 0xFD 0x18 is with 0xFF 0xFC 0x18,
  // while a reply to our own offer gets no answer. The s suffix keeps strings with a zero byte
  // whole.
  struct Case {
    const char* what;
    std::string in;
    std::string data;
    std::string answer;
  } cases[] = {
      {"plain", "hello", "hello", ""},
      {"doubled 0xFF", "a" + iac + iac + "b",
       "a\xff"s
       "b",
       ""},
      {"client refuses nothing we asked", iac + "\xfd\x01"s + iac + "\xfd\x03x"s, "x", ""},
      {"client offers window size", iac + "\xfb\x1fy"s, "y", iac + "\xfe\x1f"s},
      {"client asks us for terminal type", iac + "\xfd\x18z"s, "z", iac + "\xfc\x18"s},
      {"subnegotiation skipped", iac + "\xfa\x18\x00VT100"s + iac + "\xf0q"s, "q", ""},
      {"Enter as CR LF and CR NUL", "a\r\nb\r\0c"s, "a\rb\rc"s, ""},
      {"a lone LF stays", "a\nb"s, "a\nb"s, ""},
      {"NOP and GA ignored", iac + "\xf1"s + iac + "\xf9k"s, "k", ""},
      {"client agrees to binary, then stops", iac + "\xfb\x00"s + iac + "\xfc\x00m"s, "m",
       iac + "\xfe\x00"s},
      {"client refuses our echo offer", iac + "\xfe\x01n"s, "n", ""},
      {"client takes our echo, then turns it off", iac + "\xfd\x01"s + iac + "\xfe\x01o"s, "o",
       iac + "\xfc\x01"s},
  };
  for (bool split : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (split ? " (byte by byte)" : ""));
      int peer = OpenSocketLine("telnet:");
      // Our opening offer: we echo, suppress go-ahead, binary both ways.
      EXPECT_EQ(Drain(peer),
                iac + "\xfb\x01"s + iac + "\xfb\x03"s + iac + "\xfb\x00"s + iac + "\xfd\x00"s);
      std::string got;
      if (split) {
        // Each byte arrives in a read of its own, so a command cut at any point must be remembered
        // between reads. Bytes inside a command yield no data, hence the few tries.
        for (char ch : c.in) {
          WriteAll(peer, std::string(1, ch));
          got += ReadLine(1, 1, 3);
        }
      } else {
        WriteAll(peer, c.in);
        // Each input ends in a data byte, so once that has been read the commands before it have
        // been handled and their answers can be drained.
        got = ReadLine(1, c.data.size());
      }
      EXPECT_EQ(got, c.data);
      EXPECT_EQ(Drain(peer), c.answer);
      platform::LineClose(1);
    }
  }
}

TEST_F(SerialLineTest, TelnetDoublesFfOnOutput) {
  int peer = OpenSocketLine("telnet:");
  Drain(peer);
  // Split in two because A is a hex digit and would be taken into the escape before it.
  const std::string text =
      "\xff\xfe\xff"
      "A";
  // The result counts the caller's bytes: 4 are accepted although 6 go out, both 0xFF being
  // doubled.
  EXPECT_EQ(platform::LineWrite(1, reinterpret_cast<const uint8_t*>(text.data()), 4), 4);
  EXPECT_EQ(Drain(peer),
            "\xff\xff\xfe\xff\xff"
            "A");
}

// A socket a drop file names: a relay of plain bytes sees only the door's bytes, 0xFF
// included; a telnet client that speaks up is answered, and from then on gets 0xFF
// doubled.
TEST_F(SerialLineTest, SocketLineStartsNoTelnetAndAnswersIt) {
  using namespace std::string_literals;
  int peer = OpenSocketLine("socket:");
  EXPECT_EQ(platform::LineKindOf(1), LineKind::kSocket);
  EXPECT_EQ(Drain(peer), "") << "no opening negotiation";
  const std::string text = "\xff\xfe A"s;
  auto send = [&] {
    return platform::LineWrite(1, reinterpret_cast<const uint8_t*>(text.data()),
                               static_cast<int>(text.size()));
  };
  EXPECT_EQ(send(), 4);
  EXPECT_EQ(Drain(peer), text);
  WriteAll(peer,
           "a\xff"
           "b");
  EXPECT_EQ(ReadLine(1, 3),
            "a\xff"
            "b");
  // The same request gets no answer on a "telnet:" line, which has offered to echo already; here
  // nothing was offered, so it is agreed to. The read below is what handles the command, so it has
  // to come before the second send.
  WriteAll(peer, "\xff\xfd\x01q"s);
  EXPECT_EQ(ReadLine(1, 1), "q");
  EXPECT_EQ(Drain(peer), "\xff\xfb\x01"s);
  EXPECT_EQ(send(), 4);
  EXPECT_EQ(Drain(peer), "\xff\xff\xfe A"s);
}

// A close waits for the other side to take the last bytes, at most a while.
TEST_F(SerialLineTest, CloseWaitsUntilThePeerHasTakenTheOutput) {
  int peer = OpenSocketLine("fd:");
  const std::string screen(3000, 'x');
  ASSERT_EQ(platform::LineWrite(1, reinterpret_cast<const uint8_t*>(screen.data()),
                                static_cast<int>(screen.size())),
            3000);
  // Set by the reader thread and read by the test's own thread, hence atomic.
  std::atomic<bool> reading{false};
  std::thread reader([&] {
    usleep(300 * 1000);
    reading = true;  // nothing can be taken before this
    EXPECT_EQ(Drain(peer), screen);
  });
  platform::LineClose(1);
  EXPECT_TRUE(reading) << "the close returned before the caller took the screen";
  // The thread uses `peer` by reference, so it has to finish before `peer` is given a new
  // descriptor.
  reader.join();
  // A peer that never reads holds a close up for the limit only.
  peer = OpenSocketLine("fd:");
  ASSERT_GT(platform::LineWrite(1, reinterpret_cast<const uint8_t*>(screen.data()), 3000), 0);
  platform::LineClose(1);
  EXPECT_FALSE(platform::LineIsOpen(1));
}

TEST_F(SerialLineTest, TelnetRequestFloodKeepsMemoryBounded) {
  int peer = OpenSocketLine("telnet:");
  // The caller never reads; every request wants an answer.
  int small = 4096;
  // A small receive buffer makes the unread answers back up early.
  setsockopt(peer, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  std::string flood;
  for (int i = 0; i < 20000; ++i) flood += "\xff\xfd\x18";
  int flags = fcntl(peer, F_GETFL);
  // One thread both sends the flood and reads the line. A blocking write to a full socket would
  // never return, because the LineRead that makes room comes after it.
  fcntl(peer, F_SETFL, flags | O_NONBLOCK);
  size_t off = 0;
  uint8_t buf[512];
  for (int round = 0; round < 2000 && off < flood.size(); ++round) {
    // A write that finds no room returns -1 and leaves `off` where it was, so the next round
    // offers the same bytes again. The round limit ends the loop should the line stop reading.
    ssize_t n = write(peer, flood.data() + off, flood.size() - off);
    if (n > 0) off += static_cast<size_t>(n);
    EXPECT_EQ(platform::LineRead(1, buf, sizeof buf), 0);
  }
  // All 60000 bytes were taken in, so answers that cannot be sent neither stop the reading nor
  // count as a hang-up.
  EXPECT_EQ(off, flood.size());
  EXPECT_TRUE(platform::LineCarrier(1));
}

}  // namespace
