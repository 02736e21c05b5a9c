// Output throughput of the serial driver to a socketpair, to a pty handed over as a
// descriptor, and to a pty named by its path as a serial device, each drained at its
// other end by a second thread, against the same bytes handed to the kernel in one
// write (BM_OneWrite) and in one write per 255-byte piece (BM_PieceWrite): compare the
// bytes_per_second of the rows of each line. The "screen" rows send one screenful
// (kOneScreen bytes) a pass, as the door does between two key waits.
#include <benchmark/benchmark.h>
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

#include "doorkit/reset_for_tests.h"
#include "doorkit/serial_driver.h"

namespace {

constexpr size_t kScreenBytes = 64 * 1024;  // a few dozen full screens of text
constexpr size_t kOneScreen = 2000;         // the main menu and an ad are 1-2 KB

enum class Kind { kSocket, kPty, kDevice };

// A line with a reader that throws away everything at its far end.
struct DrainedLine {
  explicit DrainedLine(Kind kind) {
    if (kind == Kind::kSocket) {
      int sv[2];
      if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) std::abort();
      ours = sv[0];
      far = sv[1];
      line_name = "fd:" + std::to_string(ours);
    } else {
      char name[128];
      if (openpty(&far, &ours, name, nullptr, nullptr) != 0) std::abort();
      // A device line is opened by the driver itself, by this name.
      line_name = kind == Kind::kDevice ? std::string(name) : "fd:" + std::to_string(ours);
      struct termios t;
      tcgetattr(ours, &t);
      cfmakeraw(&t);
      tcsetattr(ours, TCSANOW, &t);
    }
    drainer = std::thread([this] {
      char buf[65536];
      while (!stop) {
        struct pollfd p = {far, POLLIN, 0};
        if (poll(&p, 1, 20) > 0) {
          ssize_t n = read(far, buf, sizeof buf);
          if (n > 0) drained += static_cast<size_t>(n);
        }
      }
    });
  }
  ~DrainedLine() {
    stop = true;
    drainer.join();
    close(ours);
    close(far);
  }
  // As the door does before it waits: what the driver gathered goes to the line.
  void WaitDrained(size_t total) {
    doorkit::ComFlush();
    while (drained < total) usleep(100);
  }
  int ours = -1, far = -1;
  std::string line_name;  // how ZORVIK_COM1 names our end
  std::atomic<bool> stop{false};
  std::atomic<size_t> drained{0};
  std::thread drainer;
};

std::string Text() {
  std::string s;
  const char* line =
      "\x1b[0;1;33;40mFor Sale\x1b[0;37;40m  Red bicycle, hardly used \xcd\xcd\xcd\r\n";
  while (s.size() < kScreenBytes) s += line;
  s.resize(kScreenBytes);
  return s;
}

// The door's way: ComWrite of texts of up to 255 bytes, as the console sends them.
void BM_ComWrite(benchmark::State& state, Kind kind, size_t bytes) {
  DrainedLine line(kind);
  setenv("ZORVIK_COM1", line.line_name.c_str(), 1);
  doorkit::ResetForTests();
  doorkit::ComOpen(1);
  if (!doorkit::ComPortOpen()) state.SkipWithError("port did not open");
  const std::string text = Text().substr(0, bytes);
  size_t total = 0;
  for (auto _ : state) {
    for (size_t off = 0; off < text.size(); off += 255) {
      doorkit::ComWrite(std::string_view(text).substr(off, 255));
    }
    total += text.size();
    line.WaitDrained(total);
  }
  state.SetBytesProcessed(static_cast<int64_t>(total));
  doorkit::ResetForTests();
  unsetenv("ZORVIK_COM1");
}

// One byte at a time through ComWriteChar: the worst a caller of the driver can do.
void BM_ComWriteChar(benchmark::State& state, Kind kind) {
  DrainedLine line(kind);
  setenv("ZORVIK_COM1", line.line_name.c_str(), 1);
  doorkit::ResetForTests();
  doorkit::ComOpen(1);
  const std::string text = Text().substr(0, 8192);
  size_t total = 0;
  for (auto _ : state) {
    for (char c : text) doorkit::ComWriteChar(static_cast<uint8_t>(c));
    total += text.size();
    line.WaitDrained(total);
  }
  state.SetBytesProcessed(static_cast<int64_t>(total));
  doorkit::ResetForTests();
  unsetenv("ZORVIK_COM1");
}

