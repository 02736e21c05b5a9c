// Find Ads at the limit, 9 categories of 32 767 ads (124 MB) in the page cache, in one
// run side by side:
// - the built door in a local session: from the Enter after "mountain bike" to the
//   first result line on the sysop's terminal, and its peak memory at the menu and
//   after the search;
// - the floor, `dd bs=1M` of the same nine files to /dev/null, and `grep -c -i -F` for
//   one of the words;
// - the search itself in-process (FindMatchingAds) from 1 000 to 294 903 ads, to show
//   how it grows, and at the limit for two words that most ads hold ("for sale").
// The ads are made of words from a small vocabulary, each of "mountain" and "bike" in
// about one ad of fifty, so about a hundred ads hold both; decoys (mount, motorbike,
// bikini) and accented words are as common as any other word.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ads/ad_record.h"
#include "ads/ad_search.h"
#include "ads/reset_for_tests.h"
#include "ads/rules.h"
#include "ads_bench_util.h"

namespace {

constexpr int kCategories = 9;
constexpr int kFullCategory = 32767;
constexpr const char* kWords = "mountain bike";

const char* const kVocabulary[] = {"for",
                                   "sale",
                                   "good",
                                   "condition",
                                   "new",
                                   "old",
                                   "call",
                                   "after",
                                   "six",
                                   "red",
                                   "blue",
                                   "table",
                                   "chair",
                                   "sofa",
                                   "car",
                                   "engine",
                                   "tyres",
                                   "radio",
                                   "modem",
                                   "baud",
                                   "disk",
                                   "monitor",
                                   "lamp",
                                   "desk",
                                   "books",
                                   "games",
                                   "cheap",
                                   "offer",
                                   "wanted",
                                   "trade",
                                   "Caf\x82",
                                   "\x9A"
                                   "ber",
                                   "garden",
                                   "tools",
                                   "piano",
                                   "guitar",
                                   "amp",
                                   "speakers",
                                   "camera",
                                   "lens",
                                   "boat",
                                   "trailer",
                                   "mount",
                                   "bikini",
                                   "motorbike",
                                   "stroller",
                                   "crib",
                                   "toys"};
constexpr int kVocabularySize = sizeof kVocabulary / sizeof kVocabulary[0];

constexpr uint32_t kOneIn = 3000;  // the chance of each of the two words

struct Random {
  uint64_t s = 0x9E3779B97F4A7C15u;
  uint32_t Next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return static_cast<uint32_t>(s >> 16);
  }
};

std::string RandomText(Random& r, size_t width) {
  std::string t;
  for (;;) {
    const uint32_t pick = r.Next() % kOneIn;
    // "mountain" and "bike" each in about one ad of fifty (~60 words an ad).
    std::string w = pick == 0   ? (r.Next() % 3 == 0 ? "Mountain" : "mountain")
                    : pick == 1 ? (r.Next() % 2 ? "BIKE" : "bike")
                                : kVocabulary[r.Next() % kVocabularySize];
    if (t.size() + 1 + w.size() > width) return t;
    if (!t.empty()) t += ' ';
    t += w;
  }
}

