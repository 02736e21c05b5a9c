// Whole-program figures of a session: start-up to the name prompt, the processor time a
// door uses while it waits for a key, and a DOOR32.SYS caller's wait from the exec to
// the main menu, with a terminal that answers the start-up probe and with a silent one.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "example_copy.h"

namespace {

using Clock = std::chrono::steady_clock;

// Runs the built door on a pseudo-terminal, as a local user would see it, and measures it from
// outside. Start launches the process, WaitFor collects its output until a text appears, and Stop
// ends it; each started door needs one Stop to release its process and terminal. Output
// accumulates in the struct for the whole session, so a text that has already appeared satisfies a
// later wait at once. Processor use is read from /proc while the door is still running.
struct Door {
  pid_t pid = -1;
  int master = -1;
  std::string out;
};

// The door on an 80x25 pty in `dir`: a local logon, or, with `line_fd`, the caller's
// line handed over as descriptor 3.
Door Start(const std::string& dir, int line_fd = -1) {
  Door d;
  struct winsize ws {};
  ws.ws_col = 80;
  ws.ws_row = 25;
  d.pid = forkpty(&d.master, nullptr, nullptr, &ws);
  if (d.pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    if (line_fd < 0) {
      execl(ZORVIK_BIN, ZORVIK_BIN, "door.cfg", "/L", static_cast<char*>(nullptr));
      _exit(127);
    }
    // Open across the exec whether it is descriptor 3 already or not.
    if (line_fd == 3 ? fcntl(3, F_SETFD, 0) < 0 : dup2(line_fd, 3) < 0) _exit(126);
    execl(ZORVIK_BIN, ZORVIK_BIN, "door.cfg", static_cast<char*>(nullptr));
    _exit(127);
  }
  fcntl(d.master, F_SETFL, O_NONBLOCK);
  return d;
}

bool WaitFor(Door& d, const std::string& text, int timeout_ms) {
  auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (d.out.find(text) == std::string::npos) {
    if (Clock::now() > end) return false;
    struct pollfd p = {d.master, POLLIN, 0};
    poll(&p, 1, 10);
    char buf[4096];
    ssize_t n;
    while ((n = read(d.master, buf, sizeof buf)) > 0) d.out.append(buf, static_cast<size_t>(n));
  }
  return true;
}

void Stop(Door& d) {
  // SIGKILL ends the door in whatever state it is, and waitpid then reaps it so that repeated
  // iterations leave no zombies.
  kill(d.pid, SIGKILL);
  waitpid(d.pid, nullptr, 0);
  close(d.master);
}

// Nanoseconds a process has run on a processor (the scheduler's own count).
double CpuNs(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/schedstat");
  double ns = 0;
  f >> ns;
  return ns;
}

// utime + stime of a process in clock ticks.
long CpuTicks(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  // The program name stands in parentheses and may itself contain spaces or parentheses, so
  // parsing starts after the last one. In "42 (a b) S 1" the rest begins at "S", which is field 3;
  // hence the loop below counts from 3.
  std::istringstream rest(stat.substr(stat.rfind(')') + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::stol(field);
    if (i == 15) stime = std::stol(field);
  }
  return utime + stime;
}

void BM_StartUpToNamePrompt(benchmark::State& state) {
  ExampleCopy copy;
  const std::string& dir = copy.dir;
  std::vector<double> ms;
  for (auto _ : state) {
    auto t0 = Clock::now();
    Door d = Start(dir);
    bool ok = WaitFor(d, "Please enter your name: ", 10000);
    // Taken before Stop, so killing and reaping the door do not count in the median.
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    Stop(d);
    if (!ok) state.SkipWithError("no name prompt");
  }
  std::sort(ms.begin(), ms.end());
  // With 31 sorted samples this is index 15, with 15 on either side, so a few slow starts hardly
  // move it.
  state.counters["median_ms"] = ms[ms.size() / 2];
}
BENCHMARK(BM_StartUpToNamePrompt)->Iterations(31)->Unit(benchmark::kMillisecond);

void BM_IdleAtTheMainMenu(benchmark::State& state) {
  ExampleCopy copy;
  const std::string& dir = copy.dir;
  for (auto _ : state) {
    Door d = Start(dir);
    WaitFor(d, "Please enter your name: ", 10000);
    if (write(d.master, "Idle Caller\r", 12) != 12) state.SkipWithError("write");
    if (!WaitFor(d, "Enter an Option: ", 10000)) state.SkipWithError("no menu");
    // Both readings start once the menu is shown, which keeps start-up and logon out of the idle
    // figure.
    long before = CpuTicks(d.pid);
    double before_ns = CpuNs(d.pid);
    // The loop below waits for a text the door is not expected to print, so each call drains
    // output for about 200 ms and then times out.
    auto t0 = Clock::now();
    // Keep draining the terminal so the door never blocks on output.
    while (Clock::now() - t0 < std::chrono::seconds(10)) WaitFor(d, "\x01never", 200);
    long used = CpuTicks(d.pid) - before;
    double used_ns = CpuNs(d.pid) - before_ns;
    double secs = std::chrono::duration<double>(Clock::now() - t0).count();
    // For example, 50000000 ns used over 10 s is 0.5 percent. The tick count below is far coarser
    // and could read 0 for a nearly idle door.
    state.counters["cpu_percent_of_core"] = 100.0 * used_ns / 1e9 / secs;
    state.counters["user_sys_ticks"] = static_cast<double>(used);
    Stop(d);
  }
}
BENCHMARK(BM_IdleAtTheMainMenu)->Iterations(1)->Unit(benchmark::kSecond);

// A DOOR32.SYS caller on a socketpair (handle 3), from the exec to "Enter an Option: "
// on the caller's side. Arg 0: the emulation line (1 ANSI: no RIP question; 0 ASCII:
// the RIP question goes with the cursor report). Arg 1: 1 when the caller's terminal
// answers the cursor-position request (as a UTF-8 terminal: column 2), 0 when it says
// nothing.
void BM_Door32ExecToMainMenu(benchmark::State& state) {
  ExampleCopy copy;
  const std::string& dir = copy.dir;
  const bool answers = state.range(1) != 0;
  {
    std::ofstream(dir + "/door.cfg") << "DOOR32\r\nnode1\r\nBench BBS\r\n\r\n0\r\n";
    std::string mk = "mkdir -p '" + dir + "/node1'";
    if (std::system(mk.c_str()) != 0) std::abort();
    std::ofstream(dir + "/node1/door32.sys")
        << "2\r\n3\r\n115200\r\nBench\r\n1\r\nBench Caller\r\nBench\r\n50\r\n60\r\n"
        << state.range(0) << "\r\n1\r\n";
  }
  std::vector<double> ms;
  for (auto _ : state) {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) std::abort();
    auto t0 = Clock::now();
    Door d = Start(dir, sv[0]);
    close(sv[0]);
    std::string seen;
    bool answered = false, ok = false;
    auto end = t0 + std::chrono::seconds(10);
    while (!ok && Clock::now() < end) {
      struct pollfd p[2] = {{sv[1], POLLIN, 0}, {d.master, POLLIN, 0}};
      poll(p, 2, 10);
      char buf[4096];
      ssize_t n;
      while ((n = recv(sv[1], buf, sizeof buf, MSG_DONTWAIT)) > 0) seen.append(buf, n);
      while (read(d.master, buf, sizeof buf) > 0) {
      }
      if (answers && !answered && seen.find("\x1b[6n") != std::string::npos) {
        answered = send(sv[1], "\x1b[1;2R", 6, MSG_NOSIGNAL) == 6;
      }
      ok = seen.find("Enter an Option: ") != std::string::npos;
    }
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    Stop(d);
    close(sv[1]);
    if (!ok) state.SkipWithError("no main menu");
  }
  std::sort(ms.begin(), ms.end());
  state.counters["median_ms"] = ms[ms.size() / 2];
  state.counters["max_ms"] = ms.back();
}
BENCHMARK(BM_Door32ExecToMainMenu)
    ->ArgNames({"emulation", "answers"})
    ->Args({1, 1})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({0, 0})
    ->Iterations(7)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
