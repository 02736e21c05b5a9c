/*
 * Drives the COM port driver over real kernel lines, with the test playing the caller at the far
 * end. A fixture puts a descriptor or device name in a ZORVIK_COM variable, then calls ComOpen, so
 * the variable has to be set first. Received bytes pass through the ring in ComDriver(), whose
 * indices and XoffHold flag the tests read directly. Output is gathered and goes out on a flush, a
 * wait, a close, a full buffer or a write after the gather time. Tests that hold output block the
 * main thread in a flush, so a second thread plays the caller and is joined before results are
 * checked.
 */
#include "doorkit/serial_driver.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "doorkit/caller_charset.h"
#include "doorkit/console.h"
#include "gtest/gtest.h"
#include "platform/clock.h"
#include "platform/input_wait.h"
#include "platform/serial_line.h"
#include "platform/signals.h"
#include "support/fd_io.h"
#include "support/layer_test.h"

namespace {

using testsupport::Drain;
using testsupport::WriteAll;

using doorkit::ComDriver;

// Output handed to the line at once, as it is when the door next waits: the flow
// control below acts on it there.
void WriteOut(std::string_view s) {
  // ComWrite by itself may only gather the bytes; without the flush the far end could find nothing
  // to read, and a hold would not be met here.
  doorkit::ComWrite(s);
  doorkit::ComFlush();
}
void WriteCharOut(uint8_t c) {
  doorkit::ComWriteChar(c);
  doorkit::ComFlush();
}

// Reads `n` bytes the way the key wait does: ComCharReady, then ComReadChar.
std::string ReadKeys(size_t n, int tries = 100) {
  // `tries` limits silence, not the total time: each byte sets the count back, so the default
  // gives up after about a second (100 waits of 10 ms) with nothing arriving. The result is then
  // shorter than `n`, and the caller's comparison fails instead of hanging.
  std::string out;
  for (int i = 0; i < tries && out.size() < n; ++i) {
    if (doorkit::ComCharReady()) {
      out.push_back(static_cast<char>(doorkit::ComReadChar()));
      i = 0;
    } else {
      doorkit::ComWaitInput(10);
    }
  }
  return out;
}

// One slot stays unused, since equal indices mean an empty ring. With 1024 slots and RxRead at 0,
// the ring is full at RxWrite 1023: (1023 + 1) % 1024 is 0 again.
bool RingFull() {
  const auto& d = ComDriver();
  return (d.RxWrite + 1) % doorkit::kRxRingSize == d.RxRead;
}

// The two kinds of line differ in the kernel: a pty has a terminal layer with settings and buffers
// of its own between the ends, a socketpair has none.
enum class Peer { kSocket, kPty };
void PrintTo(Peer p, std::ostream* os) { *os << (p == Peer::kSocket ? "socketpair" : "pty"); }

// COM1 served by a socketpair or a pty (inherited as fd:N); `peer_` is the caller.
class SerialDriverTest : public testsupport::DoorkitTest,
                         public ::testing::WithParamInterface<Peer> {
 protected:
  void SetUp() override {
    testsupport::DoorkitTest::SetUp();
    if (GetParam() == Peer::kSocket) {
      int sv[2];
      ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
      ours_ = sv[0];
      peer_ = sv[1];
    } else {
      ASSERT_EQ(openpty(&peer_, &ours_, nullptr, nullptr, nullptr), 0);
      struct termios t;
      tcgetattr(peer_, &t);
      // Raw mode, set through the master, applies to the pair. Without it the terminal layer could
      // echo input, translate line ends and act on \x11 and \x13 before the driver saw them.
      cfmakeraw(&t);
      tcsetattr(peer_, TCSANOW, &t);
    }
    setenv("ZORVIK_COM1", ("fd:" + std::to_string(ours_)).c_str(), 1);
    doorkit::ComOpen(1);
    ASSERT_TRUE(doorkit::ComPortOpen());
  }
  void TearDown() override {
    // The base class takes down its state while the descriptors are still open. The driver leaves
    // an inherited descriptor open at close, so closing `ours_` falls to the test.
    testsupport::DoorkitTest::TearDown();
    unsetenv("ZORVIK_COM1");
    close(ours_);
    if (peer_ >= 0) close(peer_);
  }
  void HangUp() {
    close(peer_);
    // Keeps TearDown from closing the number a second time, when it might already belong to
    // another descriptor.
    peer_ = -1;
  }
  int ours_ = -1;
  int peer_ = -1;
};

TEST_P(SerialDriverTest, BytesArriveInOrderAndFlowControlNeverReachesTheApplication) {
  // The length is given because the data holds a zero byte, which would otherwise end the string.
  // The literal is split because \x13c would read as a single escape. Of the 9 bytes, \x13 and
  // \x11 are taken out, which leaves the 7 expected below.
  WriteAll(peer_, std::string("ab\x13"
                              "c\x11"
                              "d\x00\xff"
                              "e",
                              9));
  EXPECT_EQ(ReadKeys(7), std::string("abcd\x00\xff"
                                     "e",
                                     7));
  EXPECT_FALSE(ComDriver().XoffHold) << "the last flow-control byte was a data byte";
  WriteOut("out\r\n\xff");
  EXPECT_EQ(Drain(peer_), "out\r\n\xff");
}

TEST_P(SerialDriverTest, XoffBetweenTwoBytesHoldsUntilTheNextPass) {
  WriteAll(peer_,
           "A\x13"
           "B");
  // Wait until all three bytes are there to be taken at once.
  struct pollfd p = {ours_, POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 1000), 1);
  // poll returns as soon as one byte is readable; the pause gives the other two time to arrive, so
  // that a single pass could take all three.
  usleep(20000);
  doorkit::ComReceiveInterrupt();
  EXPECT_TRUE(ComDriver().XoffHold);
  // The first pass stores A, meets the XOFF and stops there, leaving B on the line. If it read on,
  // B would release the hold within the same pass and the output side would not notice the XOFF.
  EXPECT_EQ(ComDriver().RxWrite - ComDriver().RxRead, 1);
  doorkit::ComReceiveInterrupt();
  EXPECT_FALSE(ComDriver().XoffHold);
  EXPECT_EQ(ReadKeys(2), "AB");
}

