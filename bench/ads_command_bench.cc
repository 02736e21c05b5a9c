// zorvik-ads on the largest door directory there can be: 9 categories of 32767 ads.
// Whole runs of the built command, as a sysop's cron job makes them: `export --json`
// to /dev/null and `html` into a fresh directory; the time of each run and the peak
// memory (resident set) of the command's process.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "ads/ad_record.h"
#include "ads/ads_file.h"
#include "ads/rules.h"
#include "ads_bench_util.h"

namespace {

constexpr int kCategories = 9;

// A door directory of full categories; each ad a little different, with a few code
// page 437 letters and characters HTML must escape.
void WriteFullDoor(const std::string& dir) {
  std::string rules = "Y\r\n12\r\n9\r\n";
  std::vector<uint8_t> records(static_cast<size_t>(ads::kMaxAds) * ads::kAdRecordSize);
  for (int c = 1; c <= kCategories; ++c) {
    std::string name = "Category " + std::to_string(c);
    rules += name + "\r\n";
    for (int n = 0; n < ads::kMaxAds; ++n) {
      ads::AdRecord ad;
      ad.PosterName = "POSTER " + std::to_string(n % 997);
      ad.PostDate = 20260101 + (n % 12) * 100 + n % 28;
      ad.Anonymous = n % 5 == 0 ? 1 : 0;
      ad.Heading = "Item " + std::to_string(n) + " <for> sale & \x82t\x82";
      for (int k = 0; k < ads::kTextLineCount; ++k) {
        ad.TextLines[k] = "Line " + std::to_string(k + 1) +
                          " of the ad, \"quoted\", with commas, and \xCD\xCD box letters.";
      }
      ads::EncodeAdRecord(ad, records.data() + static_cast<size_t>(n) * ads::kAdRecordSize);
    }
    std::string data = dir + "/" + ads::DataFileNameFor(name);
    std::ofstream(data, std::ios::binary)
        .write(reinterpret_cast<const char*>(records.data()),
               static_cast<std::streamsize>(records.size()));
    std::ofstream(dir + "/" + ads::BackupFileName(ads::DataFileNameFor(name)));
  }
  std::ofstream(dir + "/rules.dat", std::ios::binary) << rules;
}

struct RunResult {
  int status = -1;
  long peak_kb = 0;
};

// Runs zorvik-ads with `args`, standard output to /dev/null.
RunResult RunCommand(const std::vector<std::string>& args) {
  std::vector<std::string> all = {ZORVIK_ADS_BIN};
  all.insert(all.end(), args.begin(), args.end());
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_WRONLY);
    if (null < 0) _exit(127);
    dup2(null, 1);
    std::vector<char*> argv;
    argv.reserve(all.size() + 1);
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  RunResult r;
  struct rusage ru {};
  int status = 0;
  if (wait4(pid, &status, 0, &ru) == pid && WIFEXITED(status)) r.status = WEXITSTATUS(status);
  r.peak_kb = ru.ru_maxrss;
  return r;
}

void Measure(benchmark::State& state, const std::vector<std::string>& args) {
  adsbench::BenchDir dir;
  WriteFullDoor(dir.path);
  std::vector<std::string> full = {"-d", dir.path};
  full.insert(full.end(), args.begin(), args.end());
  long peak = 0;
  for (auto _ : state) {
    RunResult r = RunCommand(full);
    if (r.status != 0) {
      state.SkipWithError("zorvik-ads failed");
      return;
    }
    peak = std::max(peak, r.peak_kb);
  }
  state.counters["ads"] = kCategories * ads::kMaxAds;
  state.counters["peak_rss_MiB"] = static_cast<double>(peak) / 1024.0;
}

void BM_ExportJson(benchmark::State& state) { Measure(state, {"export", "--json"}); }
BENCHMARK(BM_ExportJson)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Html(benchmark::State& state) {
  const std::string site = "/tmp/zorvik-bench-site." + std::to_string(getpid());
  Measure(state, {"html", site});
  std::string rm = "rm -rf '" + site + "'";
  if (std::system(rm.c_str()) != 0) state.SkipWithError("the site could not be removed");
}
BENCHMARK(BM_Html)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
