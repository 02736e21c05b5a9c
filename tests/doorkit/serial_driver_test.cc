/*
 * Runs the serial driver over real descriptors: a test points a ZORVIK_COM variable at a
 * socketpair or pty, opens the port and plays the caller on the other end. The flow-control, ring
 * and carrier tests run once over each kind of line, while the port tests set up their own lines
 * to vary the port number, device or format. Driver state is global, so the fixtures reset it
 * before and after each test. Where ComWrite has to wait, a second thread acts for the far side,
 * because the test's own thread is held inside the call.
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

#include "doorkit/caller_charset.h"
#include "doorkit/console.h"
#include "gtest/gtest.h"
#include "platform/clock.h"
#include "platform/serial_line.h"
#include "platform/signals.h"
#include "support/fd_io.h"

namespace {

using testsupport::Drain;
using testsupport::WriteAll;

using doorkit::ComDriver;

// Reads `n` bytes the way the key wait does: ComCharReady, then ComReadChar.
std::string ReadKeys(size_t n, int tries = 100) {
  // May come back shorter than `n`, so callers compare the content as well as asking for a length.
  std::string out;
  for (int i = 0; i < tries && out.size() < n; ++i) {
    if (doorkit::ComCharReady()) {
      out.push_back(static_cast<char>(doorkit::ComReadChar()));
      // Each byte restarts the count, so `tries` limits the idle passes in a row and not the total
      // number of passes.
      i = 0;
    } else {
      doorkit::ComWaitInput(10);
    }
  }
  return out;
}

// One slot stays unused so that full and empty differ: with RxRead at 0 the ring is full at
// RxWrite 1023, as (1023 + 1) % 1024 is 0, while equal indices mean empty.
bool RingFull() {
  const auto& d = ComDriver();
  return (d.RxWrite + 1) % doorkit::kRxRingSize == d.RxRead;
}

enum class Peer { kSocket, kPty };
void PrintTo(Peer p, std::ostream* os) { *os << (p == Peer::kSocket ? "socketpair" : "pty"); }

// COM1 served by a socketpair or a pty (inherited as fd:N); `peer_` is the caller.
class SerialDriverTest : public ::testing::TestWithParam<Peer> {
 protected:
  // The variable has to be set before ComOpen, which finds its line through it. The reset comes
  // first because an already open port would be kept.
  void SetUp() override {
    doorkit::ResetComDriver();
    platform::ResetSignalsForTest();
    if (GetParam() == Peer::kSocket) {
      int sv[2];
      ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
      ours_ = sv[0];
      peer_ = sv[1];
    } else {
      ASSERT_EQ(openpty(&peer_, &ours_, nullptr, nullptr, nullptr), 0);
      struct termios t;
      tcgetattr(peer_, &t);
      // Without raw mode the terminal layer would echo input, translate line ends and act on 0x13
      // and 0x11 itself, so the driver would not see the bytes as sent.
      cfmakeraw(&t);
      tcsetattr(peer_, TCSANOW, &t);
    }
    setenv("ZORVIK_COM1", ("fd:" + std::to_string(ours_)).c_str(), 1);
    doorkit::ComOpen(1);
    ASSERT_TRUE(doorkit::ComPortOpen());
  }
  // The driver lets go of the line before its descriptor is closed. `ours_` is closed here because
  // the driver leaves an inherited descriptor open.
  void TearDown() override {
    doorkit::ResetComDriver();
    platform::FakeClockStop();
    platform::ResetSignalsForTest();
    unsetenv("ZORVIK_COM1");
    close(ours_);
    if (peer_ >= 0) close(peer_);
  }
  void HangUp() {
    close(peer_);
    // Marks the descriptor as closed so that TearDown does not close it a second time.
    peer_ = -1;
  }
  int ours_ = -1;
  int peer_ = -1;
};

TEST_P(SerialDriverTest, BytesArriveInOrderAndFlowControlNeverReachesTheApplication) {
  // The explicit length keeps the zero byte from ending the string. The literal is split because a
  // hex escape would otherwise swallow a following letter such as c. Of the 9 bytes sent, 0x13 and
  // 0x11 are taken out and 7 remain.
  WriteAll(peer_, std::string("ab\x13"
                              "c\x11"
                              "d\x00\xff"
                              "e",
                              9));
  EXPECT_EQ(ReadKeys(7), std::string("abcd\x00\xff"
                                     "e",
                                     7));
  EXPECT_FALSE(ComDriver().XoffHold) << "the last flow-control byte was a data byte";
  doorkit::ComWrite("out\r\n\xff");
  EXPECT_EQ(Drain(peer_), "out\r\n\xff");
}

// The first pass stores A and stops at the XOFF with the hold set, leaving one byte in the ring.
// The second pass finds B, an ordinary byte, which releases the hold and is stored.
TEST_P(SerialDriverTest, XoffBetweenTwoBytesHoldsUntilTheNextPass) {
  WriteAll(peer_,
           "A\x13"
           "B");
  // Wait until all three bytes are there to be taken at once.
  struct pollfd p = {ours_, POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 1000), 1);
  // poll returns as soon as one byte is there, so the pause gives the others time to arrive.
  usleep(20000);
  doorkit::ComReceiveInterrupt();
  EXPECT_TRUE(ComDriver().XoffHold);
  EXPECT_EQ(ComDriver().RxWrite - ComDriver().RxRead, 1);
  doorkit::ComReceiveInterrupt();
  EXPECT_FALSE(ComDriver().XoffHold);
  EXPECT_EQ(ReadKeys(2), "AB");
}

TEST_P(SerialDriverTest, EmptyRingGives255AndLeavesTheIndicesAlone) {
  // Equal indices mean an empty ring wherever they stand; 700 is used because a reset to 0 would
  // then show. As 255 is also a valid data byte, only ComCharReady can tell the two apart.
  ComDriver().RxRead = ComDriver().RxWrite = 700;
  EXPECT_FALSE(doorkit::ComCharReady());
  EXPECT_EQ(doorkit::ComReadChar(), 255);
  EXPECT_EQ(ComDriver().RxRead, 700);
  EXPECT_EQ(ComDriver().RxWrite, 700);
}

TEST_P(SerialDriverTest, FullRingNeverLooksEmptyAndLosesNothing) {
  std::string sent;
  // 3000 bytes are nearly three rings of 1023, so the indices have to wrap. The repeating digits
  // make a lost or doubled byte show up in the comparison.
  for (int i = 0; i < 3000; ++i) sent.push_back(static_cast<char>('0' + i % 10));
  // Writing happens on its own thread because the line's own buffer may fill up too, and the write
  // then waits until the reader makes room.
  std::thread writer([&] { WriteAll(peer_, sent); });
  // Let everything arrive while the application reads nothing.
  for (int i = 0; i < 500 && !RingFull(); ++i) {
    doorkit::ComCharReady();
    usleep(2000);
  }
  // Further passes over a full ring must not move RxWrite onto RxRead, which would make 1023
  // unread bytes look like none.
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
  // ComCharReady is called because it takes in the XOFF; it may well return false, since a
  // flow-control byte is not a key.
  ASSERT_TRUE(doorkit::ComCharReady() || ComDriver().XoffHold);
  ASSERT_TRUE(ComDriver().XoffHold);
  std::atomic<bool> early{false};
  std::thread caller([&] {
    // Listens for output before sending XON, so anything read here got out during the hold.
    early = !Drain(peer_, 150).empty();
    WriteAll(peer_, "\x11");
  });
  doorkit::ComWrite("held");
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
    // The delay gives ComWrite time to start waiting, so the byte arrives during the hold. The
    // same byte both releases the hold and stays readable as a key.
    usleep(100000);
    WriteAll(peer_, "k");
  });
  doorkit::ComWrite("go");
  caller.join();
  EXPECT_EQ(Drain(peer_), "go");
  EXPECT_EQ(ReadKeys(1), "k");
}

// Once the peer is closed no XON can come, so the wait has to watch the carrier as well as the
// input.
TEST_P(SerialDriverTest, CarrierLossEndsTheHold) {
  WriteAll(peer_, "\x13");
  doorkit::ComCharReady();
  ASSERT_TRUE(ComDriver().XoffHold);
  std::thread caller([&] {
    usleep(100000);
    HangUp();
  });
  doorkit::ComWrite("lost");  // returns instead of waiting for ever
  caller.join();
  EXPECT_FALSE(doorkit::ComCarrier());
  doorkit::ComWrite("more");  // a dead line takes no time either
}

// The request ends only the wait: the carrier is still reported afterwards. Whether the held text
// goes out is not checked.
TEST_P(SerialDriverTest, TerminationRequestEndsTheHold) {
  WriteAll(peer_, "\x13");
  doorkit::ComCharReady();
  ASSERT_TRUE(ComDriver().XoffHold);
  std::thread bbs([] {
    usleep(100000);
    platform::RaiseTerminationForTest();
  });
  doorkit::ComWrite("bye");  // returns instead of waiting for ever
  bbs.join();
  EXPECT_TRUE(doorkit::ComCarrier());
}

TEST_P(SerialDriverTest, DataWaitingBehindAFullRingReleasesTheHold) {
  // Exactly the number of bytes the ring can hold, so the next data byte has to wait outside it.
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
  doorkit::ComWrite("ok");
  caller.join();
  EXPECT_EQ(Drain(peer_), "ok");
  // Reading the first byte frees a slot, which lets the x in: 1023 + 1 bytes, still in order.
  std::string got = ReadKeys(1024);
  EXPECT_EQ(got, fill + "x");
}

TEST_P(SerialDriverTest, ClosedPortSendsAndReceivesNothing) {
  doorkit::ComClose();
  EXPECT_FALSE(doorkit::ComPortOpen());
  WriteAll(peer_, "z");
  doorkit::ComWrite("nothing");
  doorkit::ComWriteChar('n');
  EXPECT_EQ(Drain(peer_), "");
  EXPECT_FALSE(doorkit::ComCharReady());
  EXPECT_EQ(doorkit::ComReadChar(), 255);
  EXPECT_FALSE(doorkit::ComCarrier());
  doorkit::ComClose();  // a second close does nothing
  // F_GETFD gives -1 for a closed descriptor; 0 means it is open and not marked close-on-exec.
  EXPECT_EQ(fcntl(ours_, F_GETFD), 0) << "an inherited descriptor stays open";
}

TEST_P(SerialDriverTest, SighupIsCarrierLoss) {
  EXPECT_TRUE(doorkit::ComCarrier());
  // The peer is still connected, so the signal alone accounts for the lost carrier.
  platform::RaiseHangupForTest();
  EXPECT_FALSE(doorkit::ComCarrier());
}

INSTANTIATE_TEST_SUITE_P(Lines, SerialDriverTest, ::testing::Values(Peer::kSocket, Peer::kPty),
                         [](const auto& info) {
                           return info.param == Peer::kSocket ? "Socket" : "Pty";
                         });

// Opens nothing in SetUp, so that each test can choose its own port, device and line kind.
class SerialDriverPortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    doorkit::ResetComDriver();
    platform::ResetSignalsForTest();
  }
  void TearDown() override {
    doorkit::ResetComDriver();
    platform::FakeClockStop();
    for (int n = 1; n <= 4; ++n) unsetenv(("ZORVIK_COM" + std::to_string(n)).c_str());
    for (int fd : fds_) close(fd);
  }
  // Descriptors TearDown still has to close. A test that closes them itself must clear the list,
  // or they would be closed twice.
  std::vector<int> fds_;
};

TEST_F(SerialDriverPortTest, OnlyPortsOneToFourOpenAndOnlyOnce) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  fds_ = {sv[0], sv[1]};
  // All four ports get a usable line, so a refusal below comes from the port number or from a port
  // already being open, not from a missing device.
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
  // After a failed open these calls still have to return normally.
  doorkit::ComSetParams(2400, 8, 0, 1);
  doorkit::ComWrite("x");
  EXPECT_FALSE(doorkit::ComCarrier());
}

TEST_F(SerialDriverPortTest, SpeedAndFormatOnADevice) {
  int master, slave;
  char name[128];
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  // The test keeps its own slave descriptor, so the line settings can still be read after
  // ComClose.
  fds_ = {master, slave};
  setenv("ZORVIK_COM1", name, 1);
  doorkit::ComOpen(1);
  ASSERT_TRUE(doorkit::ComPortOpen());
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
  struct Case {
    int32_t speed;
    speed_t expect;  // what the line runs at afterwards
  } speeds[] = {
      {2400, B2400},     {0, B2400},         // 0: left as it was
      {115200, B115200}, {999999, B115200},  // divisor 0: left as it was
      {1200, B1200},     {38400, B38400},   {-5, B38400},
  };
  // Rows depend on their order, as each starts from the speed the row above left: 0 after 2400
  // must still read B2400, and -5 after 38400 must still read B38400.
  for (const Case& c : speeds) {
    SCOPED_TRACE(c.speed);
    doorkit::ComSetBaud(c.speed);
    EXPECT_EQ(speed(), c.expect);
  }
  // Data bits, parity and stop bits. The third row sets both visible flags so that the refused
  // rows after it can be seen to change nothing; the last row then clears PARODD and shows that 5
  // data bits are accepted.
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
      // The pty's filler was opened non-blocking, so a plain write fails when the line is full.
      // The socket is shared with the driver, so the flag is given per call and the descriptor
      // itself stays blocking.
      ssize_t n = pty ? write(filler, block.data(), block.size())
                      : send(filler, block.data(), block.size(), MSG_DONTWAIT);
      if (n <= 0) break;
      filled += static_cast<size_t>(n);
    }
    // Stops only when a whole round after a pause has added nothing.
    if (round > 0 && filled == before) break;
    usleep(20000);
  }
  return filled;
}

TEST_F(SerialDriverPortTest, StalledLineDropsEachByteAfterItsBudget) {
  // Bit 0 picks the pty and bit 1 the UTF-8 caller, so 3 is a pty with a UTF-8 caller.
  for (int kind = 0; kind < 4; ++kind) {
    bool pty = kind & 1;
    bool utf8 = kind & 2;
    SCOPED_TRACE(std::string(pty ? "pty" : "socketpair") + (utf8 ? ", UTF-8 caller" : ""));
    int ours, far, filler;
    if (pty) {
      char name[128];
      ASSERT_EQ(openpty(&far, &ours, name, nullptr, nullptr), 0);
      // Opening by name gives a separate file description, so O_NONBLOCK does not spread to
      // `ours`.
      filler = open(name, O_WRONLY | O_NONBLOCK | O_NOCTTY);
      ASSERT_GE(filler, 0);
      fds_ = {ours, far, filler};
    } else {
      int sv[2];
      ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
      ours = filler = sv[0];
      far = sv[1];
      // A small send buffer fills up after fewer bytes.
      int small = 4096;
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
      doorkit::ComWrite("\xcd!");
      int64_t two = platform::MonotonicMs() - t0;
      platform::FakeClockStop();
      // Two characters take two budgets, 233172 to 237710 ms. A budget for each encoded byte would
      // come to four, at least 466344 ms.
      EXPECT_GE(two, 2 * 2159 * 54);
      EXPECT_LE(two, 2 * (2160 * 55 + 55));
      std::string got = Drain(far);
      EXPECT_EQ(got.size(), filled);
      // Not even part of the three-byte character may have gone out.
      EXPECT_EQ(got.find_first_of("!\xe2\x95\x90"), std::string::npos);
      doorkit::ResetComDriver();
      for (int fd : fds_) close(fd);
      fds_.clear();
      continue;
    }
    platform::FakeClockStart({2026, 1, 1, 4, 12, 0, 0, 0});
    int64_t t0 = platform::MonotonicMs();
    doorkit::ComWriteChar('X');
    int64_t one = platform::MonotonicMs() - t0;
    doorkit::ComWrite("YZ");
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
    // Draining made room again, so a stall does not shut the line for later output.
    doorkit::ComWrite("after");
    EXPECT_EQ(Drain(far), "after");
    // Closes the port before the next round, whose ComOpen would otherwise keep the old one.
    doorkit::ResetComDriver();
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
  // In telnet 0xFF starts a command: FF FF stands for one data byte FF, and FF FD 01 is an option
  // request that must not reach the application. That leaves FF and a. On output FF is doubled and
  // DB goes out unchanged.
  WriteAll(sv[1],
           "\xff\xff\xff\xfd\x01"
           "a");
  EXPECT_EQ(ReadKeys(2),
            "\xff"
            "a");
  doorkit::ComWrite("\xff\xdb");
  EXPECT_EQ(Drain(sv[1]), "\xff\xff\xdb");
}

}  // namespace
