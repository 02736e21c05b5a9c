#include "ads/post_ad.h"

#include <sys/stat.h>
#include <unistd.h>

#include "ads_fixture.h"

namespace adstest {
namespace {

class PostAdTest : public AdsTest {
 protected:
  void SetUp() override {
    AdsTest::SetUp();
    MakeDoor({"For Sale"});
    ads::Ads().CurrentCategory = 1;
  }
  int64_t DataSize() {
    struct stat st;
    EXPECT_EQ(stat(dir_.File("For_Sale.DAT").c_str(), &st), 0);
    return st.st_size;
  }
};

constexpr const char* kFull = "Sorry, this area is full: your ad was not saved.";
// Not anonymous, a heading, five empty lines, save.
constexpr const char* kPostKeys = "nBike\r\r\r\r\r\rs";

TEST_F(PostAdTest, AFullCategoryTellsTheCallerAndKeepsNothing) {
  // 32767 records (a sparse file: only its size counts).
  const int64_t full = int64_t{32767} * ads::kAdRecordSize;
  ASSERT_EQ(truncate(dir_.File("For_Sale.DAT").c_str(), full), 0);
  Type(std::string(kPostKeys) + "\r");
  RunOk([] { ads::PostAd(); });
  EXPECT_TRUE(ScreenHas(kFull)) << Screen();
  EXPECT_TRUE(ScreenHas("Please press <Enter> to continue."));
  EXPECT_EQ(DataSize(), full);
  EXPECT_EQ(dir_.Read("zorvik.log"), "");
  EXPECT_FALSE(dir_.Exists("lock.rec"));

  // One ad fewer and the ad is saved, without the line.
  ASSERT_EQ(truncate(dir_.File("For_Sale.DAT").c_str(), full - ads::kAdRecordSize), 0);
  harness_.reset();  // the old session's end must not stop the new one's clock
  harness_ = std::make_unique<testsupport::DoorHarness>();
  Type(kPostKeys);
  RunOk([] { ads::PostAd(); });
  EXPECT_FALSE(ScreenHas(kFull));
  EXPECT_EQ(DataSize(), full);
  EXPECT_NE(dir_.Read("zorvik.log").find("P 19940307 JOHN DOE - For Sale"), std::string::npos);
}

}  // namespace
}  // namespace adstest
