#include "ads/echo_export.h"

#include <signal.h>

#include <filesystem>

#include "ads/echo_ads.h"
#include "ads/echo_message.h"
#include "ads/echo_outbound.h"
#include "ads/edit_ads.h"
#include "ads/post_ad.h"
#include "ads/sysop_menu.h"
#include "ads_fixture.h"
#include "multi_process.h"

namespace adstest {
namespace {

using namespace std::string_literals;

// A board, 2:250/1, joined to the area with two links; binkd's outbound in the door
// directory.
class EchoExportTest : public AdsTest {
 protected:
  void SetUp() override {
    AdsTest::SetUp();
    MakeDoor({"For Sale", "Cars"});
    ads::Ads().CurrentCategory = 1;
    std::filesystem::create_directory(dir_.File("outbound"));
  }
  void JoinArea() {
    dir_.Write(ads::kEchoSettingsFile,
               "Area ZORVIK.ADS\nAddress 2:250/1\nBoard Test Board\nLink 2:250/2\n"
               "Link 2:251/7\nInbound " +
                   dir_.File("inbound") + "\nOutbound " + dir_.File("outbound") + "\n");
  }

  // The ads in a link's packet in the outbound, in order.
  std::vector<ads::EchoAd> Sent(const std::string& packet) const {
    std::vector<ads::EchoAd> out;
    if (!dir_.Exists(packet)) return out;
    const ads::ReadPacket p = ads::DecodePacket(dir_.Read(packet));
    EXPECT_TRUE(p.complete) << p.error;
    for (const ads::PackedMessage& m : p.messages) {
      ads::EchoAd ad;
      std::string error;
      EXPECT_TRUE(ads::ReadEchoAd(m, ad, error)) << error;
      out.push_back(ad);
    }
    return out;
  }
  size_t Entries() const {
    return dir_.Exists(ads::kEchoAdsFile) ? dir_.Read(ads::kEchoAdsFile).size() / 192 : 0;
  }

