// Record files: allocating, writing and reading back 100 000 records of 256 bytes
// under one lock, against two floors measured in the same iterations: plain pwrite of
// the same records, and the allocation loop done with bare system calls (the header
// lock, the growth writes of 32 free records, the record writes, one sync before the
// header is written). "x_pwrite" and "x_bare" are the door's time over each floor;
// "reads/rec" and "writes/rec" count the door's transfers. And the lock/unlock cycle
// between two processes.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host_bench_util.h"
#include "hostbbs/host_layout.h"
#include "hostbbs/record_file.h"
#include "hostbbs/reset_for_tests.h"
#include "hostbbs/shared_file.h"
#include "platform/dos_file.h"

namespace {

constexpr int kRecords = 100000;
constexpr uint16_t kSize = 256;
constexpr int kGrow = 32;

void Fresh(const std::string& path) { hostbbs::LayOutEmptyRecordFile(path, kSize, 12); }

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// hold = 0: RecordFileLock; hold = 1: HoldHeader, as a save does.
double DoorLoop(const std::string& path, bool hold) {
  Fresh(path);
  hostbbs::RecordFile rf;
  rf.path = path;
  hostbbs::RecordFileOpen(rf);
  std::vector<uint8_t> rec(kSize, 0);
  const auto t0 = std::chrono::steady_clock::now();
  if (hold) {
    hostbbs::HoldHeader(rf, 15);
  } else {
    hostbbs::RecordFileLock(rf, 15);
  }
  for (int i = 0; i < kRecords; ++i) {
    int32_t n = hostbbs::AllocateRecord(rf);
    std::memcpy(rec.data() + 1, &n, 4);
    hostbbs::WriteRecord(rf, n, rec.data());
  }
  if (hold) {
    hostbbs::ReleaseHeader(rf);
  } else {
    hostbbs::RecordFileUnlock(rf);
  }
  hostbbs::RecordFileClose(rf);
  return Seconds(t0);
}

// The same records written with plain pwrite, one at a time.
double PlainPwriteLoop(const std::string& path) {
  std::vector<uint8_t> rec(kSize, 0);
  const auto t0 = std::chrono::steady_clock::now();
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0666);
  for (int i = 0; i < kRecords; ++i) {
    std::memcpy(rec.data() + 1, &i, 4);
    if (pwrite(fd, rec.data(), kSize, 12 + static_cast<off_t>(i) * kSize) != kSize) abort();
  }
  close(fd);
  return Seconds(t0);
}

// What the allocation loop must do at the least, as bare system calls: lock the
// header bytes, read the header, write 32 chained free records at each growth and
// every record once, sync once, write the header, unlock.
double BareAllocationLoop(const std::string& path) {
  Fresh(path);
  std::vector<uint8_t> rec(kSize, 0);
  std::vector<uint8_t> grown(static_cast<size_t>(kGrow) * kSize, 0);
  uint8_t header[12];
  const auto t0 = std::chrono::steady_clock::now();
  int fd = open(path.c_str(), O_RDWR);
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_len = 12;
  if (fd < 0 || fcntl(fd, F_OFD_SETLK, &fl) != 0) abort();
  if (pread(fd, header, 12, 0) != 12) abort();
  for (int32_t n = 1; n <= kRecords; ++n) {
    if ((n - 1) % kGrow == 0) {
      for (int i = 0; i < kGrow; ++i) {
        uint8_t* m = grown.data() + static_cast<size_t>(i) * kSize;
        m[0] = 0xFF;
        int32_t next = i + 1 < kGrow ? n + i + 1 : 0;
        std::memcpy(m + 2, &next, 4);
      }
      if (pwrite(fd, grown.data(), grown.size(), 12 + static_cast<off_t>(n - 1) * kSize) !=
          static_cast<ssize_t>(grown.size()))
        abort();
    }
    std::memcpy(rec.data() + 1, &n, 4);
    if (pwrite(fd, rec.data(), kSize, 12 + static_cast<off_t>(n - 1) * kSize) != kSize) abort();
  }
  int32_t head = kRecords + 1;
  std::memcpy(header + 8, &head, 4);
  if (fsync(fd) != 0 || pwrite(fd, header, 12, 0) != 12) abort();
  fl.l_type = F_UNLCK;
  fcntl(fd, F_OFD_SETLK, &fl);
  close(fd);
  return Seconds(t0);
}