TEST_P(SerialDriverTest, EmptyRingGives255AndLeavesTheIndicesAlone) {
  // Equal indices away from 0 make an empty ring in mid-buffer, so a read that moved or reset
  // either index would show. 255 is also a valid data byte, so only ComCharReady tells the two
  // apart.
  ComDriver().RxRead = ComDriver().RxWrite = 700;
  EXPECT_FALSE(doorkit::ComCharReady());
  EXPECT_EQ(doorkit::ComReadChar(), 255);
  EXPECT_EQ(ComDriver().RxRead, 700);
  EXPECT_EQ(ComDriver().RxWrite, 700);
}

TEST_P(SerialDriverTest, FullRingNeverLooksEmptyAndLosesNothing) {
  std::string sent;
  for (int i = 0; i < 3000; ++i) sent.push_back(static_cast<char>('0' + i % 10));
  // 3000 bytes are more than the ring holds, and the write may block once the line's own buffers
  // fill. A thread of its own lets the main thread go on reading; the join comes after ReadKeys
  // because only reading frees the writer.
  std::thread writer([&] { WriteAll(peer_, sent); });
  // Let everything arrive while the application reads nothing.
  for (int i = 0; i < 500 && !RingFull(); ++i) {
    doorkit::ComCharReady();
    usleep(2000);
  }
  // Further passes with bytes still waiting: storing one more would make RxWrite equal RxRead, and
  // 1023 unread bytes would look like none.
  for (int i = 0; i < 20; ++i) {
    doorkit::ComCharReady();
    usleep(1000);
  }
  EXPECT_TRUE(RingFull()) << "1023 bytes unread";
  EXPECT_TRUE(doorkit::ComCharReady());
  std::string got = ReadKeys(sent.size());
  writer.join();
  EXPECT_EQ(got, sent);
}