  static constexpr const char* kToB = "outbound/00fa0002.out";
  static constexpr const char* kToC = "outbound/00fb0007.out";
};

TEST_F(EchoExportTest, PostEditAndDeleteEachSendTheirMessageToEveryLink) {
  JoinArea();
  Type("nBike\rRed bike\r\r\r\r\rs");
  RunOk([] { ads::PostAd(); });
  Type("1\reaBlue bike\rq");
  RunOk([] { ads::EditOwnAds(); });
  Type("1\rdy");
  RunOk([] { ads::EditOwnAds(); });
  EXPECT_EQ(Headings(dir_.Read("For_Sale.DAT")), std::vector<std::string>{});

  for (const char* packet : {kToB, kToC}) {
    SCOPED_TRACE(packet);
    const std::vector<ads::EchoAd> sent = Sent(packet);
    ASSERT_EQ(sent.size(), 3u);
    struct Row {
      ads::EchoAdKind kind;
      const char* heading;
    } rows[] = {{ads::EchoAdKind::kNew, "Bike"},
                {ads::EchoAdKind::kEdit, "Blue bike"},
                {ads::EchoAdKind::kRemove, "Blue bike"}};
    for (size_t i = 0; i < 3; ++i) {
      SCOPED_TRACE(i);
      const ads::EchoAd& ad = sent[i];
      EXPECT_EQ(ad.kind, rows[i].kind);
      EXPECT_EQ(ad.heading, rows[i].heading);
      EXPECT_EQ(ad.area, "ZORVIK.ADS");
      EXPECT_EQ(ad.category, "For Sale");
      EXPECT_EQ(ad.post_date, 19940307);
      EXPECT_EQ(ad.poster, "JOHN DOE");
      EXPECT_FALSE(ad.anonymous);
      EXPECT_EQ(ad.origin_address, "2:250/1");
      // One identity for the ad, the first post's MSGID; a new MSGID every message.
      EXPECT_EQ(ad.ad_id, sent[0].msgid);
      EXPECT_EQ(ad.msgid.rfind("2:250/1 ", 0), 0u) << ad.msgid;
      if (i > 0) {
        EXPECT_NE(ad.msgid, sent[i - 1].msgid);
      }
    }
    EXPECT_EQ(sent[0].lines[0], "Red bike");
    EXPECT_EQ(sent[0].seen_by, (std::vector<ads::NetNode>{{250, 1}, {250, 2}, {251, 7}}));
    EXPECT_EQ(sent[0].path, (std::vector<ads::NetNode>{{250, 1}}));
  }
  // Both links got the same messages; the ad's entry went with the ad.
  EXPECT_EQ(Sent(kToB)[2].msgid, Sent(kToC)[2].msgid);
  EXPECT_EQ(Entries(), 0u);
  EXPECT_FALSE(dir_.Exists("lock.rec"));
}

TEST_F(EchoExportTest, AnAnonymousAdLeavesWithoutItsPostersName) {
  JoinArea();
  Type("yBike\rRed bike\r\r\r\r\rs");
  RunOk([] { ads::PostAd(); });
  const std::vector<ads::EchoAd> sent = Sent(kToB);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_TRUE(sent[0].anonymous);
  EXPECT_EQ(sent[0].poster, "Anonymous");
  EXPECT_EQ(dir_.Read(kToB).find("JOHN DOE"), std::string::npos);
  // The board keeps the name: it is the poster's own ad here.
  EXPECT_EQ(ads::DecodeAdRecord(reinterpret_cast<const uint8_t*>(dir_.Read("For_Sale.DAT").data()))
                .PosterName,
            "JOHN DOE");
}

TEST_F(EchoExportTest, TheSysopsDeleteSendsTheRemovalOfTheAdAtThatNumber) {
  SetUpDoor("SYSOP");
  MakeDoor({"For Sale", "Cars"});
  JoinArea();
  Type("nCar\r\r\r\r\r\rs");
  ads::Ads().CurrentCategory = 2;
  RunOk([] { ads::PostAd(); });
  // Delete, category 2, ad 1, yes, quit.
  Type("32\r1\ry4");
  RunOk([] { ads::SysopMenu(); });
  const std::vector<ads::EchoAd> sent = Sent(kToB);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].kind, ads::EchoAdKind::kRemove);
  EXPECT_EQ(sent[1].category, "Cars");
  EXPECT_EQ(sent[1].ad_id, sent[0].ad_id);
  EXPECT_EQ(Entries(), 0u);
}

TEST_F(EchoExportTest, WithoutTheSettingsFileNothingIsWritten) {
  Type("nBike\rRed bike\r\r\r\r\rs");
  RunOk([] { ads::PostAd(); });
  Type("1\rdy");
  RunOk([] { ads::EditOwnAds(); });
  for (const auto& e : std::filesystem::directory_iterator(dir_.path())) {
    const std::string name = e.path().filename().string();
    EXPECT_EQ(name.find("echo"), std::string::npos) << name;
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir_.File("outbound")));
}

// A link whose packet binkd is sending, or cannot be written, keeps its messages in the
// door directory; the next export sends them first. A failure is told to the sysop.
TEST_F(EchoExportTest, ALinkThatCannotTakeTheMessageKeepsItForTheNextExport) {
  struct Case {
    const char* what;
    const char* blocker;  // made in the outbound: binkd's flag, or a packet no file can be
    bool sysop_told;
  } cases[] = {{"busy", "outbound/00fa0002.bsy", false},
               {"cannot be written", "outbound/00fa0002.out", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& e : std::filesystem::directory_iterator(dir_.path())) {
      std::filesystem::remove_all(e.path());
    }
    SetUp();
    JoinArea();
    std::filesystem::create_directory(dir_.File(c.blocker));
    doorkit::ForgetLastSysopLine();
    Type("nBike\rRed bike\r\r\r\r\rs");
    RunOk([] { ads::PostAd(); });
    // The other link is not held up.
    EXPECT_EQ(Sent(kToC).size(), 1u);
    const std::string held = ads::HeldPacketName({2, 250, 2, 0});
    ASSERT_TRUE(dir_.Exists(held));
    EXPECT_EQ(ads::DecodePacket(dir_.Read(held)).messages.size(), 1u);
    EXPECT_EQ(doorkit::LastSysopLine().rfind("Ads echo:", 0) == 0, c.sysop_told)
        << doorkit::LastSysopLine();

    std::filesystem::remove_all(dir_.File(c.blocker));
    Type("1\reaBlue bike\rq");
    RunOk([] { ads::EditOwnAds(); });
    const std::vector<ads::EchoAd> sent = Sent(kToB);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].kind, ads::EchoAdKind::kNew);
    EXPECT_EQ(sent[1].kind, ads::EchoAdKind::kEdit);
    EXPECT_EQ(sent[1].ad_id, sent[0].ad_id);
    EXPECT_FALSE(dir_.Exists(held));
    EXPECT_EQ(Sent(kToC).size(), 2u);
  }
}

