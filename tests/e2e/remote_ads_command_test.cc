// zorvik-ads on a door joined to an ads echo area: an ad from another board is listed
// and shown with its board, a poster's name of this board never removes it, and the
// sysop's removal stays on this board.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ads/ads_fixture.h"
#include "ads/echo_ads.h"
#include "ads/echo_entries.h"
#include "ads/echo_settings.h"
#include "e2e/ads_command_fixture.h"

namespace {

using e2etest::AdsCommand;
using e2etest::Ran;

TEST(RemoteAdsCommandTest, ARemoteAdIsShownWithItsBoardAndRemovedHereAlone) {
  testsupport::TempDir dir;
  e2etest::WriteSampleDoor(dir);
  std::filesystem::create_directory(dir.File("outbound"));
  dir.Write(ads::kEchoSettingsFile, adstest::EchoSettingsText(dir.path()));
  // Ad 1 of For Sale came from Board B.
  const std::string data = dir.Read("For_Sale.DAT");
  const ads::AdRecord ad = ads::DecodeAdRecord(reinterpret_cast<const uint8_t*>(data.data()));
  ads::EchoAdEntry e;
  e.category = 1;
  e.post_date = ad.PostDate;
  e.crc = ads::AdTextsCrc(ad);
  e.ad_id = "2:250/2 00000001";
  e.board = "Board B";
  e.origin = "2:250/2";
  dir.Write(ads::kEchoAdsFile, adstest::EchoEntryBytes(e));

  Ran list = AdsCommand(dir, {"list", "1"});
  EXPECT_EQ(list.code, 0) << list.err;
  EXPECT_EQ(list.out,
            "1\t1\t2026-12-01\tJANE ROE @ Board B\tMountain bike\n"
            "1\t2\t2026-12-05\t(anonymous)\tSofa <b>&amp;</b> chair\n");
  Ran show = AdsCommand(dir, {"show", "1", "1"});
  EXPECT_EQ(show.code, 0) << show.err;
  EXPECT_NE(show.out.find("\nPosted by: JANE ROE @ Board B\n"), std::string::npos) << show.out;

  Ran wrong = AdsCommand(dir, {"remove", "1", "1", "--poster", "JANE ROE"});
  EXPECT_EQ(wrong.code, 1);
  EXPECT_NE(wrong.err.find("was posted by JANE ROE @ Board B, not JANE ROE; nothing removed"),
            std::string::npos)
      << wrong.err;
  EXPECT_EQ(dir.Read("For_Sale.DAT"), data);

  Ran removed = AdsCommand(dir, {"remove", "1", "1"});
  EXPECT_EQ(removed.code, 0) << removed.err;
  EXPECT_EQ(removed.err, "");
  EXPECT_EQ(adstest::Headings(dir.Read("For_Sale.DAT")),
            std::vector<std::string>{"Sofa <b>&amp;</b> chair"});
  EXPECT_EQ(dir.Read(ads::kEchoAdsFile), "");
  EXPECT_TRUE(std::filesystem::is_empty(dir.File("outbound")));
}

}  // namespace