TEST_P(SerialDriverTest, XoffHoldsOutputUntilXon) {
  WriteAll(peer_, "\x13");
  // ComCharReady is called for its side effect of taking bytes off the line. It returns false for
  // a lone XOFF, so the second half of the condition is what normally holds.
  ASSERT_TRUE(doorkit::ComCharReady() || ComDriver().XoffHold);
  ASSERT_TRUE(ComDriver().XoffHold);
  std::atomic<bool> early{false};
  std::thread caller([&] {
    early = !Drain(peer_, 150).empty();
    WriteAll(peer_, "\x11");
  });
  // Blocks here until the thread sends the XON. `early` is read only after the join, when the
  // thread has finished with both it and the peer.
  WriteOut("held");
  caller.join();
  EXPECT_FALSE(early) << "output went out while held";
  EXPECT_EQ(Drain(peer_), "held");
  EXPECT_FALSE(doorkit::ComCharReady()) << "XON is not a key";
}

TEST_P(SerialDriverTest, AnyOtherByteReleasesTheHold) {
  WriteAll(peer_, "\x13");
  doorkit::ComCharReady();
  ASSERT_TRUE(ComDriver().XoffHold);
  std::thread caller([&] {
    usleep(100000);
    WriteAll(peer_, "k");
  });
  WriteOut("go");
  caller.join();
  EXPECT_EQ(Drain(peer_), "go");
  // The byte that ended the hold is still a key and must not be swallowed as an XON is.
  EXPECT_EQ(ReadKeys(1), "k");
}

TEST_P(SerialDriverTest, CarrierLossEndsTheHold) {
  WriteAll(peer_, "\x13");
  doorkit::ComCharReady();
  ASSERT_TRUE(ComDriver().XoffHold);
  std::thread caller([&] {
    usleep(100000);
    HangUp();
  });
  WriteOut("lost");  // returns instead of waiting for ever
  // HangUp changes `peer_` on the other thread, so the join has to come before TearDown looks at
  // it.
  caller.join();
  EXPECT_FALSE(doorkit::ComCarrier());
  WriteOut("more");  // a dead line takes no time either
}

TEST_P(SerialDriverTest, TerminationRequestEndsTheHold) {
  WriteAll(peer_, "\x13");
  doorkit::ComCharReady();
  ASSERT_TRUE(ComDriver().XoffHold);
  std::thread bbs([] {
    usleep(100000);
    platform::RaiseTerminationForTest();
  });
  WriteOut("bye");  // returns instead of waiting for ever
  bbs.join();
  // The request ends the wait without counting as a hang-up: the caller is still connected.
  EXPECT_TRUE(doorkit::ComCarrier());
}

TEST_P(SerialDriverTest, DataWaitingBehindAFullRingReleasesTheHold) {
  std::string fill(1023, 'f');
  WriteAll(peer_, fill);
  for (int i = 0; i < 500 && !RingFull(); ++i) {
    doorkit::ComCharReady();
    usleep(1000);
  }
  WriteAll(peer_, "\x13");
  // With the ring full the XOFF is still seen (nothing data-like is ahead of it).
  for (int i = 0; i < 100 && !ComDriver().XoffHold; ++i) {
    doorkit::ComCharReady();
    usleep(1000);
  }
  ASSERT_TRUE(ComDriver().XoffHold);
  std::thread caller([&] {
    usleep(100000);
    WriteAll(peer_, "x");  // cannot enter the full ring, but counts as received
  });
  WriteOut("ok");
  caller.join();
  EXPECT_EQ(Drain(peer_), "ok");
  // 1023 bytes come from the ring and the last from the line, where x stayed until reading made
  // room. Releasing the hold must not consume it.
  std::string got = ReadKeys(1024);
  EXPECT_EQ(got, fill + "x");
}