// A held packet that cannot be read whole goes aside for the sysop, byte for byte, and
// the messages after it are sent or held in a new one, never lost with it.
TEST_F(EchoExportTest, ADamagedHeldPacketGoesAsideAndTheNextMessagesAreNotLost) {
  for (const bool busy : {false, true}) {
    SCOPED_TRACE(busy ? "link busy" : "link free");
    for (const auto& e : std::filesystem::directory_iterator(dir_.path())) {
      std::filesystem::remove_all(e.path());
    }
    SetUp();
    JoinArea();
    const std::string held = ads::HeldPacketName({2, 250, 2, 0});
    dir_.Write(held, "not a packet");
    if (busy) std::filesystem::create_directory(dir_.File("outbound/00fa0002.bsy"));
    doorkit::ForgetLastSysopLine();
    Type("nBike\rRed bike\r\r\r\r\rs");
    RunOk([] { ads::PostAd(); });
    EXPECT_EQ(dir_.Read(held + ".bad"), "not a packet");
    EXPECT_NE(doorkit::LastSysopLine().find("set aside as " + held + ".bad"), std::string::npos)
        << doorkit::LastSysopLine();
    if (busy) {
      ASSERT_TRUE(dir_.Exists(held));
      EXPECT_EQ(ads::DecodePacket(dir_.Read(held)).messages.size(), 1u);
    } else {
      EXPECT_FALSE(dir_.Exists(held));
      EXPECT_EQ(Sent(kToB).size(), 1u);
    }
  }
}

// More messages wait than a packet read from the network may hold: the held packet
// still grows while binkd holds the link, and goes whole once it is free.
TEST_F(EchoExportTest, MoreHeldMessagesThanTheReadersLimitAllGo) {
  JoinArea();
  const ads::FtnAddress b{2, 250, 2, 0};
  const std::string held = ads::HeldPacketName(b);
  ads::PackedMessage old;
  old.subject = "Held";
  old.text = "AREA:ZORVIK.ADS\r";
  const size_t many = ads::PacketLimits{}.max_messages + 1;
  dir_.Write(held, ads::EncodePacket(ads::NewPacketHeader({2, 250, 1, 0}, b),
                                     std::vector<ads::PackedMessage>(many, old)));
  const auto count = [&](const std::string& name) {
    const ads::ReadPacket r = ads::DecodePacket(dir_.Read(name), ads::kGatheredPacketLimits);
    EXPECT_TRUE(r.complete) << r.error;
    return r.messages.size();
  };
  std::filesystem::create_directory(dir_.File("outbound/00fa0002.bsy"));
  const ads::AdRecord ad = MakeAd({"JOHN DOE", 19940307, "Bike", 0, {"Red"}});
  RunOk([&] { ads::ExportAdChange(1, nullptr, &ad); });
  EXPECT_EQ(count(held), many + 1);
  EXPECT_FALSE(dir_.Exists(kToB));

  std::filesystem::remove(dir_.File("outbound/00fa0002.bsy"));
  const ads::AdRecord car = MakeAd({"JOHN DOE", 19940307, "Car", 0, {"Blue"}});
  RunOk([&] { ads::ExportAdChange(1, nullptr, &car); });
  EXPECT_FALSE(dir_.Exists(held));
  EXPECT_EQ(count(kToB), many + 2);
  const std::vector<ads::PackedMessage> sent =
      ads::DecodePacket(dir_.Read(kToB), ads::kGatheredPacketLimits).messages;
  ASSERT_EQ(sent.size(), many + 2);
  EXPECT_EQ(sent[many].subject, "Bike");
  EXPECT_EQ(sent[many + 1].subject, "Car");
}