void BM_AllocateAndWriteUnderOneLock(benchmark::State& state) {
  const bool hold = state.range(0) != 0;
  hostbbs::ResetHostLayerForTests();
  hostbbs::SharedFiles().MultinodeEnabled = true;
  const std::string door = hostbench::RunDir() + "/ALLOC.SL2";
  const std::string plain = hostbench::RunDir() + "/PLAIN.BIN";
  const std::string bare = hostbench::RunDir() + "/BARE.SL2";
  double sum_door = 0, sum_plain = 0, sum_bare = 0;
  long reads = 0, writes = 0;
  for (auto _ : state) {
    auto& hooks = platform::FileHooksForTest();
    hooks.reads = hooks.writes = 0;
    const double t = DoorLoop(door, hold);
    reads += hooks.reads;
    writes += hooks.writes;
    state.SetIterationTime(t);
    sum_door += t;
    sum_plain += PlainPwriteLoop(plain);
    sum_bare += BareAllocationLoop(bare);
  }
  state.counters["x_pwrite"] = sum_door / sum_plain;
  state.counters["x_bare"] = sum_door / sum_bare;
  const double recs = static_cast<double>(state.iterations()) * kRecords;
  state.counters["reads/rec"] = static_cast<double>(reads) / recs;
  state.counters["writes/rec"] = static_cast<double>(writes) / recs;
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_AllocateAndWriteUnderOneLock)
    ->ArgName("hold")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseManualTime();

void BM_ReadBackUnderOneLock(benchmark::State& state) {
  hostbbs::ResetHostLayerForTests();
  hostbbs::SharedFiles().MultinodeEnabled = true;
  const std::string path = hostbench::RunDir() + "/READ.SL2";
  std::vector<uint8_t> img(12 + static_cast<size_t>(kRecords) * kSize, 0);
  img[2] = kSize & 0xFF;
  img[3] = kSize >> 8;
  img[4] = 12;
  hostbbs::WriteWholeFile(path, img);
  hostbbs::RecordFile rf;
  rf.path = path;
  hostbbs::RecordFileOpen(rf);
  std::vector<uint8_t> rec(kSize);
  for (auto _ : state) {
    hostbbs::RecordFileLock(rf, 15);
    for (int32_t n = 1; n <= kRecords; ++n) hostbbs::ReadRecord(rf, n, rec.data());
    hostbbs::RecordFileUnlock(rf);
    benchmark::DoNotOptimize(rec.data());
  }
  hostbbs::RecordFileClose(rf);
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_ReadBackUnderOneLock)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The floors alone.
void BM_PlainPwrite(benchmark::State& state) {
  const std::string path = hostbench::RunDir() + "/PLAIN.BIN";
  for (auto _ : state) state.SetIterationTime(PlainPwriteLoop(path));
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_PlainPwrite)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

void BM_BareAllocationLoop(benchmark::State& state) {
  const std::string path = hostbench::RunDir() + "/BARE.SL2";
  for (auto _ : state) state.SetIterationTime(BareAllocationLoop(path));
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_BareAllocationLoop)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

// Two processes hand the lock back and forth: each cycle is one lock, one record
// write and one unlock by one of them, then a wake-up of the other.
void BM_LockCycleBetweenTwoProcesses(benchmark::State& state) {
  hostbbs::ResetHostLayerForTests();
  hostbbs::SharedFiles().MultinodeEnabled = true;
  const std::string path = hostbench::RunDir() + "/CYCLE.SL2";
  std::vector<uint8_t> img(12 + 4 * kSize, 0);
  img[2] = kSize & 0xFF;
  img[3] = kSize >> 8;
  img[4] = 12;
  hostbbs::WriteWholeFile(path, img);
  int to_child[2], to_parent[2];
  if (pipe(to_child) != 0 || pipe(to_parent) != 0) abort();
  pid_t pid = fork();
  if (pid == 0) {
    close(to_child[1]);
    close(to_parent[0]);
    hostbbs::RecordFile rf;
    rf.path = path;
    hostbbs::RecordFileOpen(rf);
    std::vector<uint8_t> rec(kSize, 2);
    char c;
    while (read(to_child[0], &c, 1) == 1) {
      hostbbs::RecordFileLock(rf, 0);
      hostbbs::WriteRecord(rf, 2, rec.data());
      hostbbs::RecordFileUnlock(rf);
      if (write(to_parent[1], &c, 1) != 1) break;
    }
    _exit(0);
  }
  close(to_child[0]);
  close(to_parent[1]);
  hostbbs::RecordFile rf;
  rf.path = path;
  hostbbs::RecordFileOpen(rf);
  std::vector<uint8_t> rec(kSize, 1);
  char c = 'x';
  for (auto _ : state) {
    hostbbs::RecordFileLock(rf, 0);
    hostbbs::WriteRecord(rf, 1, rec.data());
    hostbbs::RecordFileUnlock(rf);
    if (write(to_child[1], &c, 1) != 1 || read(to_parent[0], &c, 1) != 1) abort();
  }
  close(to_child[1]);
  close(to_parent[0]);
  waitpid(pid, nullptr, 0);
  hostbbs::RecordFileClose(rf);
  state.SetItemsProcessed(state.iterations() * 2);  // two lock cycles per round
}
BENCHMARK(BM_LockCycleBetweenTwoProcesses)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return hostbench::RunBenchmarks(argc, argv); }
