#include "ads/post_ad.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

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

// A store that fails ends the call, but the ad typed is kept for the sysop (in a file
// when the directory takes one, else on the sysop's lines) and the caller is told so.
TEST_F(PostAdTest, AnAdThatCannotBeStoredIsKeptAndTheCallerTold) {
  struct Case {
    const char* what;
    bool directory_takes_a_file;
  } cases[] = {{"kept in a file", true}, {"kept on the sysop's lines", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUpDoor();
    MakeDoor({"For Sale"});
    ads::Ads().CurrentCategory = 1;
    const bool in_file = c.directory_takes_a_file;
    platform::FileHooksForTest().fail = [in_file](platform::FileOp op, const std::string& path) {
      if (op == platform::FileOp::kWrite && path.find("For_Sale") != std::string::npos) return 5;
      if (!in_file && op == platform::FileOp::kCreate && path.rfind("unsaved-ad-", 0) == 0)
        return 5;
      return 0;
    };
    Type("nBike\rRed bike\r\r\r\r\rs");
    platform::ProgramEnd end = RunExpectingEnd([] { ads::PostAd(); });
    platform::FileHooksForTest().fail = nullptr;
    EXPECT_EQ(end.kind, platform::EndKind::kRunTimeError);
    EXPECT_EQ(DataSize(), 0);
    const std::string kept_name = "unsaved-ad-19940307-100000.txt";
    const std::string text =
        "Category: For Sale (For_Sale.DAT)\r\nPoster: JOHN DOE\r\nDate: 19940307\r\n"
        "Heading: Bike\r\n\r\n  Red bike\r\n  \r\n  \r\n  \r\n  \r\n";
    if (in_file) {
      EXPECT_EQ(dir_.Read(kept_name), text);
      EXPECT_TRUE(ScreenHas("Sorry, your ad could not be saved: it has been kept for the sysop."))
          << Screen();
      std::remove(dir_.File(kept_name).c_str());
    } else {
      EXPECT_FALSE(dir_.Exists(kept_name));
      EXPECT_TRUE(ScreenHas("  Red bike")) << Screen();
      EXPECT_EQ(doorkit::LastSysopLine(), "    ");  // the last of the five lines
      EXPECT_TRUE(ScreenHas("Sorry, your ad could not be saved: the sysop has its text."))
          << Screen();
    }
  }
}

}  // namespace
}  // namespace adstest
