// Start-up of the built door through the daily maintenance, 9 categories of 5 000
// ads each, half of them expired: the whole process (a local logon on a pty: name,
// Enter after the maintenance, Q), against `cp` copying the same data files and
// against a durable copy (the same files read, the bytes the door keeps written to
// new files, the same 9 syncs: one after another, all at once, or each as soon as its
// file is written) in the same run. And
// the door's peak memory during the maintenance of 9 categories of 20 000 ads, against
// its peak at the menu.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <atomic>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ads/ad_record.h"
#include "ads_bench_util.h"
#include "platform/bytes.h"

namespace {

constexpr int kCategories = 9;
constexpr int kAdsPerCategory = 5000;
constexpr int kLargeAdsPerCategory = 20000;

int32_t DateNumberDaysAgo(int days) {
  time_t t = time(nullptr) - static_cast<time_t>(days) * 86400;
  struct tm tm;
  localtime_r(&t, &tm);
  return (tm.tm_year + 1900) * 10000 + (tm.tm_mon + 1) * 100 + tm.tm_mday;
}

// Written and synced, so that the door's own syncs do not wait for the fixtures.
void WriteFile(const std::string& name, const std::string& bytes) {
  int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) std::abort();
  for (size_t off = 0; off < bytes.size();) {
    ssize_t n = write(fd, bytes.data() + off, bytes.size() - off);
    if (n <= 0) std::abort();
    off += static_cast<size_t>(n);
  }
  if (fsync(fd) != 0 || close(fd) != 0) std::abort();
}

std::string Le32(int32_t v) {
  uint8_t b[4];
  platform::PutI32(b, v);
  return std::string(reinterpret_cast<char*>(b), 4);
}

std::string CategoryName(int i) { return "Cat" + std::to_string(i); }

// The door directory, as on the first start of a new day.
void MakeDoorDir(int ads_per_category = kAdsPerCategory) {
  std::ifstream cfg(std::string(ZORVIK_SOURCE_DIR) + "/examples/door.cfg", std::ios::binary);
  std::stringstream ss;
  ss << cfg.rdbuf();
  WriteFile("door.cfg", ss.str());
  std::string rules = "N\r\n12\r\n9\r\n";
  int32_t today = DateNumberDaysAgo(0);
  int32_t old = DateNumberDaysAgo(800);
  for (int c = 1; c <= kCategories; ++c) {
    rules += CategoryName(c) + "\r\n";
    std::string data;
    data.reserve(static_cast<size_t>(ads_per_category) * ads::kAdRecordSize);
    for (int i = 0; i < ads_per_category; ++i) {
      ads::AdRecord r;
      r.PosterName = "POSTER " + std::to_string(i);
      r.PostDate = i % 2 ? today : old;
      r.Heading = "Ad " + std::to_string(i);
      for (auto& l : r.TextLines) l = std::string(60, 'x');
      uint8_t buf[ads::kAdRecordSize];
      ads::EncodeAdRecord(r, buf);
      data.append(reinterpret_cast<char*>(buf), sizeof buf);
    }
    WriteFile(CategoryName(c) + ".DAT", data);
    WriteFile(CategoryName(c) + ".BAK", "");
  }
  WriteFile("rules.dat", rules);
  WriteFile("zorvik.log", "");
  WriteFile("reader.dat", "");
  WriteFile("date.dat", Le32(DateNumberDaysAgo(1)));
  int dir = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0 || fsync(dir) != 0 || close(dir) != 0) std::abort();
}