TEST_P(SerialDriverTest, ClosedPortSendsAndReceivesNothing) {
  doorkit::ComClose();
  EXPECT_FALSE(doorkit::ComPortOpen());
  WriteAll(peer_, "z");
  WriteOut("nothing");
  WriteCharOut('n');
  EXPECT_EQ(Drain(peer_), "");
  EXPECT_FALSE(doorkit::ComCharReady());
  EXPECT_EQ(doorkit::ComReadChar(), 255);
  EXPECT_FALSE(doorkit::ComCarrier());
  doorkit::ComClose();  // a second close does nothing
  // F_GETFD gives -1 for a closed descriptor; 0 means it is open and has no close-on-exec flag.
  EXPECT_EQ(fcntl(ours_, F_GETFD), 0) << "an inherited descriptor stays open";
}

TEST_P(SerialDriverTest, SighupIsCarrierLoss) {
  EXPECT_TRUE(doorkit::ComCarrier());
  // The peer stays open, so the signal alone has to bring the carrier down.
  platform::RaiseHangupForTest();
  EXPECT_FALSE(doorkit::ComCarrier());
}

// Runs each TEST_P above once per kind of line; the lambda supplies the ending of the test name,
// such as /Socket.
INSTANTIATE_TEST_SUITE_P(Lines, SerialDriverTest, ::testing::Values(Peer::kSocket, Peer::kPty),
                         [](const auto& info) {
                           return info.param == Peer::kSocket ? "Socket" : "Pty";
                         });

// Opens no port itself: each test sets its own variables and puts its descriptors in `fds_`, which
// TearDown closes even when an ASSERT has left the test early.
class SerialDriverPortTest : public testsupport::DoorkitTest {
 protected:
  void TearDown() override {
    testsupport::DoorkitTest::TearDown();
    // The environment belongs to the whole process, so a variable left set would give a later test
    // a line it did not ask for.
    for (int n = 1; n <= 4; ++n) unsetenv(("ZORVIK_COM" + std::to_string(n)).c_str());
    for (int fd : fds_) close(fd);
  }
  std::vector<int> fds_;
};

TEST_F(SerialDriverPortTest, OnlyPortsOneToFourOpenAndOnlyOnce) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  fds_ = {sv[0], sv[1]};
  // All four ports lead to the same working line, so ComOpen(3) further down is refused because
  // port 2 is open, not for want of a device.
  for (int n = 1; n <= 4; ++n) {
    setenv(("ZORVIK_COM" + std::to_string(n)).c_str(), ("fd:" + std::to_string(sv[0])).c_str(), 1);
  }
  for (int16_t port : {0, 5, 7, -1}) {
    SCOPED_TRACE(port);
    doorkit::ComOpen(port);
    EXPECT_FALSE(doorkit::ComPortOpen());
  }
  doorkit::ComOpen(2);
  ASSERT_TRUE(doorkit::ComPortOpen());
  EXPECT_EQ(ComDriver().Port, 2);
  doorkit::ComOpen(3);
  EXPECT_EQ(ComDriver().Port, 2) << "an open port is kept";
  EXPECT_FALSE(platform::LineIsOpen(3));
}

TEST_F(SerialDriverPortTest, MissingDeviceLeavesThePortClosed) {
  setenv("ZORVIK_COM1", "/nonexistent/ttyS0", 1);
  doorkit::ComOpen(1);
  EXPECT_FALSE(doorkit::ComPortOpen());
  // Setting parameters and writing on a port that failed to open must simply return.
  doorkit::ComSetParams(2400, 8, 0, 1);
  WriteOut("x");
  EXPECT_FALSE(doorkit::ComCarrier());
}

