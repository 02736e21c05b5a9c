// 10 000 ads across two boards: posted on board A and exported one by one as the door
// exports them (ExportAdChange, each under the ads lock, into binkd's outbound),
// carried to board B by one poll of the real binkd on loopback, and taken in on B by
// `zorvik-ads import`, run again while packets wait in the inbound. Against it, binkd
// alone carrying a copy of the same packet made by a plain file copy. The time of each
// stage, and the peak resident set of the exporting process, of the binkd processes
// (the poller with its session, the server with its session) and of the largest
// import run. The boards live under $TMPDIR (/tmp when unset): every export and
// import commits its files to disk, so their time is much that disk's.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "ads/ad_record.h"
#include "ads/date_number.h"
#include "ads/echo_export.h"
#include "ads/ftn_packet.h"
#include "ads/multi_process.h"
#include "ads/rules.h"
#include "ads_bench_util.h"
#include "doorkit/door_session.h"
#include "support/binkd_network.h"

namespace {

using testsupport::BinkdNetwork;

constexpr int kPollTimeoutMs = 600000;
constexpr const char* kPacketForB = "/00fa0002.out";

ads::AdRecord BenchAd(int n) {
  ads::AdRecord ad;
  ad.PosterName = "POSTER " + std::to_string(n % 997);
  ad.PostDate = ads::TodayDateNumber();  // none too old for the import to keep
  ad.Anonymous = n % 5 == 0 ? 1 : 0;
  ad.Heading = "Item " + std::to_string(n) + " for sale, " + "\x82t\x82";
  for (int k = 0; k < ads::kTextLineCount; ++k) {
    ad.TextLines[k] = "Line " + std::to_string(k + 1) + " of ad " + std::to_string(n) +
                      ", with a few words to make it an ordinary length.";
  }
  return ad;
}

std::string ReadAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

struct Stage {
  double seconds = 0;
  long peak_kb = 0;
  bool ok = false;
};

// `ads` posts on the board in `door`, each exported as the door does after a post,
// in a process of its own so that its peak memory is its own.
Stage ExportAds(const std::string& door, int ads) {
  const int64_t start = adsbench::NowNs();
  const pid_t pid = adstest::StartChild([&] {
    if (chdir(door.c_str()) != 0) _exit(2);
    ads::Rules() = ads::AdsRules{};
    ads::Rules().CategoryCount = 1;
    ads::Rules().CategoryNames[1] = "For Sale";
    ads::Rules().DataFileNames[1] = "For_Sale.DAT";
    doorkit::Session().UserName = "BENCH";
    for (int n = 0; n < ads; ++n) {
      const ads::AdRecord ad = BenchAd(n);
      ads::ExportAdChange(1, nullptr, &ad);
    }
  });
  Stage s;
  int status = 0;
  struct rusage usage {};
  s.ok = wait4(pid, &status, 0, &usage) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  s.seconds = static_cast<double>(adsbench::NowNs() - start) / 1e9;
  s.peak_kb = usage.ru_maxrss;
  return s;
}

// One poll of B by A, with B's server started before and stopped after; the peak is
// the larger of the poller's and the server's (with their sessions).
Stage Carry(BinkdNetwork& net) {
  Stage s;
  std::string error;
  if (!net.StartServer(1, error)) return s;
  long poll_kb = 0, server_kb = 0;
  const int64_t start = adsbench::NowNs();
  const int code = net.Poll(0, 1, kPollTimeoutMs, &poll_kb);
  s.seconds = static_cast<double>(adsbench::NowNs() - start) / 1e9;
  net.StopServer(1, &server_kb);
  s.peak_kb = std::max(poll_kb, server_kb);
  s.ok = code == 0;
  return s;
}

// `zorvik-ads import` on the door until the inbound is empty (each run takes at most
// its share of messages); the number of runs in `runs`.
Stage Import(const std::string& door, const std::string& inbound, int& runs) {
  Stage s;
  const int64_t start = adsbench::NowNs();
  for (runs = 1; runs <= 1000; ++runs) {
    const pid_t pid = fork();
    if (pid == 0) {
      const int fd = open("/dev/null", O_WRONLY);
      if (fd < 0) _exit(127);
      dup2(fd, 1);
      execl(ZORVIK_ADS_BIN, ZORVIK_ADS_BIN, "-d", door.c_str(), "import",
            static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      return s;
    }
    s.peak_kb = std::max(s.peak_kb, usage.ru_maxrss);
    if (testsupport::FileNamesIn(inbound).empty()) break;
  }
  s.seconds = static_cast<double>(adsbench::NowNs() - start) / 1e9;
  s.ok = runs <= 1000;
  return s;
}

// The size of the one file in B's inbound, or -1.
long Received(const BinkdNetwork& net) {
  const auto names = testsupport::FileNamesIn(net.board(1).inbound);
  if (names.size() != 1) return -1;
  std::error_code ec;
  const auto size = std::filesystem::file_size(net.board(1).inbound + "/" + names[0], ec);
  return ec ? -1 : static_cast<long>(size);
}

void BM_AdsExportedAndCarried(benchmark::State& state) {
  const int ads = static_cast<int>(state.range(0));
  Stage exported, carried, imported, baseline;
  int import_runs = 0;
  long packet = 0;
  for (auto _ : state) {
    BinkdNetwork net(2);
    net.Link(0, 1, "Wh1stle");
    net.WriteSettings();
    std::filesystem::copy(ZORVIK_SOURCE_DIR "/examples", net.board(1).door,
                          std::filesystem::copy_options::recursive);
    exported = ExportAds(net.board(0).door, ads);
    const std::string out = net.board(0).outbound + kPacketForB;
    std::error_code ec;
    packet = static_cast<long>(std::filesystem::file_size(out, ec));
    if (!exported.ok || ec) {
      state.SkipWithError("the export failed");
      return;
    }
    const ads::ReadPacket p = ads::DecodePacket(ReadAll(out), {.max_messages = 1u << 20});
    if (!p.complete || p.messages.size() != static_cast<size_t>(ads)) {
      state.SkipWithError("the packet does not hold every ad");
      return;
    }
    // Aside for the plain copy before binkd takes the packet.
    const std::string copy = net.root() + "/copy.out";
    std::filesystem::copy_file(out, copy, ec);
    carried = Carry(net);
    if (!carried.ok || Received(net) != packet) {
      state.SkipWithError("binkd did not carry the packet");
      return;
    }
    const std::string for_sale = net.board(1).door + "/For_Sale.DAT";
    const auto before = std::filesystem::file_size(for_sale, ec);
    imported = Import(net.board(1).door, net.board(1).inbound, import_runs);
    const auto after = std::filesystem::file_size(for_sale, ec);
    if (!imported.ok || after - before != static_cast<uintmax_t>(ads) * ads::kAdRecordSize ||
        !testsupport::FileNamesIn(net.board(1).inbound).empty()) {
      state.SkipWithError("the import did not take every ad");
      return;
    }
    std::filesystem::rename(copy, out, ec);
    baseline = Carry(net);
    if (!baseline.ok || Received(net) != packet) {
      state.SkipWithError("binkd did not carry the copy");
      return;
    }
    state.SetIterationTime(exported.seconds + carried.seconds + imported.seconds);
  }
  state.counters["ads"] = ads;
  state.counters["packet_MiB"] = static_cast<double>(packet) / (1024.0 * 1024.0);
  state.counters["export_s"] = exported.seconds;
  state.counters["export_peak_MiB"] = static_cast<double>(exported.peak_kb) / 1024.0;
  state.counters["carry_s"] = carried.seconds;
  state.counters["carry_peak_MiB"] = static_cast<double>(carried.peak_kb) / 1024.0;
  state.counters["import_s"] = imported.seconds;
  state.counters["import_runs"] = import_runs;
  state.counters["import_peak_MiB"] = static_cast<double>(imported.peak_kb) / 1024.0;
  state.counters["binkd_alone_s"] = baseline.seconds;
  state.counters["binkd_alone_peak_MiB"] = static_cast<double>(baseline.peak_kb) / 1024.0;
}
BENCHMARK(BM_AdsExportedAndCarried)
    ->Arg(1000)
    ->Arg(10000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
