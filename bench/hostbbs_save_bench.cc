// Mail saves as a reply makes them (the base locked with its tables, the recipient
// made a member, SaveMessage, the ordered writes, the unlock) into a MAIL base that
// already holds `messages` messages, laid in as the saves before would have left them:
// bunched = all saved in the minute of the new ones (a bulk import, a busy board), so
// the minute's 128 identifiers are gone and a run below them is taken; spread = one
// message per minute, with the new ones each in a minute of their own. Compare each
// row with messages:0 and with the spread row of the same run.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "host_bench_util.h"
#include "hostbbs/host_config.h"
#include "hostbbs/host_layout.h"
#include "hostbbs/message_base.h"
#include "hostbbs/message_header.h"
#include "hostbbs/message_text.h"
#include "hostbbs/save_message.h"
#include "hostbbs/shared_file.h"
#include "hostbbs/subboards.h"
#include "hostbbs/tasker.h"
#include "hostbbs/users.h"
#include "platform/bytes.h"
#include "platform/dos_file.h"
#include "platform/system.h"

namespace {

// 7 March 1994; the saves are made at 10:00 (bunched) or from 10:00 on (spread).
constexpr uint8_t kYear = 94, kMonth = 3, kDay = 7, kHour = 10;
constexpr int32_t kMinuteIds = 128;

int32_t MinuteBase(int hour, int minute) {
  return ((kYear - 87) % 32) * (1 << 27) + kMonth * (1 << 23) + kDay * (1 << 18) +
         hour * (1 << 13) + minute * (1 << 7);
}

// The run's host, laid out and opened on the first call.
void OpenHostOnce() {
  static bool open = false;
  if (open) return;
  open = true;
  hostbench::LayOutHost(true);
  hostbbs::LayOutAreas("data\\", "SUBBOARD.SL2", {{"MAIL", "mail\\"}});
  hostbbs::LayOutUsers("data\\", {"JANE ROE", "JOHN DOE"});
  hostbbs::HostConfigOpen(hostbbs::kHostConfig);
  hostbbs::UsersOpen();
  hostbbs::OpenSubboardList(1, "");
}

// A MAIL base holding `count` messages as the saves before left them.
void LayOutBase(int32_t count, bool bunched) {
  std::vector<std::vector<uint8_t>> headers(static_cast<size_t>(count),
                                            std::vector<uint8_t>(hostbbs::kHeaderRecordSize, 0));
  const int32_t top = MinuteBase(kHour, 0) + kMinuteIds - 1;
  for (int32_t n = 1; n <= count; ++n) {
    // Bunched: each took the identifier below the one before; spread: one a minute,
    // going back from the minute before the new saves.
    const int32_t id =
        bunched ? top - (n - 1) : MinuteBase(kHour, 0) - kMinuteIds * (count - n + 1) + 5;
    uint8_t* h = headers[static_cast<size_t>(n - 1)].data();
    platform::PutI32(h + hostbbs::kHdrNumber, n);
    platform::PutI32(h + hostbbs::kHdrId, id);
    h[hostbbs::kHdrTime] = kHour;
    h[hostbbs::kHdrDate] = kYear;
    h[hostbbs::kHdrDate + 1] = kMonth;
    h[hostbbs::kHdrDate + 2] = kDay;
  }
  if (hostbbs::LayOutSavedHeaders("mail\\", "MAIL", std::move(headers)) != 0) abort();
  // On disk before the timing starts, so that the first sync of a save does not wait
  // for the laid-out megabytes.
  for (const char* name : {"mail\\MAIL.HDR", "mail\\MAIL.MSG", "mail\\MAIL.MBR"}) {
    platform::DosFile f;
    if (platform::FileOpen(name, platform::FileAccess::kReadWrite, f) != 0) abort();
    if (platform::FileCommit(f) != 0 || platform::FileClose(f) != 0) abort();
  }
}

void BM_SaveMail(benchmark::State& state) {
  OpenHostOnce();
  const int32_t count = static_cast<int32_t>(state.range(0));
  const bool bunched = state.range(1) != 0;
  hostbbs::CloseBase();  // the last run's, before its files are laid out anew
  LayOutBase(count, bunched);
  hostbbs::Base().random_state = 12345;  // the same identifiers in every run
  if (!hostbbs::OpenBase("MAIL", hostbbs::kBaseHeader | hostbbs::kBaseText | hostbbs::kBaseMember))
    abort();
  int saves = 0;
  platform::FileHooksForTest().reads = 0;
  platform::FileHooksForTest().writes = 0;
  for (auto _ : state) {
    hostbbs::MessageText text;
    hostbbs::NewMessageText(text);
    hostbbs::AddTextLine(text, "Is the bicycle still for sale? I would come by on Saturday.");
    // The time and date are set below, so that saves fall in one minute or spread out.
    std::vector<uint8_t> h =
        hostbbs::ComposeMessageHeader("JOHN DOE", "JANE ROE", "A Reply To Your Ad");
    h[hostbbs::kHdrTime] = static_cast<uint8_t>(bunched ? kHour : kHour + saves / 60);
    h[hostbbs::kHdrTime + 1] = static_cast<uint8_t>(bunched ? 0 : saves % 60);
    h[hostbbs::kHdrDate] = kYear;
    h[hostbbs::kHdrDate + 1] = kMonth;
    h[hostbbs::kHdrDate + 2] = kDay;
    if (!hostbbs::LockBase(15, true)) abort();
    hostbbs::ResolveRecipient("JANE ROE");
    if (hostbbs::SaveMessage(text, h.data(), 0, false, true, true) == 0) abort();
    hostbbs::CommitSave();
    hostbbs::UnlockBase();
    ++saves;
  }
  state.counters["reads/save"] =
      static_cast<double>(platform::FileHooksForTest().reads) / static_cast<double>(saves);
  state.counters["writes/save"] =
      static_cast<double>(platform::FileHooksForTest().writes) / static_cast<double>(saves);
  hostbbs::CloseBase();
  state.SetItemsProcessed(saves);
}
BENCHMARK(BM_SaveMail)
    ->ArgNames({"messages", "bunched"})
    ->ArgsProduct({{0, 1000, 5000, 50000}, {1, 0}})
    ->Iterations(200)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return hostbench::RunBenchmarks(argc, argv); }