// The same bytes in one write (as many as the kernel takes each time).
void BM_OneWrite(benchmark::State& state, Kind kind, size_t bytes) {
  DrainedLine line(kind);
  const std::string text = Text().substr(0, bytes);
  size_t total = 0;
  for (auto _ : state) {
    size_t off = 0;
    while (off < text.size()) {
      ssize_t n = write(line.ours, text.data() + off, text.size() - off);
      if (n > 0) off += static_cast<size_t>(n);
    }
    total += text.size();
    line.WaitDrained(total);
  }
  state.SetBytesProcessed(static_cast<int64_t>(total));
}

// The same 255-byte pieces, each in one write of its own and nothing else: the floor
// for output that goes out piece by piece (each write wakes the reader).
void BM_PieceWrite(benchmark::State& state, Kind kind) {
  DrainedLine line(kind);
  int fd = line.ours;
  if (kind == Kind::kDevice) fd = open(line.line_name.c_str(), O_RDWR | O_NOCTTY);
  const std::string text = Text();
  size_t total = 0;
  for (auto _ : state) {
    for (size_t off = 0; off < text.size(); off += 255) {
      size_t end = std::min(text.size(), off + 255);
      size_t at = off;
      while (at < end) {
        ssize_t n = write(fd, text.data() + at, end - at);
        if (n > 0) at += static_cast<size_t>(n);
      }
    }
    total += text.size();
    line.WaitDrained(total);
  }
  state.SetBytesProcessed(static_cast<int64_t>(total));
  if (fd != line.ours) close(fd);
}

BENCHMARK_CAPTURE(BM_ComWrite, socketpair, Kind::kSocket, kScreenBytes)->UseRealTime();
BENCHMARK_CAPTURE(BM_ComWrite, socketpair_screen, Kind::kSocket, kOneScreen)->UseRealTime();
BENCHMARK_CAPTURE(BM_PieceWrite, socketpair, Kind::kSocket)->UseRealTime();
BENCHMARK_CAPTURE(BM_OneWrite, socketpair, Kind::kSocket, kScreenBytes)->UseRealTime();
BENCHMARK_CAPTURE(BM_OneWrite, socketpair_screen, Kind::kSocket, kOneScreen)->UseRealTime();
BENCHMARK_CAPTURE(BM_ComWriteChar, socketpair, Kind::kSocket)->UseRealTime();
BENCHMARK_CAPTURE(BM_ComWrite, pty, Kind::kPty, kScreenBytes)->UseRealTime();
BENCHMARK_CAPTURE(BM_ComWrite, pty_screen, Kind::kPty, kOneScreen)->UseRealTime();
BENCHMARK_CAPTURE(BM_PieceWrite, pty, Kind::kPty)->UseRealTime();
BENCHMARK_CAPTURE(BM_OneWrite, pty, Kind::kPty, kScreenBytes)->UseRealTime();
BENCHMARK_CAPTURE(BM_OneWrite, pty_screen, Kind::kPty, kOneScreen)->UseRealTime();
BENCHMARK_CAPTURE(BM_ComWriteChar, pty, Kind::kPty)->UseRealTime();
BENCHMARK_CAPTURE(BM_ComWrite, device, Kind::kDevice, kScreenBytes)->UseRealTime();
BENCHMARK_CAPTURE(BM_ComWrite, device_screen, Kind::kDevice, kOneScreen)->UseRealTime();
BENCHMARK_CAPTURE(BM_PieceWrite, device, Kind::kDevice)->UseRealTime();
BENCHMARK_CAPTURE(BM_OneWrite, device, Kind::kDevice, kScreenBytes)->UseRealTime();
BENCHMARK_CAPTURE(BM_OneWrite, device_screen, Kind::kDevice, kOneScreen)->UseRealTime();
BENCHMARK_CAPTURE(BM_ComWriteChar, device, Kind::kDevice)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