// An export killed at each of its file operations in turn: the link's packet can be
// read whole up to its last message, no earlier message is lost, the entries are whole,
// and the next export (once the flag the stop left is cleared, as binkd clears a stale
// one) adds after them. The stopped export is an edit (its entry rewritten), a post
// (an entry added), and a post while binkd holds B (its held packet added to).
TEST_F(EchoExportTest, AnExportKilledAnywhereLosesNothingSentBefore) {
  const ads::AdRecord first = MakeAd({"JOHN DOE", 19940307, "First", 0, {"One"}});
  const ads::AdRecord waiting = MakeAd({"JOHN DOE", 19940307, "Waiting", 0, {"Wait"}});
  const ads::AdRecord edited = MakeAd({"JOHN DOE", 19940307, "First again", 0, {"One"}});
  const ads::AdRecord second = MakeAd({"JOHN DOE", 19940307, "Second", 0, {"Two"}});
  const ads::AdRecord third = MakeAd({"JOHN DOE", 19940307, "Third", 0, {"Three"}});
  enum Stopped { kEdit, kPost, kPostWhileBusy };
  for (const Stopped stopped : {kEdit, kPost, kPostWhileBusy}) {
    SCOPED_TRACE(stopped);
    bool finished = false;
    for (int kill_at = 1; !finished && kill_at < 200; ++kill_at) {
      SCOPED_TRACE(kill_at);
      for (const auto& e : std::filesystem::directory_iterator(dir_.path())) {
        std::filesystem::remove_all(e.path());
      }
      SetUp();
      JoinArea();
      RunOk([&] { ads::ExportAdChange(1, nullptr, &first); });
      std::vector<std::string> before_b = {"First"};
      if (stopped == kPostWhileBusy) {
        std::filesystem::create_directory(dir_.File("outbound/00fa0002.bsy"));
        RunOk([&] { ads::ExportAdChange(1, nullptr, &waiting); });
        before_b.push_back("Waiting");
      }
      const pid_t pid = StartChild([&] {
        int count = 0;
        platform::FileHooksForTest().fail = [&](platform::FileOp, const std::string&) {
          if (++count == kill_at) raise(SIGKILL);
          return 0;
        };
        if (stopped == kEdit) {
          ads::ExportAdChange(1, &first, &edited);
        } else {
          ads::ExportAdChange(1, nullptr, &second);
        }
      });
      finished = WaitChild(pid) == 0;
      std::filesystem::remove_all(dir_.File("outbound/00fa0002.bsy"));
      std::filesystem::remove_all(dir_.File("outbound/00fb0007.bsy"));
      RunOk([&] { ads::ExportAdChange(1, nullptr, &third); });
      const std::string middle = stopped == kEdit ? "First again" : "Second";
      for (const char* packet : {kToB, kToC}) {
        SCOPED_TRACE(packet);
        std::vector<std::string> sent;
        for (const ads::EchoAd& ad : Sent(packet)) sent.push_back(ad.heading);
        std::vector<std::string> without =
            std::string_view(packet) == kToB ? before_b : std::vector{"First"s};
        if (stopped == kPostWhileBusy && std::string_view(packet) == kToC)
          without.push_back("Waiting");
        std::vector<std::string> with = without;
        with.push_back(middle);
        without.push_back("Third");
        with.push_back("Third");
        EXPECT_TRUE(sent == without || sent == with) << ::testing::PrintToString(sent);
        if (finished) {
          EXPECT_EQ(sent, with);
        }
      }
      EXPECT_FALSE(dir_.Exists(ads::HeldPacketName({2, 250, 2, 0})));
      EXPECT_EQ(dir_.Read(ads::kEchoAdsFile).size() % ads::kEchoAdEntrySize, 0u);
      EXPECT_GE(Entries(), 2u);
    }
    EXPECT_TRUE(finished);
  }
}

}  // namespace
}  // namespace adstest
