// The built door on a system clock that goes back and forward (libfaketime moves the
// time of day; the monotonic clock runs on): the end of daylight saving time in New
// York, a correction of two hours back, then one forward.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>

#include "e2e/local_door.h"
#include "platform/bytes.h"

namespace {

using namespace e2e;

// Where Debian and Ubuntu put libfaketime ("" when it is not installed).
std::string FakeTimeLibrary() {
  for (const char* dir : {"/usr/lib/x86_64-linux-gnu", "/usr/lib/aarch64-linux-gnu", "/usr/lib"}) {
    std::string path = std::string(dir) + "/faketime/libfaketime.so.1";
    if (access(path.c_str(), R_OK) == 0) return path;
  }
  return "";
}

// Seconds since 1970 of a UTC date and time.
int64_t UtcEpoch(int year, int month, int day, int hour, int minute, int second) {
  struct tm tm {};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  return static_cast<int64_t>(timegm(&tm));
}

// The door's clock as libfaketime reads it from a file: an offset in seconds from the
// real time, read again at every look at the clock.
class FakeSystemClock {
 public:
  explicit FakeSystemClock(const TempDir& dir) : file_(dir.File("faketime.rc")) {}
  // The door's time of day is `epoch` (seconds since 1970) from now on.
  void Set(int64_t epoch) { SetOffset(epoch - static_cast<int64_t>(time(nullptr))); }
  // The time of day jumps by `seconds`.
  void Step(int64_t seconds) { SetOffset(offset_ + seconds); }
  testsupport::EnvList Env() const {
    std::string asan = std::getenv("ASAN_OPTIONS") != nullptr ? std::getenv("ASAN_OPTIONS") : "";
    return {{"LD_PRELOAD", FakeTimeLibrary()},
            {"FAKETIME_TIMESTAMP_FILE", file_},
            {"FAKETIME_NO_CACHE", "1"},
            {"FAKETIME_DONT_FAKE_MONOTONIC", "1"},
            {"NO_FAKE_STAT", "1"},
            {"TZ", "America/New_York"},
            // The sanitizers' run-time library need not come first for this.
            {"ASAN_OPTIONS", asan + (asan.empty() ? "" : ":") + "verify_asan_link_order=0"}};
  }

 private:
  void SetOffset(int64_t offset) {
    offset_ = offset;
    std::string temp = file_ + ".new";
    FILE* f = std::fopen(temp.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fprintf(f, "%+lld\n", static_cast<long long>(offset));
    std::fclose(f);
    ASSERT_EQ(std::rename(temp.c_str(), file_.c_str()), 0);  // never read half written
  }
  std::string file_;
  int64_t offset_ = 0;
};

// The status line's figures: "Time On  :   0" and "Time Left : 60".
bool StatusSays(const std::string& dump, int on, int left) {
  auto right3 = [](int n) {
    std::string s = std::to_string(n);
    return std::string(s.size() < 3 ? 3 - s.size() : 0, ' ') + s;
  };
  return DumpRow(dump, 24).find("Time On  : " + right3(on)) != std::string::npos &&
         DumpRow(dump, 25).find("Time Left :" + right3(left)) != std::string::npos;
}

TEST(ClockSteps, ACallOutlastsTheEndOfDaylightSavingTimeAndStepsOfTheClock) {
  if (FakeTimeLibrary().empty()) GTEST_SKIP() << "libfaketime is not installed (Debian: faketime)";
  TempDir dir;
  testsupport::CopyExamples(dir.path());
  FakeSystemClock clock(dir);
  // 01:59:45 EDT on 1 November 2026; fifteen seconds on, the clocks go back to 01:00 EST.
  clock.Set(UtcEpoch(2026, 11, 1, 5, 59, 45));
  LocalDoor door(dir, LocalStart{.env = clock.Env()});
  ASSERT_TRUE(door.LogOn("Nina Night"));
  EXPECT_TRUE(StatusSays(door.Screen(), 0, 60)) << door.Screen();
  // The day of the local calendar: date.dat, made at this first start.
  EXPECT_EQ(platform::GetI32(reinterpret_cast<const uint8_t*>(dir.Read("date.dat").data())),
            20261101);

  // Past 02:00 EDT: a watchdog pass or two at 01:00 EST, and the caller is still on.
  std::this_thread::sleep_for(std::chrono::seconds(17));
  ASSERT_TRUE(door.Step("r", "In which area would you like to view the ads?"))
      << door.pty().Output();
  EXPECT_TRUE(StatusSays(door.Screen(), 0, 60)) << door.Screen();

  // Two hours back, then three forward.
  for (int64_t step : {-2 * 3600, 3 * 3600}) {
    SCOPED_TRACE(step);
    clock.Step(step);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    ASSERT_TRUE(door.Step("q", "Welcome, Nina Night, to..."));
    ASSERT_TRUE(door.Step("r", "In which area would you like to view the ads?"));
    EXPECT_TRUE(StatusSays(door.Screen(), 0, 60)) << door.Screen();
  }
  EXPECT_FALSE(DumpHas(door.Screen(), "expired"));
  door.pty().Send("q");
  EXPECT_EQ(door.Quit(), 0);
}

}  // namespace
