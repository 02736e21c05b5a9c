// Start-up of the built door through the daily maintenance, 9 categories of 5 000
// ads each, half of them expired: the whole process (a local logon on a pty: name,
// Enter after the maintenance, Q), against `cp` copying the same data files.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>

#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ads/ad_record.h"
#include "ads_bench_util.h"

namespace {

constexpr int kCategories = 9;
constexpr int kAdsPerCategory = 5000;

int32_t DateNumberDaysAgo(int days) {
  time_t t = time(nullptr) - static_cast<time_t>(days) * 86400;
  struct tm tm;
  localtime_r(&t, &tm);
  return (tm.tm_year + 1900) * 10000 + (tm.tm_mon + 1) * 100 + tm.tm_mday;
}

void WriteFile(const std::string& name, const std::string& bytes) {
  std::ofstream f(name, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string Le32(int32_t v) {
  uint8_t b[4];
  ads::PutInt32(b, v);
  return std::string(reinterpret_cast<char*>(b), 4);
}

std::string CategoryName(int i) { return "Cat" + std::to_string(i); }

// The door directory, as on the first start of a new day.
void MakeDoorDir() {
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
    data.reserve(static_cast<size_t>(kAdsPerCategory) * ads::kAdRecordSize);
    for (int i = 0; i < kAdsPerCategory; ++i) {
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
}

std::string ReadDump() {
  std::ifstream f("screen.txt", std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Drains the pty until the screen (the door's dump of it) shows `text`. The terminal
// output itself only carries the cells that changed.
bool ReadUntil(int fd, std::string& out, const std::string& text) {
  char buf[65536];
  int64_t deadline = adsbench::NowNs() + 20000000000LL;
  while (ReadDump().find(text) == std::string::npos) {
    if (adsbench::NowNs() > deadline) return false;
    struct pollfd p {
      fd, POLLIN, 0
    };
    // The dump is rewritten after the terminal output, so look again even when the
    // terminal is quiet.
    if (poll(&p, 1, 1) <= 0) continue;
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return false;
    out.append(buf, static_cast<size_t>(n));
  }
  return true;
}

bool RunDoor(bool maintenance = true) {
  int master = -1;
  struct winsize ws {};
  ws.ws_row = 25;
  ws.ws_col = 80;
  pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
  if (pid == 0) {
    setenv("ZORVIK_SCREEN_DUMP", "screen.txt", 1);
    execl(ZORVIK_BIN, ZORVIK_BIN, "door.cfg", "/L", static_cast<char*>(nullptr));
    _exit(127);
  }
  std::string out;
  int step = 0;
  bool ok = ReadUntil(master, out, "enter your name");
  // Keys typed before the door reads the name may be dropped: type it until it shows.
  auto name_taken = [] {
    std::string d = ReadDump();
    return d.find("BENCH") != std::string::npos || d.find("maintenance") != std::string::npos;
  };
  for (int tries = 0; ok && tries < 10 && !name_taken(); ++tries) {
    ok = write(master, "BENCH\r", 6) == 6;
    for (int i = 0; i < 500 && !name_taken(); ++i) {
      char buf[4096];
      struct pollfd p {
        master, POLLIN, 0
      };
      if (poll(&p, 1, 1) > 0 && read(master, buf, sizeof buf) <= 0) break;
    }
  }
  if (maintenance) {
    if (ok && ++step) ok = ReadUntil(master, out, "Please press <Enter>");
    if (ok && ++step) ok = write(master, "\r", 1) == 1;
  }
  if (ok && ++step) ok = ReadUntil(master, out, "Enter an Option");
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

void BM_StartUpWithMaintenance(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    adsbench::BenchDir dir;
    MakeDoorDir();
    state.ResumeTiming();
    if (!RunDoor()) {
      state.SkipWithError("the door did not run through");
      break;
    }
    state.PauseTiming();
    std::ifstream f("Cat9.DAT", std::ios::binary | std::ios::ate);
    if (static_cast<int64_t>(f.tellg()) != kAdsPerCategory / 2 * ads::kAdRecordSize) {
      state.SkipWithError("expiry did not halve the category");
      break;
    }
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * kCategories * kAdsPerCategory * ads::kAdRecordSize);
}
BENCHMARK(BM_StartUpWithMaintenance)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

// The same start with date.dat holding today: everything but the maintenance.
void BM_StartUpWithoutMaintenance(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    adsbench::BenchDir dir;
    MakeDoorDir();
    WriteFile("date.dat", Le32(DateNumberDaysAgo(0)));
    state.ResumeTiming();
    if (!RunDoor(false)) {
      state.SkipWithError("the door did not run through");
      break;
    }
  }
}
BENCHMARK(BM_StartUpWithoutMaintenance)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

void BM_CpSameBytes(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    adsbench::BenchDir dir;
    MakeDoorDir();
    if (system("mkdir copy") != 0) state.SkipWithError("mkdir");
    state.ResumeTiming();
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
    if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) state.SkipWithError("cp failed");
  }
  state.SetBytesProcessed(state.iterations() * kCategories * kAdsPerCategory * ads::kAdRecordSize);
}
BENCHMARK(BM_CpSameBytes)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

}  // namespace

BENCHMARK_MAIN();