// The largest resident size the process has had so far, in kB.
long PeakKb(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(f, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

std::string ReadDump() {
  std::ifstream f("screen.txt", std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Drains the pty until the screen (the door's dump of it) satisfies `shows`, for up to
// `max_ms`. The terminal output itself only carries the cells that changed.
// `dump_watch` reports each new dump as it is moved into place, which happens just
// after the terminal output: waking on it, rather than looking again on a timer, keeps
// this loop's own latency out of the door's figure.
template <typename Shows>
bool WaitForScreen(int fd, int dump_watch, std::string& out, Shows shows, int max_ms) {
  char buf[65536];
  int64_t deadline = adsbench::NowNs() + static_cast<int64_t>(max_ms) * 1000000;
  while (!shows(ReadDump())) {
    if (adsbench::NowNs() > deadline) return false;
    struct pollfd p[2] = {{fd, POLLIN, 0}, {dump_watch, POLLIN, 0}};
    // The timeout only guards against a dump written before the watch saw it.
    if (poll(p, 2, 10) <= 0) continue;
    if (p[1].revents != 0) {
      while (read(dump_watch, buf, sizeof buf) > 0) {
      }
    }
    if (p[0].revents == 0) continue;
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return false;
    out.append(buf, static_cast<size_t>(n));
  }
  return true;
}

bool ReadUntil(int fd, int dump_watch, std::string& out, const std::string& text) {
  return WaitForScreen(
      fd, dump_watch, out, [&](const std::string& d) { return d.find(text) != std::string::npos; },
      20000);
}

// A watch on the current directory for the door's dumps. Made and closed outside the
// timed part: closing an inotify instance waits for the kernel's grace period, which
// can take longer than the door's whole start.
struct DumpWatch {
  int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  DumpWatch() {
    if (fd < 0 || inotify_add_watch(fd, ".", IN_MOVED_TO) < 0) std::abort();
  }
  ~DumpWatch() { close(fd); }
  DumpWatch(const DumpWatch&) = delete;
  DumpWatch& operator=(const DumpWatch&) = delete;
};

// Runs the door through a start in the directory that `watch` watches; `peak_kb`, when
// given, receives its peak memory at the Enter prompt after the maintenance (or at the
// menu without one).
bool RunDoor(const DumpWatch& watch, bool maintenance = true, long* peak_kb = nullptr) {
  int master = -1;
  struct winsize ws {};
  ws.ws_row = 25;
  ws.ws_col = 80;
  int dump_watch = watch.fd;
  pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
  if (pid == 0) {
    setenv("ZORVIK_SCREEN_DUMP", "screen.txt", 1);
    execl(ZORVIK_BIN, ZORVIK_BIN, "door.cfg", "/L", static_cast<char*>(nullptr));
    _exit(127);
  }
  std::string out;
  int step = 0;
  bool ok = ReadUntil(master, dump_watch, out, "enter your name");
  // Keys typed before the door reads the name may be dropped: type it until it shows.
  auto name_taken = [](const std::string& d) {
    return d.find("BENCH") != std::string::npos || d.find("maintenance") != std::string::npos;
  };
  for (int tries = 0; ok && tries < 10 && !name_taken(ReadDump()); ++tries) {
    ok = write(master, "BENCH\r", 6) == 6;
    // Typed again only after a few seconds: on a loaded machine the echo can take long,
    // and a second Enter would answer the prompt after the maintenance unseen. A door
    // that has gone fails the next wait.
    if (ok) (void)WaitForScreen(master, dump_watch, out, name_taken, 5000);
  }
  if (maintenance) {
    if (ok && ++step) ok = ReadUntil(master, dump_watch, out, "Please press <Enter>");
    if (ok && peak_kb != nullptr) *peak_kb = PeakKb(pid);
    if (ok && ++step) ok = write(master, "\r", 1) == 1;
  }
  if (ok && ++step) ok = ReadUntil(master, dump_watch, out, "Enter an Option");
  if (ok && !maintenance && peak_kb != nullptr) *peak_kb = PeakKb(pid);
  if (ok && ++step) ok = write(master, "q", 1) == 1;
  char buf[4096];
  while (read(master, buf, sizeof buf) > 0) {
  }
  close(master);
  int st = 0;
  waitpid(pid, &st, 0);
  if (!ok) fprintf(stderr, "door screen (step %d, exit %d):\n%s\n", step, st, ReadDump().c_str());
  return ok && WIFEXITED(st) && WEXITSTATUS(st) == 0;
}

// `cp` of the 9 data files into copy/, as a process of its own.
bool CopyWithCp() {
  if (mkdir("copy", 0755) != 0) return false;
  pid_t pid = fork();
  if (pid == 0) {
    std::vector<std::string> names;
    for (int c = 1; c <= kCategories; ++c) names.push_back(CategoryName(c) + ".DAT");
    std::vector<char*> argv{const_cast<char*>("cp")};
    for (auto& n : names) argv.push_back(n.data());
    argv.push_back(const_cast<char*>("copy"));
    argv.push_back(nullptr);
    execvp("cp", argv.data());
    _exit(127);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  return WIFEXITED(st) && WEXITSTATUS(st) == 0;
}

// How the durable copy syncs its 9 new files.
enum class Syncs {
  kOneAfterAnother,  // after all are written, one after another
  kTogether,         // after all are written, each on a thread of its own at once
  kAsWritten,        // each on a thread of its own as soon as it is written
};

// The floor of a durable rewrite, in a process of its own: each data file read, the
// records the door keeps (every other one) written to a new file, and the 9 new files
// synced as `syncs` says. Syncs that wait together are served with one flush of the
// disk's cache; syncs begun as each file is written let the disk work while the next
// one is being written.
bool DurableCopy(Syncs syncs = Syncs::kOneAfterAnother) {
  pid_t pid = fork();
  if (pid == 0) {
    std::vector<int> out;
    std::vector<std::thread> threads;
    std::atomic<bool> failed{false};
    auto sync_on_thread = [&](int fd) {
      threads.emplace_back([fd, &failed] {
        if (fsync(fd) != 0) failed = true;
      });
    };
    std::vector<char> buf(static_cast<size_t>(256) * ads::kAdRecordSize);
    for (int c = 1; c <= kCategories; ++c) {
      int in = open((CategoryName(c) + ".DAT").c_str(), O_RDONLY | O_CLOEXEC);
      int fd =
          open((CategoryName(c) + ".NEW").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (in < 0 || fd < 0) _exit(1);
      ssize_t n;
      while ((n = read(in, buf.data(), buf.size())) > 0) {
        size_t kept = 0;
        for (ssize_t off = 0; off + ads::kAdRecordSize <= n; off += ads::kAdRecordSize) {
          if ((off / ads::kAdRecordSize) % 2 == 0) continue;
          std::memmove(buf.data() + kept, buf.data() + off, ads::kAdRecordSize);
          kept += ads::kAdRecordSize;
        }
        if (write(fd, buf.data(), kept) != static_cast<ssize_t>(kept)) _exit(1);
      }
      close(in);
      if (syncs == Syncs::kAsWritten) {
        sync_on_thread(fd);
      } else {
        sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
      }
      out.push_back(fd);
    }
    if (syncs == Syncs::kTogether) {
      for (int fd : out) sync_on_thread(fd);
    }
    for (std::thread& t : threads) t.join();
    if (failed) _exit(1);
    for (int fd : out) {
      if ((syncs == Syncs::kOneAfterAnother && fsync(fd) != 0) || close(fd) != 0) _exit(1);
    }
    _exit(0);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  return WIFEXITED(st) && WEXITSTATUS(st) == 0;
}

// The door's start, with the two copies of the same files and the same start without
// the maintenance measured in the same iteration (each on a fresh, synced directory):
// the ratios are the counters.
void BM_StartUpWithMaintenance(benchmark::State& state) {
  int64_t door_ns = 0, cp_ns = 0, durable_ns = 0, together_ns = 0, as_written_ns = 0, plain_ns = 0;
  for (auto _ : state) {
    state.PauseTiming();
    {
      // The same start on a day the maintenance has already run.
      adsbench::BenchDir dir;
      MakeDoorDir();
      WriteFile("date.dat", Le32(DateNumberDaysAgo(0)));
      DumpWatch watch;
      int64_t t0 = adsbench::NowNs();
      if (!RunDoor(watch, false)) state.SkipWithError("the door did not run through");
      plain_ns += adsbench::NowNs() - t0;
    }
    {
      adsbench::BenchDir dir;
      MakeDoorDir();
      int64_t t0 = adsbench::NowNs();
      if (!CopyWithCp()) state.SkipWithError("cp failed");
      cp_ns += adsbench::NowNs() - t0;
    }
    {
      adsbench::BenchDir dir;
      MakeDoorDir();
      int64_t t0 = adsbench::NowNs();
      if (!DurableCopy()) state.SkipWithError("the durable copy failed");
      durable_ns += adsbench::NowNs() - t0;
    }
    {
      adsbench::BenchDir dir;
      MakeDoorDir();
      int64_t t0 = adsbench::NowNs();
      if (!DurableCopy(Syncs::kTogether)) state.SkipWithError("the durable copy failed");
      together_ns += adsbench::NowNs() - t0;
    }
    {
      adsbench::BenchDir dir;
      MakeDoorDir();
      int64_t t0 = adsbench::NowNs();
      if (!DurableCopy(Syncs::kAsWritten)) state.SkipWithError("the durable copy failed");
      as_written_ns += adsbench::NowNs() - t0;
    }
    auto dir = std::make_unique<adsbench::BenchDir>();
    MakeDoorDir();
    auto watch = std::make_unique<DumpWatch>();
    state.ResumeTiming();
    int64_t t0 = adsbench::NowNs();
    bool ran = RunDoor(*watch);
    door_ns += adsbench::NowNs() - t0;
    state.PauseTiming();
    std::ifstream f("Cat9.DAT", std::ios::binary | std::ios::ate);
    bool halved = static_cast<int64_t>(f.tellg()) == kAdsPerCategory / 2 * ads::kAdRecordSize;
    f.close();
    watch.reset();
    dir.reset();
    state.ResumeTiming();
    if (!ran || !halved) {
      state.SkipWithError(ran ? "expiry did not halve the category"
                              : "the door did not run through");
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() * kCategories * kAdsPerCategory * ads::kAdRecordSize);
  state.counters["x_cp"] = static_cast<double>(door_ns) / static_cast<double>(cp_ns);
  state.counters["x_durable_copy"] = static_cast<double>(door_ns) / static_cast<double>(durable_ns);
  state.counters["x_durable_together"] =
      static_cast<double>(door_ns) / static_cast<double>(together_ns);
  state.counters["x_durable_as_written"] =
      static_cast<double>(door_ns) / static_cast<double>(as_written_ns);
  // The maintenance alone: the start less the same start without it.
  state.counters["maintenance_x_durable_copy"] =
      static_cast<double>(door_ns - plain_ns) / static_cast<double>(durable_ns);
  state.counters["start_without_ms"] = plain_ns / 1e6 / static_cast<double>(state.iterations());
  state.counters["cp_ms"] = cp_ns / 1e6 / static_cast<double>(state.iterations());
  state.counters["durable_copy_ms"] = durable_ns / 1e6 / static_cast<double>(state.iterations());
  state.counters["durable_together_ms"] =
      together_ns / 1e6 / static_cast<double>(state.iterations());
  state.counters["durable_as_written_ms"] =
      as_written_ns / 1e6 / static_cast<double>(state.iterations());
}
BENCHMARK(BM_StartUpWithMaintenance)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

// Peak memory of the door during the maintenance of 9 x 20 000 ads, against its peak
// at the menu after a start of the same directory without a maintenance.
void BM_PeakMemoryDuringMaintenance(benchmark::State& state) {
  long during = 0, at_menu = 0;
  for (auto _ : state) {
    adsbench::BenchDir dir;
    MakeDoorDir(kLargeAdsPerCategory);
    DumpWatch watch;
    if (!RunDoor(watch, true, &during)) state.SkipWithError("the door did not run through");
    if (!RunDoor(watch, false, &at_menu)) state.SkipWithError("the door did not run through");
  }
  state.counters["peak_kb_maintenance"] = static_cast<double>(during);
  state.counters["peak_kb_menu"] = static_cast<double>(at_menu);
}
BENCHMARK(BM_PeakMemoryDuringMaintenance)->Iterations(1)->Unit(benchmark::kMillisecond);

// Runs `timed` on a fresh, synced door directory (made by `make`) in each iteration;
// the directory is made and removed outside the timed part.
template <typename Make, typename Timed>
void TimeOnFreshDirs(benchmark::State& state, Make make, Timed timed) {
  for (auto _ : state) {
    state.PauseTiming();
    auto dir = std::make_unique<adsbench::BenchDir>();
    make();
    state.ResumeTiming();
    const char* error = timed();
    state.PauseTiming();
    dir.reset();
    state.ResumeTiming();
    if (error != nullptr) {
      state.SkipWithError(error);
      break;
    }
  }
}

// The same start with date.dat holding today: everything but the maintenance.
void BM_StartUpWithoutMaintenance(benchmark::State& state) {
  std::unique_ptr<DumpWatch> watch;
  TimeOnFreshDirs(
      state,
      [&] {
        MakeDoorDir();
        WriteFile("date.dat", Le32(DateNumberDaysAgo(0)));
        watch.reset();
        watch = std::make_unique<DumpWatch>();
      },
      // The watch of one iteration is closed in the next one's untimed part.
      [&]() -> const char* {
        return RunDoor(*watch, false) ? nullptr : "the door did not run through";
      });
}
BENCHMARK(BM_StartUpWithoutMaintenance)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

void BM_CpSameBytes(benchmark::State& state) {
  TimeOnFreshDirs(
      state, [] { MakeDoorDir(); },
      []() -> const char* { return CopyWithCp() ? nullptr : "cp failed"; });
  state.SetBytesProcessed(state.iterations() * kCategories * kAdsPerCategory * ads::kAdRecordSize);
}
BENCHMARK(BM_CpSameBytes)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

void BM_DurableCopySameBytes(benchmark::State& state) {
  TimeOnFreshDirs(
      state, [] { MakeDoorDir(); },
      []() -> const char* { return DurableCopy() ? nullptr : "the durable copy failed"; });
  state.SetBytesProcessed(state.iterations() * kCategories * kAdsPerCategory * ads::kAdRecordSize);
}
BENCHMARK(BM_DurableCopySameBytes)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

}  // namespace

BENCHMARK_MAIN();
