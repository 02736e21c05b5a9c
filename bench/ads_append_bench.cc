// 8 nodes each appending 500 ads to one category at the same time (each append takes
// the AdsLock twice: for the ad and for its log entry).
#include <benchmark/benchmark.h>

#include <fstream>
#include <map>
#include <vector>

#include "ads/ad_record.h"
#include "ads/ads_file.h"
#include "ads/ads_session.h"
#include "ads/multi_process.h"
#include "ads/rules.h"
#include "ads_bench_util.h"
#include "doorkit/door_session.h"

namespace {

constexpr int kNodes = 8;
constexpr int kAdsPerNode = 500;

// The parent sets up files and rules, forks the nodes, waits for them, then reads the data file
// back to check that no append was lost or doubled.
void BM_EightNodesAppend(benchmark::State& state) {
  double per_second = 0;
  int64_t wrong = 0;
  for (auto _ : state) {
    state.PauseTiming();
    adsbench::BenchDir dir;
    std::ofstream("For_Sale.DAT").close();
    std::ofstream("zorvik.log").close();
    // Set before the children start, so each inherits the same rules and current directory.
    ads::Rules() = ads::AdsRules{};
    ads::Rules().CategoryCount = 1;
    ads::Rules().CategoryNames[1] = "For Sale";
    ads::Rules().DataFileNames[1] = "For_Sale.DAT";
    doorkit::Session().UserName = "BENCH";
    state.ResumeTiming();
    int64_t start = adsbench::NowNs();
    std::vector<pid_t> kids;
    for (int node = 0; node < kNodes; ++node) {
      kids.push_back(adstest::StartChild([node] {
        ads::AdsSession& a = ads::Ads();
        a.CurrentCategory = 1;
        for (int i = 0; i < kAdsPerNode; ++i) {
          ads::AdRecord ad;
          ad.PosterName = "NODE" + std::to_string(node);
          ad.PostDate = 19940307;
          // Unique per ad, such as "3-41", so the check can tell which appends arrived.
          ad.Heading = std::to_string(node) + "-" + std::to_string(i);
          (void)ads::AppendAd(ads::CurrentDataFile(), a.CurrentCategory, ad);
        }
      }));
    }
    for (pid_t k : kids) {
      if (adstest::WaitChild(k) != 0) state.SkipWithError("a node failed");
    }
    // Taken after the last child has ended, so it includes starting and reaping the processes.
    int64_t elapsed = adsbench::NowNs() - start;
    state.PauseTiming();
    per_second = kNodes * kAdsPerNode / (elapsed / 1e9);
    std::vector<uint8_t> all = ads::ReadAllRecords("For_Sale.DAT");
    std::map<std::string, int> seen;
    for (size_t off = 0; off < all.size(); off += ads::kAdRecordSize) {
      ++seen[ads::DecodeAdRecord(all.data() + off).Heading];
    }
    wrong = 0;
    for (int node = 0; node < kNodes; ++node) {
      for (int i = 0; i < kAdsPerNode; ++i) {
        std::string heading = std::to_string(node);
        heading += '-';
        heading += std::to_string(i);
        // Looking up a missing heading inserts it with count 0, so afterwards the map holds all
        // 4000 expected headings.
        if (seen[heading] != 1) ++wrong;
      }
    }
    // Adds only unexpected headings: if "3-41" arrived garbled, the loop counts 1 and the map's
    // 4001 entries add 1 more, giving 2.
    wrong += static_cast<int64_t>(seen.size()) - kNodes * kAdsPerNode;
    state.ResumeTiming();
  }
  state.counters["ads_per_s"] = per_second;
  state.counters["ads_not_present_exactly_once"] = static_cast<double>(wrong);
}
// Wall time, because the appending happens in the children, outside this process's own processor
// time.
BENCHMARK(BM_EightNodesAppend)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
