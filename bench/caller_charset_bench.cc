// The door's output path to a caller, DoorWrite (local screen and line) and ComWrite
// alone, with the caller's character set CP437 (bytes as they are) and UTF-8 (bytes
// 128-255 become their UTF-8 glyphs), to a socketpair drained by a second thread.
// Compare each UTF-8 row's time with its CP437 row. A door screen (text, colours and
// a few box lines) and a worst case of box lines only.
//
// BM_ProbeUtf8 is the time the start-up character-set probe takes with a terminal
// that answers as soon as the request is there (a thread on the socketpair).
#include <benchmark/benchmark.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

#include "doorkit/caller_charset.h"
#include "doorkit/console.h"
#include "doorkit/door_session.h"
#include "doorkit/local_screen.h"
#include "doorkit/reset_for_tests.h"
#include "doorkit/serial_driver.h"
#include "doorkit/terminal_detect.h"
#include "platform/cp437.h"

namespace {

using doorkit::CallerCharset;

constexpr size_t kStreamBytes = 64 * 1024;

// COM1 on a socketpair whose far end a thread reads; answers cursor-position
// requests when asked to.
struct DrainedLine {
  explicit DrainedLine(bool answer_cursor_requests = false) : answer(answer_cursor_requests) {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) std::abort();
    ours = sv[0];
    far = sv[1];
    drainer = std::thread([this] {
      char buf[65536];
      std::string tail;
      while (!stop) {
        struct pollfd p = {far, POLLIN, 0};
        if (poll(&p, 1, 20) <= 0) continue;
        ssize_t n = read(far, buf, sizeof buf);
        if (n <= 0) continue;
        drained += static_cast<size_t>(n);
        if (!answer) continue;
        tail.append(buf, static_cast<size_t>(n));
        if (tail.find("\x1b[6n") != std::string::npos) {
          tail.clear();
          if (write(far, "\x1b[1;2R", 6) != 6) return;
        } else if (tail.size() > 8) {
          tail.erase(0, tail.size() - 8);
        }
      }
    });
    setenv("ZORVIK_COM1", ("fd:" + std::to_string(ours)).c_str(), 1);
    doorkit::ResetForTests();
    doorkit::ComOpen(1);
  }
  ~DrainedLine() {
    doorkit::ResetForTests();
    stop = true;
    drainer.join();
    close(ours);
    close(far);
    unsetenv("ZORVIK_COM1");
  }
  // As the door does before it waits: what the driver gathered goes to the line.
  void WaitDrained(size_t total) {
    doorkit::ComFlush();
    while (drained < total) usleep(50);
  }
  bool answer;
  int ours = -1, far = -1;
  std::atomic<bool> stop{false};
  std::atomic<size_t> drained{0};
  std::thread drainer;
};

// Pieces as the console writes them: a colour sequence, a text, a line end.
std::vector<std::string> DoorScreen() {
  const std::vector<std::string> pieces = {
      "\x1b[0;1;33;40m",
      "\xc9\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xbb",
      "\x1b[0;37;40m",
      "\r\n",
      "\x1b[0;1;36;40m",
      "[R]",
      "\x1b[0;36;40m",
      "ead the ads",
      "\x1b[0;37;40m",
      "\r\n",
      "\x1b[0;1;32;40m",
      "For Sale: red bicycle, hardly used, 80 DM",
      "\x1b[0;37;40m",
      "\r\n",
      "\x1b[12;1H",
      "Caf\x82 au lait machine, \xab neu \xbb",
      "\r\n",
  };
  std::vector<std::string> out;
  size_t total = 0;
  while (total < kStreamBytes) {
    for (const std::string& p : pieces) {
      out.push_back(p);
      total += p.size();
    }
  }
  return out;
}

std::vector<std::string> BoxLines() {
  return std::vector<std::string>(kStreamBytes / 80, std::string(80, '\xcd'));
}

size_t SentBytes(const std::vector<std::string>& pieces, CallerCharset charset) {
  size_t n = 0;
  for (const std::string& p : pieces) {
    if (charset == CallerCharset::kCp437) {
      n += p.size();
    } else {
      std::string u;
      platform::AppendCp437AsUtf8(p, u);
      n += u.size();
    }
  }
  return n;
}

void Run(benchmark::State& state, const std::vector<std::string>& pieces, CallerCharset charset,
         bool through_console) {
  DrainedLine line;
  if (!doorkit::ComPortOpen()) state.SkipWithError("port did not open");
  doorkit::Session().BaudRate = 38400;
  doorkit::Session().AnsiGraphics = true;
  doorkit::LocalWindow(1, 1, 80, 23);
  doorkit::SetCallerCharset(charset);
  const size_t per_pass = SentBytes(pieces, charset);
  size_t in = 0, total = 0;
  for (auto _ : state) {
    for (const std::string& p : pieces) {
      if (through_console) {
        doorkit::DoorWrite(p);
      } else {
        doorkit::ComWrite(p);
      }
      in += p.size();
    }
    total += per_pass;
    line.WaitDrained(total);
  }
  state.SetBytesProcessed(static_cast<int64_t>(in));  // door bytes, before translation
  state.counters["sent_per_door_byte"] =
      static_cast<double>(per_pass) / static_cast<double>(SentBytes(pieces, CallerCharset::kCp437));
}

void BM_DoorWrite(benchmark::State& state, CallerCharset charset) {
  Run(state, DoorScreen(), charset, true);
}
void BM_ComWrite(benchmark::State& state, CallerCharset charset) {
  Run(state, DoorScreen(), charset, false);
}
void BM_DoorWriteBoxLines(benchmark::State& state, CallerCharset charset) {
  Run(state, BoxLines(), charset, true);
}

void BM_ProbeUtf8(benchmark::State& state) {
  DrainedLine line(true);
  doorkit::Session().BaudRate = 38400;
  for (auto _ : state) {
    if (!doorkit::DoorProbeUtf8()) state.SkipWithError("the terminal's answer was not seen");
  }
}

BENCHMARK_CAPTURE(BM_DoorWrite, cp437, CallerCharset::kCp437)->UseRealTime();
BENCHMARK_CAPTURE(BM_DoorWrite, utf8, CallerCharset::kUtf8)->UseRealTime();
BENCHMARK_CAPTURE(BM_ComWrite, cp437, CallerCharset::kCp437)->UseRealTime();
BENCHMARK_CAPTURE(BM_ComWrite, utf8, CallerCharset::kUtf8)->UseRealTime();
BENCHMARK_CAPTURE(BM_DoorWriteBoxLines, cp437, CallerCharset::kCp437)->UseRealTime();
BENCHMARK_CAPTURE(BM_DoorWriteBoxLines, utf8, CallerCharset::kUtf8)->UseRealTime();
BENCHMARK(BM_ProbeUtf8)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
