/*
 * Runs the door's post, edit, delete and sysop screens from scripted keys and checks when the
 * category's web page is written. Each round seeds category 1 with three ads, points the
 * environment variable at a site directory that does not exist yet, and then searches the page for
 * text that must or must not be there. The last test covers an unset variable and a directory that
 * cannot be made.
 */
#include "ads/ads_html.h"

#include <stdlib.h>

#include <functional>
#include <string>

#include "ads/edit_ads.h"
#include "ads/post_ad.h"
#include "ads/sysop_menu.h"
#include "ads_fixture.h"
#include "doorkit/console.h"

namespace adstest {
namespace {

// The door's setting: with ZORVIK_HTML_DIR the pages are written after each post,
// edit and delete; without it, never.
class DoorWebPagesTest : public AdsTest {
 protected:
  void SetUpAs(const std::string& user) {
    SetUpDoor(user);
    MakeDoor({"For Sale"});
    dir_.Write("For_Sale.DAT", AdsBytes({{"JANE ROE", 19940301, "janes"},
                                         {"JOHN DOE", 19940302, "mine"},
                                         {"JOHN DOE", 19940303, "mine anonymous", 1}}));
    ads::Ads().CurrentCategory = 1;
  }
  void TearDown() override {
    // The environment belongs to the whole process, so a value left here would make later tests
    // write pages too.
    unsetenv(ads::kHtmlDirVariable);
    AdsTest::TearDown();
  }
  std::string Page() { return dir_.Read("site/" + ads::CategoryPageName(1)); }
};

TEST_F(DoorWebPagesTest, EachPostEditAndDeleteWritesThePages) {
  struct Case {
    const char* what;
    const char* user;
    const char* keys;
    std::function<void()> body;
    const char* shown;   // in the page afterwards
    // The edit case searches for the number and the closing "<", because the heading "mine
    // anonymous" also contains "mine".
    const char* absent;  // not in it
  } cases[] = {
      {"post", "JOHN DOE", "nBike\r\r\r\r\r\rs", [] { ads::PostAd(); }, "Bike", "nothing"},
      {"edit", "JOHN DOE", "2\reaNew heading\rq", [] { ads::EditOwnAds(); }, "New heading",
       "#2</span> mine<"},
      {"delete", "JOHN DOE", "3\rdy", [] { ads::EditOwnAds(); }, "janes", "mine anonymous"},
      {"sysop's delete", "SYSOP", "31\r1\ry4", [] { ads::SysopMenu(); }, "mine anonymous", "janes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUpAs(c.user);
    ASSERT_EQ(setenv(ads::kHtmlDirVariable, dir_.File("site").c_str(), 1), 0);
    EXPECT_FALSE(dir_.Exists("site/index.html"));
    Type(c.keys);
    RunOk(c.body);
    EXPECT_NE(Page().find(c.shown), std::string::npos) << Page();
    EXPECT_EQ(Page().find(c.absent), std::string::npos) << Page();
    EXPECT_TRUE(dir_.Exists("site/index.html"));
    // The next round expects no index.html before its keys are typed, so the pages of this one
    // must go.
    ASSERT_EQ(system(("rm -r '" + dir_.File("site") + "'").c_str()), 0);
  }
}

TEST_F(DoorWebPagesTest, UnsetWritesNothingAndAFailureIsOnlyTold) {
  SetUpAs("JOHN DOE");
  Type("nBike\r\r\r\r\r\rs");
  RunOk([] { ads::PostAd(); });
  EXPECT_FALSE(dir_.Exists("site"));

  // A directory that cannot be made: the ad is posted all the same.
  dir_.Write("file", "");
  // The parent is a plain file, so no directory can be made below it.
  ASSERT_EQ(setenv(ads::kHtmlDirVariable, dir_.File("file/site").c_str(), 1), 0);
  Type("nCar\r\r\r\r\r\rs");
  RunOk([] { ads::PostAd(); });
  EXPECT_EQ(Headings(dir_.Read("For_Sale.DAT")).back(), "Car");
  EXPECT_EQ(
      doorkit::LastSysopLine().rfind("Web pages not written: Runtime error 3: Path not found (", 0),
      0u)
      << doorkit::LastSysopLine();
}

}  // namespace
}  // namespace adstest