// The door directory (the bundled examples' door.cfg, their host files) with nine
// categories holding `total` ads between them, all dated within the last months.
void MakeDoorDir(const std::string& dir, int total) {
  std::string cmd = std::string("cp -R '") + ZORVIK_SOURCE_DIR + "/examples/.' '" + dir + "'";
  if (std::system(cmd.c_str()) != 0) std::abort();
  std::string rules = "N\r\n12\r\n9\r\n";
  Random r;
  time_t now = time(nullptr);
  for (int c = 1; c <= kCategories; ++c) {
    const std::string name = "Cat" + std::to_string(c);
    rules += name + "\r\n";
    const int count = total / kCategories + (c <= total % kCategories ? 1 : 0);
    std::string data;
    data.reserve(static_cast<size_t>(count) * ads::kAdRecordSize);
    for (int i = 0; i < count; ++i) {
      ads::AdRecord ad;
      ad.PosterName = "POSTER " + std::to_string(r.Next() % 5000);
      time_t t = now - static_cast<time_t>(count - i) * 86400 / 400;
      struct tm tm;
      localtime_r(&t, &tm);
      ad.PostDate = (tm.tm_year + 1900) * 10000 + (tm.tm_mon + 1) * 100 + tm.tm_mday;
      ad.Heading = RandomText(r, ads::kHeadingWidth);
      for (auto& l : ad.TextLines) l = RandomText(r, ads::kTextLineWidth);
      uint8_t buf[ads::kAdRecordSize];
      ads::EncodeAdRecord(ad, buf);
      data.append(reinterpret_cast<char*>(buf), sizeof buf);
    }
    // The newest ad of the first category is the one the door lists first.
    if (c == 1 && count > 0) {
      ads::AdRecord ad = ads::DecodeAdRecord(reinterpret_cast<const uint8_t*>(data.data()) +
                                             data.size() - ads::kAdRecordSize);
      ad.Heading = "Mountain bike NEWEST";
      ads::EncodeAdRecord(
          ad, reinterpret_cast<uint8_t*>(data.data()) + data.size() - ads::kAdRecordSize);
    }
    std::ofstream(dir + "/" + name + ".DAT", std::ios::binary) << data;
    std::ofstream(dir + "/" + name + ".BAK", std::ios::binary);
  }
  std::ofstream(dir + "/rules.dat", std::ios::binary) << rules;
  // The day's maintenance has run.
  struct tm tm;
  localtime_r(&now, &tm);
  const int32_t today = (tm.tm_year + 1900) * 10000 + (tm.tm_mon + 1) * 100 + tm.tm_mday;
  uint8_t le[4];
  for (int i = 0; i < 4; ++i) le[i] = static_cast<uint8_t>(static_cast<uint32_t>(today) >> (8 * i));
  std::ofstream(dir + "/date.dat", std::ios::binary).write(reinterpret_cast<char*>(le), 4);
}

std::string DataFiles(const std::string& dir) {
  std::string files;
  for (int c = 1; c <= kCategories; ++c) files += " '" + dir + "/Cat" + std::to_string(c) + ".DAT'";
  return files;
}

