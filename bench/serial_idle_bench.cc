// Processor time of a remote session that waits at the main menu for 10 seconds: the
// built door with its caller on a socketpair (fd:3), on its own standard input and
// output (a pty, as a Linux BBS runs stdio doors), and on a serial device line (a pty
// named by its path, as a modem's device is named).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

// Builds a scratch door directory and returns its path; Idle removes it when its loop ends.
// door.cfg names node1, and the caller's DOOR.SYS is written into that subdirectory.
std::string DoorDir() {
  char tmpl[] = "/tmp/zorvik-bench-XXXXXX";
  std::string dir = mkdtemp(tmpl);
  // The trailing "/." copies the contents of examples into the directory mkdtemp has already made,
  // not a nested examples directory.
  std::string cmd = std::string("cp -R '") + ZORVIK_SOURCE_DIR + "/examples/.' '" + dir + "'";
  if (std::system(cmd.c_str()) != 0) std::abort();
  std::ofstream(dir + "/door.cfg") << "GAP\r\nnode1\r\nBench BBS\r\n\r\n0\r\n";
  mkdir((dir + "/node1").c_str(), 0755);
  std::ofstream(dir + "/node1/DOOR.SYS")
      << "COM1:\r\n38400\r\n8\r\n1\r\n0\r\nY\r\nY\r\nY\r\nY\r\nIdle Caller\r\nTown\r\n"
         "555\r\n555\r\npw\r\n30\r\n1\r\n01/01/94\r\n3600\r\n45\r\nGR\r\n";
  return dir;
}

struct Door {
  // Idle kills and reaps this process and closes both descriptors; device stays -1 except for a
  // door started on a device line.
  pid_t pid = -1;
  int caller = -1;  // the caller's end of the line
  int device = -1;  // a device line's pty, held open as a host holds it
  std::string seen;
};

Door StartOnSocket(const std::string& dir) {
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) std::abort();
  Door d;
  d.pid = fork();
  if (d.pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    // The number must match "fd:3" below; a descriptor made by dup2 stays open across execl.
    dup2(sv[0], 3);
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    setenv("ZORVIK_COM1", "fd:3", 1);
    execl(ZORVIK_BIN, ZORVIK_BIN, "door.cfg", static_cast<char*>(nullptr));
    // _exit ends the forked child without running the benchmark's exit handlers or flushing its
    // copied output buffers.
    _exit(127);
  }
  // With the parent's copy closed, the door's exit shows up as end of file on the caller's end.
  close(sv[0]);
  d.caller = sv[1];
  return d;
}

Door StartOnStdio(const std::string& dir) {
  Door d;
  struct winsize ws {};
  ws.ws_col = 80;
  ws.ws_row = 25;
  // The child's standard input, output and error all become the new 80 by 25 terminal, so nothing
  // is redirected here.
  d.pid = forkpty(&d.caller, nullptr, nullptr, &ws);
  if (d.pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    setenv("ZORVIK_COM1", "stdio", 1);
    execl(ZORVIK_BIN, ZORVIK_BIN, "door.cfg", static_cast<char*>(nullptr));
    _exit(127);
  }
  return d;
}

Door StartOnDevice(const std::string& dir) {
  Door d;
  char name[128];
  if (openpty(&d.caller, &d.device, name, nullptr, nullptr) != 0) std::abort();
  d.pid = fork();
  if (d.pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    close(d.caller);
    // The door opens the line itself by its path. The parent's copy keeps the terminal side open
    // meanwhile, since a read on the caller's side fails once nobody holds it.
    close(d.device);
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    setenv("ZORVIK_COM1", name, 1);
    execl(ZORVIK_BIN, ZORVIK_BIN, "door.cfg", static_cast<char*>(nullptr));
    _exit(127);
  }
  return d;
}

// Reads the caller's line for `ms`, or until `text` has come.
bool Read(Door& d, const std::string& text, int ms) {
  auto end = Clock::now() + std::chrono::milliseconds(ms);
  while (Clock::now() < end) {
    if (!text.empty() && d.seen.find(text) != std::string::npos) return true;
    struct pollfd p = {d.caller, POLLIN, 0};
    // The short wait bounds how far a silent line can overrun the deadline, about 50 ms.
    if (poll(&p, 1, 50) > 0) {
      char buf[4096];
      ssize_t n = read(d.caller, buf, sizeof buf);
      if (n > 0) d.seen.append(buf, static_cast<size_t>(n));
      // A closed socket gives 0, and a pty whose other side is gone gives an error; both end the
      // wait early.
      if (n <= 0) return false;
    }
  }
  return text.empty();
}

// The first field of schedstat is time spent on the processor in nanoseconds; the result stays 0
// if the file can't be read.
double CpuNs(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/schedstat");
  double ns = 0;
  f >> ns;
  return ns;
}

enum class Line { kSocket, kStdio, kDevice };

void Idle(benchmark::State& state, Line line) {
  std::string dir = DoorDir();
  for (auto _ : state) {
    Door d = line == Line::kStdio    ? StartOnStdio(dir)
             : line == Line::kDevice ? StartOnDevice(dir)
                                     : StartOnSocket(dir);
    // SkipWithError does not leave the loop body, so the door is still killed and reaped below.
    if (!Read(d, "Enter an Option: ", 20000)) state.SkipWithError("no main menu");
    double before = CpuNs(d.pid);
    auto t0 = Clock::now();
    // An empty text never matches, so this drains the line for the full 10 seconds unless it
    // closes; the elapsed time is therefore measured, not assumed.
    Read(d, "", 10000);
    double used = CpuNs(d.pid) - before;
    double secs = std::chrono::duration<double>(Clock::now() - t0).count();
    // For example, 50 ms of processor time is 5e7 ns, and over 10 s that gives 0.5 percent.
    state.counters["cpu_percent_of_core"] = 100.0 * used / 1e9 / secs;
    kill(d.pid, SIGKILL);
    waitpid(d.pid, nullptr, 0);
    close(d.caller);
    if (d.device >= 0) close(d.device);
  }
  std::system(("rm -rf '" + dir + "'").c_str());
}

void BM_IdleRemoteSessionOnSocket(benchmark::State& state) { Idle(state, Line::kSocket); }
void BM_IdleRemoteSessionOnStdio(benchmark::State& state) { Idle(state, Line::kStdio); }
void BM_IdleRemoteSessionOnDevice(benchmark::State& state) { Idle(state, Line::kDevice); }
// One iteration already lasts over 10 seconds, and real time is used because the work happens in
// another process.
BENCHMARK(BM_IdleRemoteSessionOnSocket)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_IdleRemoteSessionOnStdio)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_IdleRemoteSessionOnDevice)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
