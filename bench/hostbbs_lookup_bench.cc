// Lookups in host files: FindUser in 50 000 users (random and ascending insert order),
// FindHeader by number in a base of 100 000 headers (by hint, through the lookup cache,
// by walking a chain), and the subboard index of 5 000 areas from the tree versus
// from its index file. "reads/lookup" counts read transfers through the platform.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "host_bench_util.h"
#include "hostbbs/host_config.h"
#include "hostbbs/host_layout.h"
#include "hostbbs/message_base.h"
#include "hostbbs/shared_file.h"
#include "hostbbs/subboards.h"
#include "hostbbs/tasker.h"
#include "hostbbs/users.h"
#include "platform/bytes.h"
#include "platform/dos_file.h"
#include "platform/system.h"

namespace {

// The run's host, laid out and opened on the first call.
void OpenHostOnce() {
  static bool open = false;
  if (open) return;
  open = true;
  hostbench::LayOutHost(false);
  hostbbs::HostConfigOpen(hostbbs::kHostConfig);
}

std::vector<std::string> Names(int n) {
  std::vector<std::string> v;
  for (int i = 0; i < n; ++i) {
    char buf[32];
    snprintf(buf, sizeof buf, "USER %06d", i);
    v.push_back(buf);
  }
  return v;
}

void BM_FindUser(benchmark::State& state) {
  OpenHostOnce();
  const bool ascending = state.range(0) == 1;
  std::vector<std::string> names = Names(50000);
  std::vector<std::string> order = names;
  if (!ascending) std::shuffle(order.begin(), order.end(), std::mt19937(7));
  hostbbs::UsersClose();  // the last run's, before its file is laid out anew
  hostbbs::LayOutUsers("data\\", order);
  hostbbs::UsersOpen();
  std::mt19937 pick(11);
  uint8_t buf[256];
  long lookups = 0;
  platform::FileHooksForTest().reads = 0;
  for (auto _ : state) {
    const std::string& n = names[pick() % names.size()];
    benchmark::DoNotOptimize(hostbbs::FindUser(n, buf));
    ++lookups;
  }
  state.counters["reads/lookup"] =
      static_cast<double>(platform::FileHooksForTest().reads) / static_cast<double>(lookups);
  state.SetItemsProcessed(lookups);
  hostbbs::UsersClose();
}
BENCHMARK(BM_FindUser)->Arg(0)->ArgName("ascending")->Arg(1);

// 100 000 headers whose numbers share buckets 100 deep; looked up by number.
void BuildBase() {
  static bool built = false;
  if (built) return;
  built = true;
  OpenHostOnce();
  hostbbs::LayOutAreas("data\\", "SUBBOARD.SL2", {{"MAIL", "mail\\"}});
  hostbbs::LayOutEmptyBase("mail\\", "MAIL");
  hostbbs::OpenSubboardList(1, "");
  hostbbs::OpenBase("MAIL", hostbbs::kBaseHeader | hostbbs::kBaseText | hostbbs::kBaseMember);
  hostbbs::LockBase(15, true);
  std::vector<uint8_t> h(256, 0);
  for (int32_t n = 1; n <= 100000; ++n) {
    platform::PutI32(&h[hostbbs::kHdrNumber], n);
    platform::PutI32(&h[hostbbs::kHdrId], 200000 - n);
    hostbbs::InsertHeader(h.data(), 0);
  }
  hostbbs::UnlockBase();
}

void BM_FindHeader(benchmark::State& state) {
  BuildBase();
  const int how = static_cast<int>(state.range(0));  // 0 hint, 1 lookup cache, 2 chain
  uint8_t buf[256];
  std::mt19937 pick(5);
  long lookups = 0;
  hostbbs::FindHeader(buf, 0, 50000, 0);  // warms the lookup cache for case 1
  platform::FileHooksForTest().reads = 0;
  for (auto _ : state) {
    int32_t key = how == 1 ? 50000 : static_cast<int32_t>(pick() % 100000) + 1;
    int32_t hint = how == 0 ? key : 0;  // record n holds message n
    if (how == 2) {
      // A different bucket every time, so the cache never answers.
      state.PauseTiming();
      for (auto& table : hostbbs::Base().lookup)
        std::fill(table.begin(), table.end(), hostbbs::LookupSlot{});
      state.ResumeTiming();
    }
    benchmark::DoNotOptimize(hostbbs::FindHeader(buf, 0, key, hint));
    ++lookups;
  }
  state.counters["reads/lookup"] =
      static_cast<double>(platform::FileHooksForTest().reads) / static_cast<double>(lookups);
  state.SetItemsProcessed(lookups);
}
BENCHMARK(BM_FindHeader)->ArgName("hint0_cache1_chain2")->Arg(0)->Arg(1)->Arg(2);

void BM_SubboardIndex(benchmark::State& state) {
  OpenHostOnce();
  const bool from_file = state.range(0) == 1;
  std::vector<hostbbs::AreaLayout> areas;
  std::vector<std::string> names;
  for (int i = 0; i < 5000; ++i) {
    char buf[16];
    snprintf(buf, sizeof buf, "A%05d", i);
    areas.push_back({buf, "d\\"});
  }
  std::shuffle(areas.begin(), areas.end(), std::mt19937(3));
  hostbbs::LayOutAreas("data\\", "FILEDIR.SL2", areas);
  for (auto _ : state) {
    state.PauseTiming();
    // From the tree: no index file; from the file: a current one.
    if (!from_file) (void)platform::FileDelete("data\\FILEDIR.SQX");  // none before the first round
    state.ResumeTiming();
    hostbbs::OpenSubboardList(2, "");
    state.PauseTiming();
    hostbbs::Subboards().lists[1].index_changed = false;
    hostbbs::CloseSubboardList(2);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_SubboardIndex)->ArgName("from_sqx")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return hostbench::RunBenchmarks(argc, argv); }
