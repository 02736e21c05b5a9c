#include "doorkit/terminal_detect.h"

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "doorkit/caller_charset.h"
#include "doorkit/console.h"
#include "doorkit/door_session.h"
#include "doorkit/serial_driver.h"
#include "gtest/gtest.h"
#include "platform/clock.h"
#include "platform/program_end.h"
#include "platform/serial_line.h"
#include "platform/signals.h"
#include "support/fd_io.h"
#include "support/layer_test.h"

namespace {

using doorkit::CallerCharset;
using testsupport::Drain;

// What the door has sent: its gathered output first handed to the line.
std::string SentToCaller(int fd, int wait_ms = 50) {
  doorkit::ComFlush();
  return Drain(fd, wait_ms);
}

const std::string kAnsiQuery = "\x1b[6n\b \b\b \b\b \b\b \b";
const std::string kRipQuery = "\x1b[!\b \b\b \b\b \b";
const std::string kUtf8Query = "\r\xe1\xb8\x80\x1b[6n";
std::string Blanked(int columns) {
  return std::string("\r").append(static_cast<size_t>(columns), ' ').append("\r");
}

// One read of what has come, waiting up to `wait_ms` for it.
std::string ReadSome(int fd, int wait_ms) {
  char buf[4096];
  struct pollfd p = {fd, POLLIN, 0};
  if (poll(&p, 1, wait_ms) <= 0 || !(p.revents & POLLIN)) return "";
  ssize_t n = read(fd, buf, sizeof buf);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : "";
}

void WriteAll(int fd, const std::string& s) {
  size_t off = 0;
  while (off < s.size()) {
    ssize_t n = write(fd, s.data() + off, s.size() - off);
    if (n <= 0) return;
    off += static_cast<size_t>(n);
  }
}

// What the fake terminal does once the whole query has come: answer in pieces (a
// piece "" means: hang up), each after `gap_ms`.
struct Answer {
  std::vector<std::string> pieces;
  // Real milliseconds slept before each piece, the first included: three pieces at 300 take 900
  // ms.
  int gap_ms = 0;
};

class TerminalDetectTest : public testsupport::DoorkitTest {
 protected:
  void SetUp() override {
    // The door ignores SIGPIPE from its start: a write to a terminal that has gone
    // fails. These tests shut terminals down under the line, so they do the same.
    signal(SIGPIPE, SIG_IGN);
    NewCall();
  }
  // The door kit's state fresh, a new line on COM1 with the fake terminal at its
  // other end, and a caller at 2400 bps.
  void NewCall() {
    doorkit::ResetForTests();
    Connect();
    doorkit::Session().BaudRate = 2400;
  }
  void Connect() {
    if (ours_ >= 0) close(ours_);
    if (peer_ >= 0) close(peer_);
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    ours_ = sv[0];
    peer_ = sv[1];
    setenv("ZORVIK_COM1", ("fd:" + std::to_string(ours_)).c_str(), 1);
    doorkit::ComOpen(1);
    ASSERT_TRUE(doorkit::ComPortOpen());
  }
  void TearDown() override {
    if (terminal_.joinable()) terminal_.join();
    testsupport::DoorkitTest::TearDown();
    unsetenv("ZORVIK_COM1");
    close(ours_);
    if (peer_ >= 0) close(peer_);
  }
  // Starts the fake terminal: it waits for `query`, notes what came, then answers.
  void Terminal(const std::string& query, const Answer& answer) {
    terminal_ = std::thread([this, query, answer] {
      while (received_.find(query) == std::string::npos) {
        std::string got = ReadSome(peer_, 2000);
        if (got.empty()) return;
        received_ += got;
      }
      for (const std::string& piece : answer.pieces) {
        if (answer.gap_ms) usleep(answer.gap_ms * 1000);
        if (piece.empty()) {
          shutdown(peer_, SHUT_RDWR);
          return;
        }
        WriteAll(peer_, piece);
      }
    });
  }
  std::string Unread() {
    std::string rest;
    while (doorkit::ComCharReady()) rest.push_back(static_cast<char>(doorkit::ComReadChar()));
    return rest;
  }
  int ours_ = -1;
  int peer_ = -1;
  std::thread terminal_;
  std::string received_;
};

TEST_F(TerminalDetectTest, AnsiAnswersDecideAndOnlyAPositiveAnswerIsSwallowed) {
  struct Case {
    const char* what;
    Answer answer;
    bool result;
    std::string left;  // what the application still reads after the first byte
  } cases[] = {
      {"ANSI terminal reports its cursor", {{"\x1b[24;80R"}}, true, ""},
      {"ANSI answer in pieces within a second", {{"\x1b", "[24;", "80R"}, 300}, true, ""},
      {"garbage to the ANSI query", {{"hello"}}, false, "ello"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    received_.clear();
    WriteAll(peer_, "typed ahead");  // thrown away before the query goes out
    usleep(20000);
    Terminal(kAnsiQuery, c.answer);
    bool result = doorkit::DoorDetectAnsi();
    terminal_.join();
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(received_, kAnsiQuery);
    EXPECT_EQ(Unread(), c.left);
  }
}

// The RIP query goes out with a cursor-position request behind it: a RIP terminal
// answers the RIP query first, and the cursor report ends the wait at once.
TEST_F(TerminalDetectTest, RipQueryEndsWithTheCursorReport) {
  const std::string query = kRipQuery + kAnsiQuery;
  struct Case {
    const char* what;
    Answer answer;
    bool result;
    std::string left;
  } cases[] = {
      {"RIP terminal", {{"RIPSCRIP015400\x1b[24;80R"}}, true, ""},
      {"RIP answer in pieces", {{"R", "IPSCRIP", "015400", "\x1b[24;80R"}, 100}, true, ""},
      {"RIP terminal without a cursor report", {{"RIPSCRIP015400"}}, true, ""},
      {"ANSI-only terminal", {{"\x1b[24;80R"}}, false, ""},
      {"ANSI-only terminal with more to say", {{"\x1b[24;80Rxyz"}}, false, "xyz"},
      {"lower-case r is not RIP", {{"rip"}}, false, "ip"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NewCall();
    received_.clear();
    WriteAll(peer_, "typed ahead");
    usleep(20000);
    Terminal(query, c.answer);
    bool result = doorkit::DoorDetectRip();
    terminal_.join();
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(received_, query);
    EXPECT_EQ(Unread(), c.left);
    EXPECT_EQ(doorkit::DoorDetectRip(), c.result) << "asked once";
    EXPECT_EQ(Drain(peer_), "");
  }
}

TEST_F(TerminalDetectTest, SilentTerminalWaitsOnTime) {
  struct Case {
    int32_t baud;
    bool rip;
    int seconds;
  } cases[] = {{1200, false, 6}, {2400, false, 3}, {300, true, 2},
               {57600, true, 1}, {2399, true, 2},  {2400, true, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.baud << (c.rip ? " RIP" : " ANSI"));
    NewCall();
    doorkit::Session().BaudRate = c.baud;
    platform::FakeClockStart({1994, 3, 7, 1, 10, 0, 0, 0});
    int64_t t0 = platform::MonotonicMs();
    bool result = c.rip ? doorkit::DoorDetectRip() : doorkit::DoorDetectAnsi();
    int64_t elapsed = platform::MonotonicMs() - t0;
    platform::FakeClockStop();
    EXPECT_FALSE(result);
    EXPECT_EQ(SentToCaller(peer_), c.rip ? kRipQuery + kAnsiQuery : kAnsiQuery);
    // 18 tick changes to the second; the first change may come after less than a tick.
    int ticks = 18 * c.seconds;
    EXPECT_GE(elapsed, (ticks - 1) * 54);
    EXPECT_LE(elapsed, ticks * 55 + 10);
  }
}

// At start-up one probe asks both: RIP only while the drop file has left ANSI off.
TEST_F(TerminalDetectTest, StartUpAsksRipOnlyWithoutAnsi) {
  for (bool ansi : {true, false}) {
    SCOPED_TRACE(ansi ? "drop file gives ANSI" : "drop file gives ASCII");
    NewCall();
    doorkit::Session().AnsiGraphics = ansi;
    received_.clear();
    const std::string query = (ansi ? "" : kRipQuery) + kUtf8Query;
    Terminal(query, {{ansi ? "\x1b[1;2R" : "RIPSCRIP015400\x1b[1;2R"}});
    doorkit::DoorDetectCharset();
    terminal_.join();
    EXPECT_EQ(received_, query);
    EXPECT_EQ(doorkit::CallerCharsetNow(), CallerCharset::kUtf8);
    EXPECT_EQ(SentToCaller(peer_), Blanked(1));
    if (!ansi) {
      EXPECT_TRUE(doorkit::DoorDetectRip());
    }
    EXPECT_EQ(SentToCaller(peer_), "") << "no second question";
    EXPECT_EQ(Unread(), "");
  }
}

TEST_F(TerminalDetectTest, LocalSessionSendsNothing) {
  doorkit::Session().BaudRate = 0;
  EXPECT_TRUE(doorkit::DoorDetectAnsi());
  EXPECT_FALSE(doorkit::DoorDetectRip());
  EXPECT_EQ(SentToCaller(peer_), "");
}

TEST_F(TerminalDetectTest, CarrierLossDuringAProbeEndsTheProgram) {
  for (bool rip : {false, true}) {
    SCOPED_TRACE(rip ? "RIP" : "ANSI");
    NewCall();
    Terminal(rip ? kRipQuery + kAnsiQuery : kAnsiQuery, {{""}});
    int code = -1;
    try {
      rip ? doorkit::DoorDetectRip() : doorkit::DoorDetectAnsi();
    } catch (const platform::ProgramEnd& end) {
      code = end.code;
    }
    terminal_.join();
    EXPECT_EQ(code, 0);
  }
}

TEST_F(TerminalDetectTest, WaitRemoteByteCountsTickChanges) {
  platform::FakeClockStart({1994, 3, 7, 1, 10, 0, 0, 0});
  int64_t t0 = platform::MonotonicMs();
  EXPECT_EQ(doorkit::WaitRemoteByte(2), -1);
  int64_t elapsed = platform::MonotonicMs() - t0;
  EXPECT_GE(elapsed, 35 * 54);
  EXPECT_LE(elapsed, 36 * 55 + 10);
  // The length is given because the NUL would end the literal. A 255 taken as a signed char would
  // become -1, the value that means time-out.
  WriteAll(peer_, std::string("\xff\x00", 2));
  usleep(20000);
  t0 = platform::MonotonicMs();
  EXPECT_EQ(doorkit::WaitRemoteByte(2), 255) << "a received 255 is not the time-out";
  EXPECT_EQ(doorkit::WaitRemoteByte(2), 0);
  EXPECT_EQ(platform::MonotonicMs() - t0, 0) << "a waiting byte comes at once";
}

TEST_F(TerminalDetectTest, WaitRemoteByteEndsOnSighup) {
  platform::RaiseHangupForTest();
  int code = -1;
  try {
    doorkit::WaitRemoteByte(3);
  } catch (const platform::ProgramEnd& end) {
    code = end.code;
  }
  EXPECT_EQ(code, 0);
}

TEST_F(TerminalDetectTest, Utf8ProbeAgainstAnsweringAndGarbageTerminals) {
  struct Case {
    const char* what;
    Answer answer;
    bool utf8;
    int blanked;       // columns written over afterwards
    std::string left;  // what the application still reads
  } cases[] = {
      {"UTF-8 terminal: the cursor moved one column", {{"\x1b[12;2R"}}, true, 1, ""},
      {"8-bit terminal (CP437, through luit or SyncTERM)", {{"\x1b[12;4R"}}, false, 3, ""},
      {"answer in pieces", {{"\x1b", "[1", "2;", "2", "R"}, 60}, true, 1, ""},
      {"Latin-1 terminal: the 0x80 was a control code", {{"\x1b[3;3R"}}, false, 2, ""},
      {"garbage", {{"hello"}}, false, 7, "ello"},
      {"a report without a column", {{"\x1b[12R"}}, false, 7, ""},
      {"a report of a wide column", {{"\x1b[1;80R"}}, false, 7, ""},
      {"too many digits", {{"\x1b[1;2222222R"}}, false, 7, "2R"},
      {"a device attribute answer", {{"\x1b[?1;2c"}}, false, 7, "1;2c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    received_.clear();
    WriteAll(peer_, "typed ahead");  // thrown away before the query goes out
    usleep(20000);
    Terminal(kUtf8Query, c.answer);
    bool result = doorkit::DoorProbeUtf8();
    terminal_.join();
    EXPECT_EQ(result, c.utf8);
    EXPECT_EQ(received_ + SentToCaller(peer_), kUtf8Query + Blanked(c.blanked));
    EXPECT_EQ(Unread(), c.left);
  }
}

TEST_F(TerminalDetectTest, Utf8ProbeOfASilentTerminalEndsOnTime) {
  struct Case {
    int32_t baud;
    int seconds;
  } cases[] = {{38400, 1}, {2400, 1}, {1200, 2}, {300, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.baud);
    doorkit::Session().BaudRate = c.baud;
    platform::FakeClockStart({1994, 3, 7, 1, 10, 0, 0, 0});
    int64_t t0 = platform::MonotonicMs();
    bool result = doorkit::DoorProbeUtf8();
    int64_t elapsed = platform::MonotonicMs() - t0;
    platform::FakeClockStop();
    EXPECT_FALSE(result);
    EXPECT_EQ(SentToCaller(peer_), kUtf8Query + Blanked(7));
    int ticks = 18 * c.seconds;
    EXPECT_GE(elapsed, (ticks - 1) * 54);
    EXPECT_LE(elapsed, ticks * 55 + 10);
  }
}

TEST_F(TerminalDetectTest, Utf8ProbeOfAFloodingTerminalEndsOnTheFakeClock) {
  // Terminals that never stop sending: digits after ESC [, or escapes. The probe
  // neither hangs in throwing away what came before its query nor in reading the
  // answer.
  for (const std::string& flood :
       {std::string("\x1b[1;") + std::string(4000, '1'), std::string(4000, '\x1b')}) {
    SCOPED_TRACE(flood.substr(0, 4));
    NewCall();
    std::atomic<bool> stop{false};
    std::thread flooder([&] {
      // The test shuts the socket down under a writer that may be blocked in send:
      // that write must fail, not raise SIGPIPE.
      while (!stop) {
        if (send(peer_, flood.data(), flood.size(), MSG_NOSIGNAL) <= 0) return;
      }
    });
    platform::FakeClockStart({1994, 3, 7, 1, 10, 0, 0, 0});
    int64_t t0 = platform::MonotonicMs();
    bool result = doorkit::DoorProbeUtf8();
    int64_t elapsed = platform::MonotonicMs() - t0;
    platform::FakeClockStop();
    stop = true;
    shutdown(peer_, SHUT_RDWR);
    flooder.join();
    EXPECT_FALSE(result);
    EXPECT_LE(elapsed, 18 * 55 + 10);
  }
}

TEST_F(TerminalDetectTest, Utf8ProbeGivesUpOnHalfAReport) {
  // The piece begins like a proper report and then stops, so the probe has to end by its time-out,
  // here on the real clock.
  Terminal(kUtf8Query, {{"\x1b[12;"}});
  EXPECT_FALSE(doorkit::DoorProbeUtf8());
  terminal_.join();
  EXPECT_EQ(Unread(), "") << "the half report is not left for the application";
}

TEST_F(TerminalDetectTest, TheCharsetIsSettledByTheEnvironmentOrTheProbe) {
  struct Case {
    const char* env;     // nullptr: unset
    const char* answer;  // nullptr: the terminal must not be asked
    int32_t baud;
    CallerCharset charset;
    const char* sysop_line;  // nullptr: none
  } cases[] = {
      {"utf8", nullptr, 38400, CallerCharset::kUtf8, nullptr},
      {"UTF-8", nullptr, 38400, CallerCharset::kUtf8, nullptr},
      {"cp437", nullptr, 38400, CallerCharset::kCp437, nullptr},
      {nullptr, "\x1b[1;2R", 38400, CallerCharset::kUtf8, nullptr},
      {nullptr, "\x1b[1;4R", 38400, CallerCharset::kCp437, nullptr},
      {"koi8", "\x1b[1;2R", 38400, CallerCharset::kUtf8,
       "\xfe ZORVIK_CHARSET 'koi8' is neither utf8 nor cp437: asking the terminal"},
      {"utf8", nullptr, 0, CallerCharset::kCp437, nullptr},  // a local session
      {nullptr, nullptr, 0, CallerCharset::kCp437, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.env ? c.env : "unset") << " " << c.baud);
    NewCall();
    received_.clear();
    doorkit::Session().BaudRate = c.baud;
    if (c.env) {
      setenv("ZORVIK_CHARSET", c.env, 1);
    } else {
      unsetenv("ZORVIK_CHARSET");
    }
    std::string before = doorkit::LastSysopLine();
    if (c.answer) Terminal(kUtf8Query, {{c.answer}});
    doorkit::DoorDetectCharset();
    if (c.answer) terminal_.join();
    unsetenv("ZORVIK_CHARSET");
    EXPECT_EQ(doorkit::CallerCharsetNow(), c.charset);
    if (c.answer) {
      EXPECT_EQ(received_.substr(0, kUtf8Query.size()), kUtf8Query);
    } else {
      EXPECT_EQ(SentToCaller(peer_), "") << "nothing is sent";
    }
    if (c.sysop_line) {
      EXPECT_EQ(doorkit::LastSysopLine(), c.sysop_line);
    } else {
      EXPECT_EQ(doorkit::LastSysopLine(), before);
    }
  }
}

}  // namespace
