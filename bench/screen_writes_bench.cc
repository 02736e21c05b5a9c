// Writes per screen: the built door serves a remote caller on a SOCK_SEQPACKET
// socketpair, whose far end receives each of the door's writes as one record, so the
// records counted are the writes the door made (on a TCP socket with TCP_NODELAY,
// packets). Screens: start-up up to the main menu, the area menu, an area's list of
// ads, and one ad; each counted from the key that asks for it (or from the start) until
// its last byte, plus a quiet tenth of a second. Counters: writes and bytes per screen.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>

#include "example_copy.h"

namespace {

using Clock = std::chrono::steady_clock;

// DOOR.SYS of a caller on COM1 at 38400 baud with ANSI graphics.
constexpr char kDoorSys[] =
    "COM1:\r\n38400\r\n8\r\n1\r\n0\r\nY\r\nY\r\nY\r\nY\r\nCarl Caller\r\nTown\r\n"
    "555\r\n555\r\npw\r\n30\r\n1\r\n01/01/94\r\n3600\r\n45\r\nGR\r\n";

struct Door {
  pid_t pid = -1;
  int caller = -1;
  std::string seen;
};

Door Start(const std::string& dir) {
  std::ofstream(dir + "/door.cfg") << "GAP\r\nnode1\r\nRemote BBS\r\n\r\n0\r\n";
  mkdir((dir + "/node1").c_str(), 0755);
  std::ofstream(dir + "/node1/DOOR.SYS") << kDoorSys;
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET, 0, sv) != 0) std::abort();
  Door d;
  d.pid = fork();
  if (d.pid == 0) {
    // Headless: no sysop's screen, so the line is all the door writes to.
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    dup2(sv[0], 3);
    if (chdir(dir.c_str()) != 0) _exit(126);
    setenv("ZORVIK_COM1", "fd:3", 1);
    setenv("ZORVIK_CHARSET", "cp437", 1);  // no probe to wait for
    execl(ZORVIK_BIN, ZORVIK_BIN, "door.cfg", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(sv[0]);
  d.caller = sv[1];
  return d;
}

struct Screen {
  int writes = 0;
  size_t bytes = 0;
  bool complete = false;
};

// The door's writes until `text` has arrived and then nothing for 100 ms.
Screen Receive(Door& d, const std::string& text) {
  Screen s;
  size_t from = d.seen.size();
  auto deadline = Clock::now() + std::chrono::seconds(20);
  auto quiet_until = Clock::time_point::max();
  while (Clock::now() < deadline && Clock::now() < quiet_until) {
    struct pollfd p = {d.caller, POLLIN, 0};
    if (poll(&p, 1, 10) <= 0) continue;
    char buf[65536];
    ssize_t n = recv(d.caller, buf, sizeof buf, MSG_DONTWAIT);
    if (n <= 0) break;
    ++s.writes;
    s.bytes += static_cast<size_t>(n);
    d.seen.append(buf, static_cast<size_t>(n));
    if (!s.complete && d.seen.find(text, from) != std::string::npos) s.complete = true;
    if (s.complete) quiet_until = Clock::now() + std::chrono::milliseconds(100);
  }
  return s;
}

void Type(Door& d, const std::string& keys) {
  if (send(d.caller, keys.data(), keys.size(), MSG_NOSIGNAL) < 0) std::abort();
}

void Stop(Door& d) {
  kill(d.pid, SIGKILL);
  waitpid(d.pid, nullptr, 0);
  close(d.caller);
}

void BM_WritesPerScreen(benchmark::State& state) {
  ExampleCopy copy;
  struct Step {
    const char* name;
    const char* keys;  // nullptr: the start
    const char* last_text;
  } steps[] = {
      {"main_menu", nullptr, "Enter an Option: "},
      {"area_menu", "r", "In which area would you like to view the ads?"},
      {"ad_list", "1", "Enter number or Q to quit: "},
      {"typed_1", "1", "1"},
      {"ad", "\r", "uit: "},  // the prompt is coloured piece by piece
  };
  constexpr int kSteps = sizeof steps / sizeof steps[0];
  double writes[kSteps] = {}, bytes[kSteps] = {};
  int runs = 0;
  for (auto _ : state) {
    Door d = Start(copy.dir);
    for (int i = 0; i < kSteps; ++i) {
      if (steps[i].keys != nullptr) Type(d, steps[i].keys);
      Screen s = Receive(d, steps[i].last_text);
      if (!s.complete) {
        state.SkipWithError((std::string("no ") + steps[i].name + " screen").c_str());
        break;
      }
      writes[i] += s.writes;
      bytes[i] += static_cast<double>(s.bytes);
    }
    Stop(d);
    ++runs;
  }
  for (int i = 0; i < kSteps && runs > 0; ++i) {
    state.counters[std::string(steps[i].name) + "_writes"] = writes[i] / runs;
    state.counters[std::string(steps[i].name) + "_bytes"] = bytes[i] / runs;
  }
}

BENCHMARK(BM_WritesPerScreen)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