TEST_F(SerialDriverPortTest, SpeedAndFormatOnADevice) {
  int master, slave;
  char name[128];
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  fds_ = {master, slave};
  setenv("ZORVIK_COM1", name, 1);
  doorkit::ComOpen(1);
  ASSERT_TRUE(doorkit::ComPortOpen());
  // Terminal settings belong to the terminal, not to a descriptor, so the test's own `slave` shows
  // what the driver set through the one it opened by name.
  auto speed = [&] {
    struct termios t;
    tcgetattr(slave, &t);
    return cfgetospeed(&t);
  };
  auto format = [&] {
    struct termios t;
    tcgetattr(slave, &t);
    // A pty forces CS8 and drops PARENB; odd parity and stop bits show.
    return t.c_cflag & (PARODD | CSTOPB);
  };
  // The rows depend on their order: a refused speed is expected to leave the previous row's speed.
  // 999999 comes after 115200 and so still expects B115200.
  struct Case {
    int32_t speed;
    speed_t expect;  // what the line runs at afterwards
  } speeds[] = {
      {2400, B2400},     {0, B2400},         // 0: left as it was
      {115200, B115200}, {999999, B115200},  // divisor 0: left as it was
      {1200, B1200},     {38400, B38400},   {-5, B38400},
  };
  for (const Case& c : speeds) {
    SCOPED_TRACE(c.speed);
    doorkit::ComSetBaud(c.speed);
    EXPECT_EQ(speed(), c.expect);
  }
  // Also in order. Refused rows follow {8, 2, 2}, which sets both flags; had {9, 0, 1} been
  // written even in part, a flag would have been cleared. Accepted values are 5 to 8 data bits,
  // parity 0 to 2 and 1 or 2 stop bits.
  struct Format {
    int d, p, s;
    tcflag_t expect;
  } formats[] = {
      {8, 0, 1, 0},
      {7, 1, 1, 0},
      {8, 2, 2, PARODD | CSTOPB},
      {9, 0, 1, PARODD | CSTOPB},  // out of range: nothing written
      {5, 3, 1, PARODD | CSTOPB},
      {5, 0, 3, PARODD | CSTOPB},
      {4, 0, 1, PARODD | CSTOPB},
      {5, 0, 2, CSTOPB},
  };
  for (const Format& f : formats) {
    SCOPED_TRACE(testing::Message() << f.d << "," << f.p << "," << f.s);
    doorkit::ComSetLineFormat(f.d, f.p, f.s);
    EXPECT_EQ(format(), f.expect);
  }
  doorkit::ComSetParams(9600, 8, 0, 1);
  EXPECT_EQ(speed(), static_cast<speed_t>(B9600));
  EXPECT_EQ(format(), 0u);
  doorkit::ComClose();
  struct termios t;
  tcgetattr(slave, &t);
  EXPECT_EQ(t.c_cflag & HUPCL, 0u) << "DTR stays raised after close";
}

// The line does not take output for 2160 tick changes (about two minutes): the byte is
// dropped and the next one gets a fresh budget. On a pty the door's write must not
// block either, though the descriptor it inherited is a blocking one.
// Fills the line until it takes nothing more, even after the kernel has moved what it
// holds on to the far side's own buffer; the bytes written.
size_t FillLine(bool pty, int filler, int far) {
  std::string block(1024, '.');
  size_t filled = 0;
  for (int round = 0; round < 100; ++round) {
    size_t before = filled;
    for (;;) {
      // The pty filler was opened non-blocking. The socket is the door's own descriptor, so
      // MSG_DONTWAIT makes this one call non-blocking and leaves the descriptor's mode alone.
      ssize_t n = pty ? write(filler, block.data(), block.size())
                      : send(filler, block.data(), block.size(), MSG_DONTWAIT);
      if (n <= 0) break;
      filled += static_cast<size_t>(n);
    }
    // A full line can take more once the kernel has moved bytes along, so filling ends only after
    // a 20 ms pause that made no room, or after 100 rounds.
    if (round > 0 && filled == before) break;
    usleep(20000);
  }
  return filled;
}

