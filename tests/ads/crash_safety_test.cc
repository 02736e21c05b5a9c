// A node killed at any point of a change leaves each category with either its old or
// its new content, and the next start cleans up after it.
#include <signal.h>

#include "ads/ads_file.h"
#include "ads/daily_maintenance.h"
#include "ads/start_up_ads.h"
#include "ads_fixture.h"
#include "multi_process.h"

namespace adstest {
namespace {

class CrashSafetyTest : public AdsTest {
 protected:
  void SetUp() override {
    AdsTest::SetUp();
    MakeDoor({"For Sale", "Cars"});
    sale_ = AdsBytes({{"A", 19931201, "old one"},
                      {"B", 19940301, "two"},
                      {"C", 19931115, "old three"},
                      {"D", 19940305, "four"}});
    cars_ = AdsBytes({{"E", 19931001, "old car"}, {"F", 19940302, "new car"}});
  }

  // Runs `op` in a child that kills itself with SIGKILL at its `kill_at`-th file
  // operation. Returns true when it was killed (false: it got to the end).
  bool RunKilledAt(int kill_at, const std::function<void()>& op) {
    dir_.Write("For_Sale.DAT", sale_);
    dir_.Write("Cars.DAT", cars_);
    pid_t pid = StartChild([&] {
      int count = 0;
      platform::FileHooksForTest().fail = [&](platform::FileOp, const std::string&) {
        if (++count == kill_at) raise(SIGKILL);
        return 0;
      };
      op();
    });
    int code = WaitChild(pid);
    EXPECT_TRUE(code == 0 || code == 128 + SIGKILL) << code;
    return code == 128 + SIGKILL;
  }

  // What the next start finds: no lock left, each file old or new.
  void CheckAfterCrash(const std::vector<std::string>& sale_ok,
                       const std::vector<std::string>& cars_ok) {
    Type("\r");
    RunOk([] { ads::StartUpAds(); });
    EXPECT_FALSE(dir_.Exists("lock.rec"));
    std::string sale = dir_.Read("For_Sale.DAT");
    std::string cars = dir_.Read("Cars.DAT");
    EXPECT_NE(std::find(sale_ok.begin(), sale_ok.end(), sale), sale_ok.end())
        << Headings(sale).size() << " ads in For_Sale.DAT";
    EXPECT_NE(std::find(cars_ok.begin(), cars_ok.end(), cars), cars_ok.end())
        << Headings(cars).size() << " ads in Cars.DAT";
    // The lock works for the next node.
    ads::AcquireAdsLock();
    ads::ReleaseAdsLock();
  }

  std::string sale_, cars_;
};

TEST_F(CrashSafetyTest, KilledInsideDeleteAd) {
  std::string deleted =
      AdsBytes({{"A", 19931201, "old one"}, {"C", 19931115, "old three"}, {"D", 19940305, "four"}});
  int kills = 0;
  for (int at = 1; at < 100; ++at) {
    SCOPED_TRACE(at);
    bool killed = RunKilledAt(at, [] {
      ads::Ads().CurrentCategory = 1;
      ads::DeleteAd(ads::CurrentDataFile(), 2);
    });
    CheckAfterCrash({sale_, deleted}, {cars_});
    if (!killed) break;
    ++kills;
  }
  EXPECT_GT(kills, 8);
}

TEST_F(CrashSafetyTest, KilledInsideExpireAds) {
  // On 1994-03-07 with two months kept, the ads of 1993 go.
  std::string sale_new = AdsBytes({{"B", 19940301, "two"}, {"D", 19940305, "four"}});
  std::string cars_new = AdsBytes({{"F", 19940302, "new car"}});
  int kills = 0;
  for (int at = 1; at < 200; ++at) {
    SCOPED_TRACE(at);
    bool killed = RunKilledAt(at, [] { ads::ExpireAds(); });
    // The backups are there at every instant (the next start would recreate them).
    EXPECT_TRUE(dir_.Exists("For_Sale.BAK"));
    EXPECT_TRUE(dir_.Exists("Cars.BAK"));
    CheckAfterCrash({sale_, sale_new}, {cars_, cars_new});
    if (!killed) break;
    ++kills;
  }
  EXPECT_GT(kills, 16);
}

TEST_F(CrashSafetyTest, KilledInsideAppendAd) {
  ads::AdRecord ad = MakeAd({"JOHN DOE", 19940307, "appended"});
  std::string appended = sale_ + AdBytes({"JOHN DOE", 19940307, "appended"});
  int kills = 0;
  for (int at = 1; at < 100; ++at) {
    SCOPED_TRACE(at);
    bool killed = RunKilledAt(at, [&] {
      ads::Ads().CurrentCategory = 1;
      (void)ads::AppendAd(ads::CurrentDataFile(), 1, ad);
    });
    CheckAfterCrash({sale_, appended}, {cars_});
    if (!killed) break;
    ++kills;
  }
  EXPECT_GT(kills, 3);
}

TEST_F(CrashSafetyTest, KilledAtRandomMomentsOfARunOfDeletions) {
  // Kills that land anywhere, the lock's own steps included.
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    dir_.Write("For_Sale.DAT", sale_);
    dir_.Write("Cars.DAT", cars_);
    pid_t pid = StartChild([] {
      ads::Ads().CurrentCategory = 1;
      for (;;) ads::DeleteAd(ads::CurrentDataFile(), 9);  // rewrites unchanged, again and again
    });
    usleep(static_cast<useconds_t>(500 + round * 137 % 3000));
    kill(pid, SIGKILL);
    WaitChild(pid);
    CheckAfterCrash({sale_}, {cars_});
  }
}

}  // namespace
}  // namespace adstest
