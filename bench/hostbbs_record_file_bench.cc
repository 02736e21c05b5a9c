// Record files: allocating, writing and reading back 100 000 records of 256 bytes
// under one lock, against plain pwrite of the same bytes; and the lock/unlock cycle
// between two processes.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "hostbbs/host_layout.h"
#include "hostbbs/record_file.h"
#include "hostbbs/shared_file.h"
#include "hostbbs/tasker.h"
#include "platform/dos_file.h"

namespace {

constexpr int kRecords = 100000;
constexpr uint16_t kSize = 256;

std::string TempDirPath() {
  static std::string dir = [] {
    char tmpl[] = "/tmp/zorvik-hostbench-XXXXXX";
    return std::string(mkdtemp(tmpl));
  }();
  return dir;
}

void Fresh(const std::string& path) { hostbbs::LayOutEmptyRecordFile(path, kSize, 12); }

// hold = 0: RecordFileLock, so every allocation reads and writes the 12 header bytes;
// hold = 1: HoldHeader, as a save does, so the header is written once at the release.
void BM_AllocateAndWriteUnderOneLock(benchmark::State& state) {
  const bool hold = state.range(0) != 0;
  hostbbs::TaskerInit();
  hostbbs::SharedFileReset();
  hostbbs::SharedFiles().MultinodeEnabled = true;
  const std::string path = TempDirPath() + "/ALLOC.SL2";
  std::vector<uint8_t> rec(kSize, 0);
  for (auto _ : state) {
    state.PauseTiming();
    Fresh(path);
    hostbbs::RecordFile rf;
    rf.path = path;
    hostbbs::RecordFileOpen(rf);
    state.ResumeTiming();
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
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_AllocateAndWriteUnderOneLock)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

void BM_ReadBackUnderOneLock(benchmark::State& state) {
  hostbbs::TaskerInit();
  hostbbs::SharedFileReset();
  hostbbs::SharedFiles().MultinodeEnabled = true;
  const std::string path = TempDirPath() + "/READ.SL2";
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

// The same bytes written with plain pwrite, one record at a time, in one run.
void BM_PlainPwrite(benchmark::State& state) {
  const std::string path = TempDirPath() + "/PLAIN.BIN";
  std::vector<uint8_t> rec(kSize, 0);
  for (auto _ : state) {
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0666);
    for (int i = 0; i < kRecords; ++i) {
      std::memcpy(rec.data() + 1, &i, 4);
      if (pwrite(fd, rec.data(), kSize, 12 + static_cast<off_t>(i) * kSize) != kSize) abort();
    }
    close(fd);
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_PlainPwrite)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// Two processes hand the lock back and forth: each cycle is one lock, one record
// write and one unlock by one of them, then a wake-up of the other.
void BM_LockCycleBetweenTwoProcesses(benchmark::State& state) {
  hostbbs::TaskerInit();
  hostbbs::SharedFileReset();
  hostbbs::SharedFiles().MultinodeEnabled = true;
  const std::string path = TempDirPath() + "/CYCLE.SL2";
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

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // The files laid out for the runs are removed again.
  const std::string dir = TempDirPath();
  if (chdir("/") == 0) std::system(("rm -rf '" + dir + "'").c_str());
  return 0;
}