TEST_F(SerialDriverPortTest, StalledLineDropsEachByteAfterItsBudget) {
  // Bit 0 picks the pty and bit 1 the UTF-8 caller, so 0 to 3 cover the four combinations; 3 is a
  // pty with a UTF-8 caller.
  for (int kind = 0; kind < 4; ++kind) {
    bool pty = kind & 1;
    bool utf8 = kind & 2;
    SCOPED_TRACE(std::string(pty ? "pty" : "socketpair") + (utf8 ? ", UTF-8 caller" : ""));
    int ours, far, filler;
    if (pty) {
      char name[128];
      ASSERT_EQ(openpty(&far, &ours, name, nullptr, nullptr), 0);
      // A second open of the device has its own status flags, so O_NONBLOCK here does not carry
      // over to `ours`. A dup would share the flag, and the door's write would no longer be tried
      // on a blocking descriptor.
      filler = open(name, O_WRONLY | O_NONBLOCK | O_NOCTTY);
      ASSERT_GE(filler, 0);
      fds_ = {ours, far, filler};
    } else {
      int sv[2];
      ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
      ours = filler = sv[0];
      far = sv[1];
      int small = 4096;
      // A small send buffer lets the socket fill after few bytes.
      setsockopt(ours, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
      fds_ = {ours, far};
    }
    setenv("ZORVIK_COM1", ("fd:" + std::to_string(ours)).c_str(), 1);
    doorkit::ComOpen(1);
    ASSERT_TRUE(doorkit::ComPortOpen());
    size_t filled = FillLine(pty, filler, far);
    if (utf8) {
      // The double line (three bytes to this caller) is given up as one character.
      doorkit::SetCallerCharset(doorkit::CallerCharset::kUtf8);
      platform::FakeClockStart({2026, 1, 1, 4, 12, 0, 0, 0});
      int64_t t0 = platform::MonotonicMs();
      WriteOut("\xcd!");
      int64_t two = platform::MonotonicMs() - t0;
      platform::FakeClockStop();
      // Two characters cost two budgets, 233172 to 237710 ms. Counting the double line's three
      // bytes singly would make four budgets, at least 466344 ms.
      EXPECT_GE(two, 2 * 2159 * 54);
      EXPECT_LE(two, 2 * (2160 * 55 + 55));
      std::string got = Drain(far);
      EXPECT_EQ(got.size(), filled);
      // Looks for any single byte of the sequence, as a character cut short would garble what the
      // caller sees next.
      EXPECT_EQ(got.find_first_of("!\xe2\x95\x90"), std::string::npos);
      doorkit::ResetForTests();
      for (int fd : fds_) close(fd);
      // Emptied so that TearDown does not close the same numbers again; the next round may be
      // given them for new descriptors.
      fds_.clear();
      continue;
    }
    // The fake clock lets the budget run out without two real minutes passing. One byte is
    // expected to take between 116586 and 118855 ms of its time.
    platform::FakeClockStart({2026, 1, 1, 4, 12, 0, 0, 0});
    int64_t t0 = platform::MonotonicMs();
    WriteCharOut('X');
    int64_t one = platform::MonotonicMs() - t0;
    WriteOut("YZ");
    int64_t three = platform::MonotonicMs() - t0;
    platform::FakeClockStop();
    // 2160 tick changes of 54.9 ms; the first change may come early.
    EXPECT_GE(one, 2159 * 54);
    EXPECT_LE(one, 2160 * 55 + 55);
    EXPECT_GE(three, 3 * 2159 * 54);
    EXPECT_LE(three, 3 * (2160 * 55 + 55));
    std::string got = Drain(far);
    EXPECT_EQ(got.size(), filled);
    EXPECT_EQ(got.find_first_of("XYZ"), std::string::npos) << "given-up bytes are lost";
    // Drain has made room, so output flows again: giving up bytes does not close the port or leave
    // it stalled.
    WriteOut("after");
    EXPECT_EQ(Drain(far), "after");
    doorkit::ResetForTests();
    for (int fd : fds_) close(fd);
    fds_.clear();
  }
}

TEST_F(SerialDriverPortTest, TelnetLineCarriesEveryByteValue) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  fds_ = {sv[0], sv[1]};
  setenv("ZORVIK_COM1", ("telnet:" + std::to_string(sv[0])).c_str(), 1);
  doorkit::ComOpen(1);
  ASSERT_TRUE(doorkit::ComPortOpen());
  Drain(sv[1]);  // the opening negotiation
  // In telnet \xff starts a command and a doubled \xff is one data byte. The input is therefore a
  // data \xff, the three-byte command \xff\xfd\x01, which must not reach the application, and an
  // a.
  WriteAll(sv[1],
           "\xff\xff\xff\xfd\x01"
           "a");
  EXPECT_EQ(ReadKeys(2),
            "\xff"
            "a");
  WriteOut("\xff\xdb");
  // The data byte \xff goes out doubled, \xdb as it is. The exact match also shows that the
  // command above drew no reply.
  EXPECT_EQ(Drain(sv[1]), "\xff\xff\xdb");
}

}  // namespace

