// The AdsLock under contention: 8 processes acquiring and releasing it as fast as
// they can, against the bare exclusive create and delete of lock.rec by 8 processes;
// and a node waiting while another holds the lock for 2 seconds (its CPU, and how
// soon after the release it gets the lock).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <vector>

#include "ads/multi_process.h"
#include "ads_bench_util.h"

namespace {

// Compares the cost of two locking methods under contention and measures how a blocked process
// waits. Child processes do the locking inside a temporary directory and leave their results in a
// shared memory block, which the parent reads after they have ended. The atomics in that block
// order the start: children report ready, and the parent goes on only when enough have done so.
constexpr int kProcesses = 8;
constexpr int64_t kRunNs = 2000000000;  // each contention run lasts 2 s

// Only the two flags are atomic, because processes poll them while others write. Each plain field
// has one writing child and is read by the parent after WaitChild, so it needs no further
// ordering.
struct Shared {
  std::atomic<int> ready;
  std::atomic<int> go;
  int64_t counts[kProcesses];
  int64_t t_release;
  int64_t t_acquire;
  int64_t waiter_cpu_us;
};

// Must be called before the children start, so that they inherit the same pages. The caller unmaps
// the block.
Shared* MapShared() {
  void* p =
      mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  auto* s = static_cast<Shared*>(p);
  s->ready = 0;
  s->go = 0;
  return s;
}

void BareCycle() {
  for (;;) {
    // O_EXCL makes creation fail while the file exists, so one process at a time gets past this
    // line. The losers retry at once without sleeping, which makes this the baseline for the lock.
    int fd = open("lock.rec", O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0666);
    if (fd >= 0) {
      close(fd);
      unlink("lock.rec");
      return;
    }
  }
}

void AdsLockCycle() {
  ads::AcquireAdsLock();
  ads::ReleaseAdsLock();
}

// Runs `cycle` in 8 processes for kRunNs; returns the per-process counts.
std::vector<int64_t> Contend(void (*cycle)()) {
  adsbench::BenchDir dir;
  Shared* s = MapShared();
  std::vector<pid_t> kids;
  for (int i = 0; i < kProcesses; ++i) {
    kids.push_back(adstest::StartChild([s, i, cycle] {
      ++s->ready;
      while (s->go == 0) {
      }
      // Each child sets its own deadline after the start signal. The clock is read between cycles,
      // so a cycle begun just before the end still completes and counts.
      int64_t end = adsbench::NowNs() + kRunNs;
      int64_t n = 0;
      while (adsbench::NowNs() < end) {
        cycle();
        ++n;
      }
      s->counts[i] = n;
    }));
  }
  // Holding back the signal until all 8 children spin at the gate keeps process start-up out of
  // the counts and makes them compete from the first cycle.
  while (s->ready < kProcesses) {
  }
  s->go = 1;
  for (pid_t k : kids) adstest::WaitChild(k);
  // The counts are copied out because the mapping is removed before the return.
  std::vector<int64_t> counts(s->counts, s->counts + kProcesses);
  munmap(s, sizeof(Shared));
  return counts;
}

void BM_LockContention(benchmark::State& state) {
  std::vector<int64_t> bare, lock;
  for (auto _ : state) {
    bare = Contend(BareCycle);
    lock = Contend(AdsLockCycle);
  }
  auto total = [](const std::vector<int64_t>& v) {
    int64_t t = 0;
    for (int64_t x : v) t += x;
    return static_cast<double>(t);
  };
  double secs = kRunNs / 1e9;
  state.counters["bare_cycles_per_s"] = total(bare) / secs;
  state.counters["adslock_cycles_per_s"] = total(lock) / secs;
  state.counters["ratio"] = total(lock) / total(bare);
  // Shows how evenly the lock is shared: 1 means equal turns, while a slowest count of 50 against
  // a fastest of 200 gives 0.25.
  state.counters["slowest_share_of_fastest"] =
      static_cast<double>(*std::min_element(lock.begin(), lock.end())) /
      static_cast<double>(*std::max_element(lock.begin(), lock.end()));
  state.counters["bare_slowest_share"] =
      static_cast<double>(*std::min_element(bare.begin(), bare.end())) /
      static_cast<double>(std::max<int64_t>(1, *std::max_element(bare.begin(), bare.end())));
}
BENCHMARK(BM_LockContention)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Adds user and system time of the calling process: 1.25 s user and 0.03 s system give 1280000.
int64_t CpuUs() {
  struct rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  return (ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1000000LL + ru.ru_utime.tv_usec +
         ru.ru_stime.tv_usec;
}

void BM_WaitWhileHeld(benchmark::State& state) {
  double cpu_share = 0, delay_us = 0;
  for (auto _ : state) {
    adsbench::BenchDir dir;
    Shared* s = MapShared();
    pid_t holder = adstest::StartChild([s] {
      ads::AcquireAdsLock();
      ++s->ready;
      usleep(2000000);
      // Stamped before the release, so the reported delay includes the release call itself.
      s->t_release = adsbench::NowNs();
      ads::ReleaseAdsLock();
    });
    // The waiter may start only once the lock is held; otherwise it could take the lock first and
    // measure no wait.
    while (s->ready < 1) {
    }
    pid_t waiter = adstest::StartChild([s] {
      // The difference from this reading leaves out processor time the child used before it began
      // to wait.
      int64_t cpu0 = CpuUs();
      ads::AcquireAdsLock();
      s->t_acquire = adsbench::NowNs();
      s->waiter_cpu_us = CpuUs() - cpu0;
      ads::ReleaseAdsLock();
    });
    adstest::WaitChild(holder);
    adstest::WaitChild(waiter);
    // Divides by the 2 s hold in microseconds: 20000 us of processor time gives 0.01 of a core.
    cpu_share = s->waiter_cpu_us / 2e6;
    delay_us = (s->t_acquire - s->t_release) / 1e3;
    munmap(s, sizeof(Shared));
  }
  state.counters["waiter_cpu_share_of_core"] = cpu_share;
  state.counters["release_to_acquire_us"] = delay_us;
}
BENCHMARK(BM_WaitWhileHeld)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