// The milliseconds `cmd` takes; -1 when it fails (grep's 1, nothing found, is no
// failure).
double RunMs(const std::string& cmd) {
  const int64_t t0 = adsbench::NowNs();
  const int status = std::system(cmd.c_str());
  const double ms = static_cast<double>(adsbench::NowNs() - t0) / 1e6;
  if (status < 0 || !WIFEXITED(status) || WEXITSTATUS(status) > 1) return -1;
  return ms;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

long PeakKb(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(f, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

struct Door {
  pid_t pid = -1;
  int master = -1;
  std::string out;

  explicit Door(const std::string& dir) {
    struct winsize ws {};
    ws.ws_col = 80;
    ws.ws_row = 25;
    pid = forkpty(&master, nullptr, nullptr, &ws);
    if (pid == 0) {
      if (chdir(dir.c_str()) != 0) _exit(126);
      execl(ZORVIK_BIN, ZORVIK_BIN, "door.cfg", "/L", static_cast<char*>(nullptr));
      _exit(127);
    }
    fcntl(master, F_SETFL, O_NONBLOCK);
  }
  ~Door() {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    close(master);
  }
  bool WaitFor(const std::string& text, size_t from = 0, int timeout_ms = 60000) {
    const int64_t end = adsbench::NowNs() + static_cast<int64_t>(timeout_ms) * 1000000;
    while (out.find(text, from) == std::string::npos) {
      if (adsbench::NowNs() > end) return false;
      struct pollfd p = {master, POLLIN, 0};
      poll(&p, 1, 100);
      char buf[65536];
      ssize_t n;
      while ((n = read(master, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    }
    return true;
  }
  bool Type(const std::string& keys) {
    return write(master, keys.data(), keys.size()) == static_cast<ssize_t>(keys.size());
  }
};

// The door, the floor and grep side by side over 9 x 32 767 ads.
void BM_FindAtTheLimit(benchmark::State& state) {
  adsbench::BenchDir dir;
  MakeDoorDir(dir.path, kCategories * kFullCategory);
  const std::string files = DataFiles(dir.path);
  const std::string dd =
      "for f in" + files + "; do dd if=\"$f\" of=/dev/null bs=1M status=none; done";
  // Its counts go to a file: GNU grep stops at the first match when its output is
  // /dev/null.
  const std::string grep = "grep -c -i -F mountain" + files + " > grep.out";
  const std::string grep_bike = "grep -c -i -F bike" + files + " > grep.out";
  RunMs("cat" + files + " > /dev/null");  // into the page cache
  std::vector<double> door_ms, dd_ms, grep_ms, grep_bike_ms;
  long menu_kb = 0, search_kb = 0;
  Door door(dir.path);
  if (!door.WaitFor("name:") || !door.Type("BENCH\r") || !door.WaitFor("Option:")) {
    state.SkipWithError("no menu");
    return;
  }
  menu_kb = PeakKb(door.pid);
  for (auto _ : state) {
    if (!door.Type("f") || !door.WaitFor("words:", door.out.size()) || !door.Type(kWords)) {
      state.SkipWithError("no search line");
      return;
    }
    door.WaitFor("\x01never", 0, 200);  // the echo of the words
    const size_t from = door.out.size();
    const int64_t t0 = adsbench::NowNs();
    if (!door.Type("\r") || !door.WaitFor("NEWEST", from)) {
      state.SkipWithError("no result line");
      return;
    }
    door_ms.push_back(static_cast<double>(adsbench::NowNs() - t0) / 1e6);
    search_kb = std::max(search_kb, PeakKb(door.pid));
    if (!door.Type("n") || !door.WaitFor("quit:", from) || !door.Type("\r\r") ||
        !door.WaitFor("Option:", from)) {
      state.SkipWithError("no way back to the menu");
      return;
    }
    dd_ms.push_back(RunMs(dd));
    grep_ms.push_back(RunMs(grep));
    grep_bike_ms.push_back(RunMs(grep_bike));
    if (dd_ms.back() < 0 || grep_ms.back() < 0 || grep_bike_ms.back() < 0) {
      state.SkipWithError("dd or grep failed");
      return;
    }
  }
  const double door_med = Median(door_ms), dd_med = Median(dd_ms), grep_med = Median(grep_ms);
  state.counters["door_enter_to_first_line_ms"] = door_med;
  state.counters["dd_bs1M_ms"] = dd_med;
  state.counters["grep_c_i_F_mountain_ms"] = grep_med;
  state.counters["grep_c_i_F_bike_ms"] = Median(grep_bike_ms);
  state.counters["door_over_dd"] = door_med / dd_med;
  state.counters["door_over_grep"] = door_med / grep_med;
  state.counters["peak_kb_menu"] = static_cast<double>(menu_kb);
  state.counters["peak_kb_after_search"] = static_cast<double>(search_kb);
}
BENCHMARK(BM_FindAtTheLimit)->Iterations(11)->Unit(benchmark::kMillisecond)->UseRealTime();

// The search alone, in this process, over `range(0)` ads in nine categories, for the
// two words, or (`range(1)` 1) for two words that most ads hold.
void BM_FindMatchingAds(benchmark::State& state) {
  adsbench::BenchDir dir;
  const int total = static_cast<int>(state.range(0));
  MakeDoorDir(dir.path, total);
  ads::ResetForTests();
  ads::LoadRules();
  const std::vector<std::string> words = ads::SearchWords(state.range(1) ? "for sale" : kWords);
  int64_t matches = 0;
  (void)ads::FindMatchingAds(words);  // into the page cache
  for (auto _ : state) {
    ads::SearchResult r = ads::FindMatchingAds(words);
    matches = r.Matches;
    benchmark::DoNotOptimize(r);
  }
  if (matches == 0) state.SkipWithError("nothing matched: the fixture is wrong");
  state.SetBytesProcessed(state.iterations() * total * ads::kAdRecordSize);
  state.counters["ads"] = total;
  state.counters["matches"] = static_cast<double>(matches);
  ads::ResetForTests();
}
BENCHMARK(BM_FindMatchingAds)
    ->Args({1000, 0})
    ->Args({10000, 0})
    ->Args({100000, 0})
    ->Args({kCategories * kFullCategory, 0})
    ->Args({kCategories * kFullCategory, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