namespace {

// A line whose far end keeps each write apart (a SOCK_SEQPACKET socketpair), so a test
// can count the writes the door made; the fake clock holds the time still.
class GatheredOutputTest : public testsupport::DoorkitTest {
 protected:
  void SetUp() override {
    testsupport::DoorkitTest::SetUp();
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, sv), 0);
    ours_ = sv[0];
    far_ = sv[1];
    setenv("ZORVIK_COM1", ("fd:" + std::to_string(ours_)).c_str(), 1);
    // Started before the port opens, so real time spent in a test cannot use up the gather time
    // and send bytes early.
    platform::FakeClockStart({2026, 1, 1, 4, 12, 0, 0, 0});
    doorkit::ComOpen(1);
    ASSERT_TRUE(doorkit::ComPortOpen());
  }
  void TearDown() override {
    testsupport::DoorkitTest::TearDown();
    unsetenv("ZORVIK_COM1");
    close(ours_);
    close(far_);
  }
  // The writes that have reached the far end, one string each.
  std::vector<std::string> Writes() {
    std::vector<std::string> out;
    char buf[65536];
    ssize_t n;
    // On this socket type recv returns one write per call and removes it, so a second call to
    // Writes() shows only what came since. A write longer than `buf` would be cut, which sets the
    // limit for what these tests can compare.
    while ((n = recv(far_, buf, sizeof buf, MSG_DONTWAIT)) > 0) {
      out.emplace_back(buf, static_cast<size_t>(n));
    }
    return out;
  }
  static std::string Joined(const std::vector<std::string>& writes) {
    std::string all;
    for (const std::string& w : writes) all += w;
    return all;
  }
  int ours_ = -1, far_ = -1;
};

// A screen of pieces, as the console writes them.
std::string Piece(int i) {
  return "\x1b[0;1;3" + std::to_string(i % 8) + ";40mpiece " + std::to_string(i) + "\r\n";
}

