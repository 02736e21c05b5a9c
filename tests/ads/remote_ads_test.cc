// Ads from other boards inside the door: told apart by echo-ads.dat, shown with their
// board, never a caller's to edit or delete, removed here alone by the sysop.
#include "ads/remote_ads.h"

#include <filesystem>

#include "ads/ads_export.h"
#include "ads/ads_file.h"
#include "ads/ads_html.h"
#include "ads/echo_settings.h"
#include "ads/edit_ads.h"
#include "ads/read_ads.h"
#include "ads/sysop_menu.h"
#include "ads_fixture.h"
#include "echo_entries.h"

namespace adstest {
namespace {

// For Sale holds a remote ad of JANE ROE from Board B, this board's own ad of JANE ROE
// that went to the network, and one of BOB that never did; Cars holds a copy of the
// remote ad's texts that is no remote ad.
class RemoteAdsTest : public AdsTest {
 protected:
  const AdSpec kRemote{"JANE ROE", 19940301, "Bike from B", 0, {"from afar"}};
  const AdSpec kOwnShared{"JANE ROE", 19940302, "Lamp", 0, {"shared"}};
  const AdSpec kLocal{"BOB", 19940303, "Chair"};

  void SetUp() override { SetUpFor("JANE ROE"); }
  void SetUpFor(const std::string& user) {
    SetUpDoor(user);
    MakeDoor({"For Sale", "Cars"});
    std::filesystem::create_directory(dir_.File("outbound"));
    dir_.Write("For_Sale.DAT", AdsBytes({kRemote, kOwnShared, kLocal}));
    dir_.Write("Cars.DAT", AdsBytes({kRemote}));
    WriteEntries({EchoEntry(1, kRemote, "2:250/2", "Board B"),
                  EchoEntry(1, kOwnShared, "2:250/1", "Board A")});
    dir_.Write(ads::kEchoSettingsFile, EchoSettingsText(dir_.path()));
    ads::Ads().CurrentCategory = 1;
  }
  void WriteEntries(const std::vector<ads::EchoAdEntry>& entries) {
    std::string bytes;
    for (const ads::EchoAdEntry& e : entries) bytes += EchoEntryBytes(e);
    dir_.Write(ads::kEchoAdsFile, bytes);
  }
  // The board of the ad `s` of `category` as the lookup tells it; "" for this board's.
  std::string BoardOf(int category, const AdSpec& s) {
    std::string board;
    RunOk([&] {
      const ads::RemoteAds remote = ads::LoadRemoteAds();
      const ads::EchoAdEntry* e = ads::FindRemoteAd(remote, category, MakeAd(s));
      if (e != nullptr) board = e->board + " " + e->origin;
    });
    return board;
  }
  std::string Row(int y) { return testsupport::DoorHarness::RowText(y); }
};

TEST_F(RemoteAdsTest, AnAdIsRemoteWhenItsEntryNamesAnotherBoard) {
  struct Case {
    const char* what;
    int category;
    AdSpec ad;
    const char* board;
  } cases[] = {
      {"remote", 1, kRemote, "Board B 2:250/2"},
      {"this board's, shared", 1, kOwnShared, ""},
      {"this board's, never shared", 1, kLocal, ""},
      {"the same texts in another category", 2, kRemote, ""},
      {"edited since", 1, {"JANE ROE", 19940301, "Bike from B!", 0, {"from afar"}}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(BoardOf(c.category, c.ad), c.board);
  }
  EXPECT_FALSE(dir_.Exists("lock.rec"));

  // Off, or set up wrongly: no ad is remote; the sysop hears of a broken file.
  doorkit::ForgetLastSysopLine();
  dir_.Write(ads::kEchoSettingsFile, "Area ZORVIK.ADS\n");
  EXPECT_EQ(BoardOf(1, kRemote), "");
  EXPECT_EQ(doorkit::LastSysopLine(),
            "Ads echo: ads-echo.cfg: no Address line: remote ads are not told apart");
  std::filesystem::remove(dir_.File(ads::kEchoSettingsFile));
  doorkit::ForgetLastSysopLine();
  EXPECT_EQ(BoardOf(1, kRemote), "");
  EXPECT_EQ(doorkit::LastSysopLine(), "");
}

TEST_F(RemoteAdsTest, TheScreensShowTheBoardARemoteAdCameFrom) {
  const std::string long_name(30, 'N');
  const std::string long_board(30, 'B');
  const AdSpec long_remote{long_name, 19940304, "Long"};
  const AdSpec anonymous{"Anonymous", 19940305, "Secret", 1};
  dir_.Write("For_Sale.DAT", AdsBytes({kRemote, kOwnShared, kLocal, long_remote, anonymous}));
  WriteEntries({EchoEntry(1, kRemote, "2:250/2", "Board B"),
                EchoEntry(1, kOwnShared, "2:250/1", "Board A"),
                EchoEntry(1, long_remote, "2:250/3", long_board),
                EchoEntry(1, anonymous, "2:250/2", "Board\x07 B")});
  struct Case {
    int16_t number;
    std::string shown;
  } cases[] = {
      {1, "JANE ROE @ Board B"},
      {2, "JANE ROE"},
      {3, "BOB"},
      // The line stops short of the last column: the board's name gives way.
      {4, long_name + " @ " + long_board.substr(0, 25)},
      {5, "Anonymous @ Board B"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    RunOk([&] {
      std::optional<ads::AdRecord> fetched = ads::FetchAd(ads::CurrentDataFile(), c.number);
      ASSERT_TRUE(fetched);
      ads::MakeCurrent(*fetched);
      ads::ShowAd();
    });
    EXPECT_EQ(Row(2), "          Posted by: " + c.shown);
  }

  SetUpFor("SYSOP");
  Type("1\r");
  RunOk([] { ads::ListPosters(); });
  EXPECT_EQ(Row(1), "  1. Bike from B -> Posted by : JANE ROE @ Board B");
  EXPECT_EQ(Row(2), "  2. Lamp -> Posted by : JANE ROE");
}

TEST_F(RemoteAdsTest, ExportsAndWebPagesNameTheBoardOfARemoteAd) {
  const ads::AdRecord remote = MakeAd(kRemote), local = MakeAd(kLocal);
  const ads::EchoAdEntry entry = EchoEntry(1, kRemote, "2:250/2", "B\x81hne");
  std::string json, csv;
  ads::AppendJsonAd({1, "For Sale", 1, &remote, &entry}, true, json);
  ads::AppendCsvAd({1, "For Sale", 1, &remote, &entry}, csv);
  EXPECT_NE(json.find(R"("poster":"JANE ROE","anonymous":false,"board":"B)"
                      "\xC3\xBC"
                      R"(hne","origin":"2:250/2","heading")"),
            std::string::npos)
      << json;
  EXPECT_NE(csv.find(",JANE ROE @ B\xC3\xBChne,false,"), std::string::npos) << csv;
  // A local ad's record is as it always was.
  std::string local_json;
  ads::AppendJsonAd({1, "For Sale", 3, &local}, true, local_json);
  EXPECT_EQ(local_json.find("\"board\""), std::string::npos);

  ads::RemoteAds r;
  r.entries = {entry};
  const ads::SiteCategory c{1, "For Sale", 2, 19940303};
  const std::vector<uint8_t> records = [&] {
    const std::string b = AdsBytes({kRemote, kLocal});
    return std::vector<uint8_t>(b.begin(), b.end());
  }();
  const std::string page = ads::CategoryPage(c, records, "", "now", r);
  EXPECT_NE(page.find("Posted by <b>JANE ROE @ B\xC3\xBChne</b>"), std::string::npos);
  EXPECT_NE(page.find("Posted by <b>BOB</b>"), std::string::npos);
  EXPECT_NE(ads::CategoryPage(c, records, "", "now").find("Posted by <b>JANE ROE</b>"),
            std::string::npos);
}

TEST_F(RemoteAdsTest, ACallerCanNeitherEditNorDeleteARemoteAdOfTheSameName) {
  // Only the ad posted here is listed; the remote one's number asks again, as any
  // ad of somebody else's does.
  Type("1\r\r");
  RunOk([] { ads::EditOwnAds(); });
  EXPECT_EQ(Row(4), "   2. Lamp");
  EXPECT_FALSE(ScreenHas("Bike from B"));
  EXPECT_FALSE(ScreenHas("Would you like to edit"));

  // With no ad of hers from this board the caller is told there is none.
  dir_.Write("For_Sale.DAT", AdsBytes({kRemote, kLocal}));
  Type("\r");
  RunOk([] { ads::EditOwnAds(); });
  EXPECT_TRUE(ScreenHas("Sorry, there are no ads in this section posted by you."));
  EXPECT_EQ(dir_.Read("For_Sale.DAT"), AdsBytes({kRemote, kLocal}));
}

TEST_F(RemoteAdsTest, TheSysopRemovesARemoteAdHereAloneWithItsEntry) {
  SetUpFor("SYSOP");
  // Delete, For Sale, ad 1, yes, quit.
  Type("31\r1\ry4");
  RunOk([] { ads::SysopMenu(); });
  EXPECT_EQ(Headings(dir_.Read("For_Sale.DAT")), (std::vector<std::string>{"Lamp", "Chair"}));
  EXPECT_EQ(dir_.Read(ads::kEchoAdsFile),
            EchoEntryBytes(EchoEntry(1, kOwnShared, "2:250/1", "Board A")));
  // Nothing goes to the network: no packet, nothing held.
  EXPECT_TRUE(std::filesystem::is_empty(dir_.File("outbound")));
  for (const auto& e : std::filesystem::directory_iterator(dir_.path())) {
    EXPECT_EQ(e.path().filename().string().rfind("echo-held-", 0), std::string::npos);
  }
}

}  // namespace
}  // namespace adstest