TEST_F(GatheredOutputTest, EachWayOutHandsOverWhatIsGatheredInOrder) {
  struct Case {
    const char* what;
    void (*out)();  // what makes the gathered bytes go out
  } cases[] = {
      {"a wait for input", [] { platform::WaitForInput(10); }},
      {"a pause", [] { platform::SleepMs(1000); }},
      {"the line's own wait", [] { doorkit::ComWaitInput(10); }},
      {"ComFlush", [] { doorkit::ComFlush(); }},
      {"ComClose", [] { doorkit::ComClose(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Reopens after a row that closed the port, so rows can stand in any order.
    if (!doorkit::ComPortOpen()) doorkit::ComOpen(1);
    std::string screen;
    for (int i = 0; i < 60; ++i) {
      doorkit::ComWrite(Piece(i));
      screen += Piece(i);
    }
    // 60 pieces come to 10 * 21 + 50 * 22 = 1310 bytes. They must fit the buffer, or a full buffer
    // would send them before the way out under test does.
    ASSERT_LT(screen.size(), static_cast<size_t>(doorkit::kTxBufferSize));
    EXPECT_TRUE(Writes().empty()) << "nothing goes out while the door goes on writing";
    c.out();
    std::vector<std::string> writes = Writes();
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0], screen);
  }
}

TEST_F(GatheredOutputTest, AFullBufferGoesOutAndNothingIsLostOrReordered) {
  std::string all;
  for (int i = 0; all.size() < 3 * doorkit::kTxBufferSize + 100; ++i) {
    doorkit::ComWrite(Piece(i));
    all += Piece(i);
  }
  std::string big(2 * doorkit::kTxBufferSize, 'b');  // more than the buffer holds at once
  doorkit::ComWrite(big);
  all += big;
  doorkit::ComWriteChar('!');
  all += "!";
  doorkit::ComFlush();
  std::vector<std::string> writes = Writes();
  for (const std::string& w : writes) {
    EXPECT_LE(w.size(), big.size());
  }
  // With N for kTxBufferSize, the total is 5N plus a little over 100 bytes, which full buffers
  // carry in six writes. More than six would mean that buffers go out partly filled.
  EXPECT_LE(writes.size(), 6u);
  EXPECT_EQ(Joined(writes), all);
}

TEST_F(GatheredOutputTest, WritingOnPastTheGatherTimeHandsOverAtTheNextWrite) {
  doorkit::ComWrite("first");
  platform::FakeClockAdvanceMs(doorkit::kTxGatherMs - 1);
  doorkit::ComWrite(" second");
  EXPECT_TRUE(Writes().empty());
  platform::FakeClockAdvanceMs(1);
  doorkit::ComWrite(" third");
  // The time is checked when something is written, and the new piece goes along. A single string
  // here shows that passing the limit did not by itself send the first two.
  EXPECT_EQ(Writes(), std::vector<std::string>{"first second third"});
  // Starts a new count. Measured from "first", the time would already be past the limit when " on"
  // is written, and the bytes would go out.
  doorkit::ComWrite("later");
  platform::FakeClockAdvanceMs(doorkit::kTxGatherMs - 1);
  doorkit::ComWrite(" on");
  EXPECT_TRUE(Writes().empty()) << "the time counts from the first byte gathered";
}

TEST_F(GatheredOutputTest, AUtf8CallersCharactersAreGatheredWhole) {
  doorkit::SetCallerCharset(doorkit::CallerCharset::kUtf8);
  doorkit::ComWrite("Caf\x82 ");
  doorkit::ComWriteChar(0xcd);
  doorkit::ComFlush();
  // One byte in becomes several out, by either call: \x82 turns into \xc3\xa9 and \xcd into
  // \xe2\x95\x90.
  EXPECT_EQ(Joined(Writes()), "Caf\xc3\xa9 \xe2\x95\x90");
}

// An XOFF that came in while the door gathered holds the whole screen; XON lets it go.
TEST_F(GatheredOutputTest, XoffHoldsWhatIsGathered) {
  // The caller thread sleeps in real time, so the door's wait has to run on the real clock as
  // well.
  platform::FakeClockStop();
  WriteAll(far_, "\x13");
  doorkit::ComWrite("held screen");
  std::thread caller([&] {
    usleep(150000);
    EXPECT_TRUE(Writes().empty()) << "output went out while held";
    WriteAll(far_, "\x11");
  });
  // No key check comes before this, so the driver has to find the waiting XOFF by itself before it
  // sends.
  doorkit::ComFlush();
  caller.join();
  EXPECT_EQ(Joined(Writes()), "held screen");
}

}  // namespace
