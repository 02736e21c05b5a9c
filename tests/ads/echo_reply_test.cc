// Replies to ads from other boards: sent back as netmail by the route ads-echo.cfg
// names (or kept for the sysop), and taken in at the board of origin as the door's own
// reply to the poster.
#include "ads/echo_reply.h"

#include <filesystem>

#include "ads/ads_log.h"
#include "ads/echo_export.h"
#include "ads/echo_import.h"
#include "ads/echo_netmail_delivery.h"
#include "ads/echo_outbound.h"
#include "ads/reply.h"
#include "ads_fixture.h"
#include "doorkit/door_session.h"
#include "echo_entries.h"
#include "hostbbs/base_check.h"
#include "mail_host.h"
#include "multi_process.h"
#include "platform/dos_file.h"

namespace adstest {
namespace {

// Expected log text: the reply's five lines, each indented two spaces, between two rulers. The
// sending and the delivering tests share it, so a reply has to look the same in the log of either
// board.
const std::string kRuler = std::string("  ") + ads::kRuler70 + "\r\n";
const std::string kLogged = kRuler + "  one\r\n  two\r\n  three\r\n  four\r\n  five\r\n" + kRuler;

// Board A, 2:250/1, whose For Sale holds an ad of JANE ROE from Board B, 2:250/2.
class SendNetmailReplyTest : public AdsTest {
 protected:
  const AdSpec kRemote{"JANE ROE", 19940301, "Bike from B"};

  void SetUp() override {
    AdsTest::SetUp();
    MakeDoor({"For Sale"});
    std::filesystem::create_directory(dir_.File("outbound"));
    dir_.Write("For_Sale.DAT", AdsBytes({kRemote}));
    // Ties the ad to the board it came from. A reply takes its destination from "2:250/2" and
    // carries "2:250/2 0000abcd" back, so that the board of origin can tell which ad is meant.
    dir_.Write(ads::kEchoAdsFile,
               EchoEntryBytes(EchoEntry(1, kRemote, "2:250/2", "Board B", "2:250/2 0000abcd")));
    ads::Ads().CurrentCategory = 1;
    ads::Ads().CurrentAd = MakeAd(kRemote);
  }
  // Types a reply and saves it.
  void Reply() {
    // These five lines are the ones that kLogged and the packet text below expect; change them
    // together.
    Type("one\rtwo\rthree\rfour\rfive\rs\r");
    RunOk([] { ads::ReplyToAd(); });
  }
  // Finds files by the start of their name, as rfind with position 0 matches only there. It does
  // not look into subdirectories, so packets in outbound are not found, and it returns bare names
  // that dir_.Read and dir_.File can take.
  std::vector<std::string> Named(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir_.path())) {
      const std::string name = e.path().filename().string();
      if (name.rfind(prefix, 0) == 0) out.push_back(name);
    }
    return out;
  }
};

TEST_F(SendNetmailReplyTest, TheReplyGoesBackAsNetmailByTheRouteSetOrIsKept) {
  // An outbound file is named by net and node in hex: 2:250/2 gives 00fa0002, as 250 is fa, and a
  // route via 2:250/9 gives 00fa0009. While a .bsy flag holds that node, the packet waits in the
  // door's directory under its address in decimal, zone-net-node-point: 2-250-2-0.
  struct Case {
    const char* netmail;  // the Netmail line
    const char* busy;     // a busy flag binkd holds meanwhile
    const char* packet;   // where the netmail is: "" when the reply is kept
  } cases[] = {
      {"", "", ""},
      {"Netmail direct\n", "", "outbound/00fa0002.out"},
      {"Netmail via 2:250/9\n", "", "outbound/00fa0009.out"},
      {"Netmail direct\n", "outbound/00fa0002.bsy", "echo-held-2-250-2-0.pkt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.netmail);
    // The fixture is set up anew for each case, and the outbound, the kept letters and the held
    // packets are cleared as well, so that a file from one case cannot satisfy the next. The
    // second and the fourth case differ only in the busy flag.
    SetUp();
    std::filesystem::remove_all(dir_.File("outbound"));
    std::filesystem::create_directory(dir_.File("outbound"));
    for (const std::string& k : Named("unsent-reply-")) std::filesystem::remove(dir_.File(k));
    for (const std::string& k : Named("echo-held-")) std::filesystem::remove(dir_.File(k));
    dir_.Write(ads::kEchoSettingsFile, EchoSettingsText(dir_.path(), c.netmail));
    if (*c.busy != '\0') dir_.Write(c.busy, "");
    doorkit::ForgetLastSysopLine();
    Reply();
    EXPECT_FALSE(dir_.Exists("answer.1"));
    if (*c.packet == '\0') {
      // No host mail is tried for a poster on another board: the letter is kept.
      EXPECT_TRUE(
          ScreenHas("Sorry, your reply could not be delivered.  It has been kept for the sysop."));
      const std::vector<std::string> kept = Named("unsent-reply-");
      ASSERT_EQ(kept.size(), 1u);
      // The kept letter names the board beside the poster, since JANE ROE alone would not tell the
      // sysop where she can be reached.
      EXPECT_EQ(dir_.Read(kept[0]).rfind("To: JANE ROE @ Board B\r\nFrom: JOHN DOE\r\n", 0), 0u);
      // The log records replies that went out, so one that was only kept leaves no entry.
      EXPECT_EQ(dir_.Read("zorvik.log"), "");
      EXPECT_TRUE(std::filesystem::is_empty(dir_.File("outbound")));
      continue;
    }
    EXPECT_TRUE(Named("unsent-reply-").empty());
    EXPECT_FALSE(ScreenHas("could not be delivered"));
    EXPECT_EQ(dir_.Read("zorvik.log"), "\r\nR 19940307 JOHN DOE replied to JANE ROE\r\n" + kLogged);
    const ads::ReadPacket p = ads::DecodePacket(dir_.Read(c.packet));
    ASSERT_TRUE(p.complete) << p.error;
    ASSERT_EQ(p.messages.size(), 1u);
    const ads::PackedMessage& m = p.messages[0];
    EXPECT_EQ(m.attribute, 1);  // private
    // The message is addressed to the poster's board, 250/2, also when the file hands it to
    // 2:250/9: the route chooses who carries the packet, not who it is for.
    EXPECT_EQ(m.dest_net, 250);
    EXPECT_EQ(m.dest_node, 2);
    EXPECT_EQ(m.orig_node, 1);
    EXPECT_EQ(m.to, "JANE ROE");
    EXPECT_EQ(m.from, "JOHN DOE");
    EXPECT_EQ(m.subject, "A Reply To Your Ad");
    // INTL gives the destination first and then the sender. The check stops after the address in
    // MSGID because the serial that follows is not fixed.
    EXPECT_EQ(m.text.rfind("\x01INTL 2:250/2 2:250/1\r\x01MSGID: 2:250/1 ", 0), 0u) << m.text;
    const size_t kludge = m.text.find("\r\x01ZADS-REPLY: 2:250/2 0000abcd\r");
    ASSERT_NE(kludge, std::string::npos) << m.text;
    // 31 is the length of the string searched for above, with its leading \r, the \x01 and the
    // closing \r, so the comparison starts at the first line the caller typed and runs to the end
    // of the message.
    EXPECT_EQ(m.text.substr(kludge + 31),
              "one\rtwo\rthree\rfour\rfive\r--- ZORVIK\r * Origin: Board A (2:250/1)\r");
  }
}

TEST(MakeNetmailReplyTest, PointsAndZonesGetTheirKludges) {
  ads::EchoSettings s;
  s.board = "Board A";
  ads::ReplyDraft r;
  r.ReplyTo = "JANE ROE";
  r.ReplyFrom = "JOHN DOE";
  // INTL carries no points, so these go into FMPT and TOPT, and only when there are any: 2:250/1.7
  // writing to 1:100/5.3 gives FMPT 7 and TOPT 3, while the first case has neither. The second
  // literal is split before FMPT because F is a hex digit and would otherwise be read as part of
  // the \x01 escape.
  const struct {
    ads::FtnAddress from;
    const char* origin;
    const char* kludges;
  } cases[] = {
      {{2, 250, 1, 0}, "2:250/2", "\x01INTL 2:250/2 2:250/1\r\x01MSGID: m\r"},
      {{2, 250, 1, 7},
       "1:100/5.3",
       "\x01INTL 1:100/5 2:250/1\r\x01"
       "FMPT 7\r\x01TOPT 3\r\x01MSGID: m\r"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.origin);
    s.address = c.from;
    ads::EchoAdEntry ad;
    ad.origin = c.origin;
    ad.ad_id = "id";
    ads::PackedMessage m;
    ASSERT_TRUE(ads::MakeNetmailReply(s, ad, r, "m", "07 Mar 94  10:00:00", m));
    EXPECT_EQ(m.text.rfind(std::string(c.kludges) + "\x01ZADS-REPLY: id\r", 0), 0u) << m.text;
  }
  // Without a readable origin there is nowhere to send the netmail, so the call reports failure.
  ads::EchoAdEntry bad;
  bad.origin = "nowhere";
  ads::PackedMessage m;
  EXPECT_FALSE(ads::MakeNetmailReply(s, bad, r, "m", "", m));
}

// Board A, 2:250/1, with a MAIL base: JANE ROE's ad went to the network as
// "2:250/1 0000abcd"; Board B's caller JOHN DOE answers it.
class DeliverNetmailReplyTest : public AdsTest {
 protected:
  const AdSpec kAd{"JANE ROE", 19940301, "Bike"};

  void SetUp() override {
    AdsTest::SetUp();
    ResetHost();
    MakeDoor({"Cars", "For Sale"});
    LayOutMailHost({});
    dir_.Write(ads::kEchoSettingsFile, EchoSettingsText(dir_.path()));
    WriteAd(kAd);
    // The session stands in Cars, category 1, while the ad is in For Sale, category 2. A delivery
    // therefore has to find the ad's category by itself and leave the session's own as it was.
    ads::Ads().CurrentCategory = 1;
  }
  void TearDown() override {
    ResetHost();
    AdsTest::TearDown();
  }
  // Puts the ad second in the data file but first among the echo entries, so the two orders cannot
  // be mistaken for one another. BOB's lamp came from 2:250/3 and serves as the ad that is here
  // but was not posted here.
  void WriteAd(const AdSpec& ad) {
    dir_.Write("For_Sale.DAT", AdsBytes({{"BOB", 19940302, "Lamp"}, ad}));
    dir_.Write(ads::kEchoAdsFile,
               EchoEntryBytes(EchoEntry(2, ad, "2:250/1", "Board A", "2:250/1 0000abcd")) +
                   EchoEntryBytes(EchoEntry(2, {"BOB", 19940302, "Lamp"}, "2:250/3", "Board C",
                                            "2:250/3 00000001")));
  }
  // The netmail Board B sends for a reply to the ad `ad_id` of 2:250/1.
  static ads::PackedMessage FromB(const std::string& ad_id = "2:250/1 0000abcd",
                                  const std::string& to = "2:250/1") {
    return NetmailReplyFromB(ad_id, to);
  }
  // The result starts as false and is set inside the run, so a run that ends early counts as not
  // delivered.
  bool Deliver(const ads::PackedMessage& m) {
    bool done = false;
    RunOk([&] { done = ads::DeliverNetmailReply(m); });
    return done;
  }
  static hostbbs::BaseCheck Check() { return hostbbs::CheckMessageBase("mail\\", "MAIL"); }
  static bool Listed(const std::string& part) { return Count(part) > 0; }
  // Counts the listing lines that contain the text. The base is checked afresh on each call, so
  // the count shows the messages stored at that moment.
  static int Count(const std::string& part) {
    int n = 0;
    for (const std::string& l : Check().listing) n += l.find(part) != std::string::npos;
    return n;
  }
  static int Replies() { return Count("subject \"A Reply To Your Ad\""); }
  // The packet goes from Board B, 2:250/2, to this board, 2:250/1.
  static std::string NetmailPacket(const std::vector<ads::PackedMessage>& ms) {
    return ads::EncodePacket(ads::NewPacketHeader({2, 250, 2, 0}, {2, 250, 1, 0}), ms);
  }
  ads::NetmailDelivery DeliverKept() {
    ads::NetmailDelivery d;
    RunOk([&] { d = ads::DeliverKeptNetmail(); });
    return d;
  }
  // The files of the door directory that a node delivering netmail has.
  std::vector<std::string> TakenFiles() const {
    // An empty list means that no netmail is still waiting in a taken file. Files set aside as
    // .bad keep the prefix and are listed too.
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir_.path())) {
      const std::string name = e.path().filename().string();
      if (name.rfind(ads::kNetmailTakenPrefix, 0) == 0) out.push_back(name);
    }
    return out;
  }
};

TEST_F(DeliverNetmailReplyTest, AReplyFromAnotherBoardBecomesMailToThePoster) {
  for (uint8_t anonymous : {0, 1}) {
    SCOPED_TRACE(static_cast<int>(anonymous));
    SetUp();
    const AdSpec ad{"JANE ROE", 19940301, "Bike", anonymous};
    // Replaces the ad laid out by SetUp, so that the data file and the echo entry both describe
    // the ad with this anonymous flag.
    WriteAd(ad);
    EXPECT_TRUE(Deliver(FromB()));
    EXPECT_EQ(Check().fault, "");
    // For an ad posted anonymously the mail comes from SYSOP and its text names who replied;
    // otherwise it comes from the replier, and the text says "I".
    EXPECT_TRUE(Listed(std::string("from \"") + (anonymous ? "SYSOP" : "JOHN DOE @ Board B") +
                       "\" to \"JANE ROE\" subject \"A Reply To Your Ad\""));
    EXPECT_TRUE(Listed(anonymous ? "| JOHN DOE @ Board B replied to your ad entitled: Bike"
                                 : "| I replied to your ad entitled: Bike"));
    EXPECT_TRUE(Listed("|   three"));
    EXPECT_EQ(dir_.Read("zorvik.log"),
              "\r\nR 19940307 JOHN DOE @ Board B replied to JANE ROE\r\n" + kLogged);
    EXPECT_FALSE(dir_.Exists("answer.1"));
    // The session's own ad and category are as they were.
    EXPECT_EQ(ads::Ads().CurrentCategory, 1);
  }
}

TEST_F(DeliverNetmailReplyTest, WhatIsNoReplyToAnAdHereIsLeftAlone) {
  ads::PackedMessage echomail = FromB();
  // An AREA: line at the start is what marks a message as echomail, so this one is refused
  // although the rest is a good reply.
  echomail.text = "AREA:ZORVIK.ADS\r" + echomail.text;
  ads::PackedMessage without = FromB();
  // Four characters replace four, so only the name of the kludge changes and the ad's id still
  // stands in the text.
  without.text.replace(without.text.find("ZADS-REPLY"), 4, "XXXX");
  const struct {
    const char* what;
    ads::PackedMessage m;
    std::function<void(testsupport::TempDir&)> also;
  } cases[] = {
      {"echomail", echomail, {}},
      {"without the ad's identity", without, {}},
      {"for another node", FromB("2:250/1 0000abcd", "2:250/4"), {}},
      {"for an ad never here", FromB("2:250/1 00000fff"), {}},
      {"for an ad from another board", FromB("2:250/3 00000001"), {}},
      {"for an ad edited since", FromB(),
       [](testsupport::TempDir& d) {
         d.Write("For_Sale.DAT",
                 AdsBytes({{"BOB", 19940302, "Lamp"}, {"JANE ROE", 19940301, "Bike!"}}));
       }},
      {"with the ads echo off", FromB(),
       [](testsupport::TempDir& d) { std::filesystem::remove(d.File(ads::kEchoSettingsFile)); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    // Must come after SetUp, which would write the data file and the settings again and undo the
    // change.
    if (c.also) c.also(dir_);
    EXPECT_FALSE(Deliver(c.m));
    EXPECT_FALSE(Listed("subject \"A Reply To Your Ad\""));
    EXPECT_EQ(dir_.Read("zorvik.log"), "");
  }
}

TEST_F(DeliverNetmailReplyTest, NetmailAnImportKeptIsDeliveredOnceAndTheRestKeptForTheSysop) {
  std::filesystem::create_directory(dir_.File("inbound"));
  // One reply to an ad that is here and one to an id that is not, so a single file has to be split
  // between the poster and the sysop.
  dir_.Write("inbound/1.pkt", NetmailPacket({FromB(), FromB("2:250/1 00000fff")}));
  ads::ImportCounts c;
  ads::NetmailDelivery d;
  RunOk([&] {
    // The import has to run first: it puts the netmail it meets aside, and DeliverKeptNetmail then
    // works through what was put aside.
    c = ads::ImportEchoAds();
    d = ads::DeliverKeptNetmail();
  });
  EXPECT_EQ(c.netmail, 2u);
  EXPECT_EQ(d.delivered, 1u);
  EXPECT_EQ(d.kept, 1u);
  EXPECT_EQ(Check().fault, "");
  EXPECT_EQ(Replies(), 1);
  EXPECT_TRUE(Listed("from \"JOHN DOE @ Board B\" to \"JANE ROE\""));
  EXPECT_FALSE(dir_.Exists(ads::kNetmailInFile));
  EXPECT_EQ(TakenFiles(), std::vector<std::string>{});
  const std::string kept = dir_.Read(ads::kNetmailKeptFile);
  // What is kept for the sysop is itself a packet, and it holds the refused message alone.
  const ads::ReadPacket p = ads::DecodePacket(kept);
  ASSERT_TRUE(p.complete) << p.error;
  ASSERT_EQ(p.messages.size(), 1u);
  EXPECT_NE(p.messages[0].text.find("2:250/1 00000fff"), std::string::npos);
  EXPECT_NE(doorkit::LastSysopLine().find("netmail from JOHN DOE (250/2) to JANE ROE is no reply"),
            std::string::npos)
      << doorkit::LastSysopLine();
  // A second run delivers nothing again, keeps nothing twice and tells nothing.
  const std::string log = dir_.Read("zorvik.log");
  // Clears the line left by the first run; otherwise the empty line expected at the end would
  // prove nothing about the second.
  doorkit::ForgetLastSysopLine();
  RunOk([&] {
    c = ads::ImportEchoAds();
    d = ads::DeliverKeptNetmail();
  });
  EXPECT_EQ(d.delivered + d.kept, 0u);
  EXPECT_EQ(Replies(), 1);
  EXPECT_EQ(dir_.Read("zorvik.log"), log);
  EXPECT_EQ(dir_.Read(ads::kNetmailKeptFile), kept);
  EXPECT_EQ(doorkit::LastSysopLine(), "");
}

// What is no reply and cannot be kept for the sysop stays where it was taken, alone,
// for the next start: the reply delivered meanwhile is not delivered again.
TEST_F(DeliverNetmailReplyTest, NetmailThatCannotBeKeptWaitsWithoutTheRepliesDelivered) {
  dir_.Write(ads::kNetmailInFile, NetmailPacket({FromB(), FromB("2:250/1 00000fff")}));
  // This is no packet, so nothing can be added to it. The refused message then has no place to go,
  // and the damaged file must stay untouched.
  dir_.Write(ads::kNetmailKeptFile, "damaged");
  ads::NetmailDelivery d = DeliverKept();
  EXPECT_EQ(d.delivered, 1u);
  EXPECT_EQ(d.kept, 0u);
  const std::vector<std::string> taken = TakenFiles();
  // The taken file now holds only the message still to be dealt with. Were the delivered reply
  // still in it, the next start would mail it a second time.
  ASSERT_EQ(taken.size(), 1u);
  const ads::ReadPacket left = ads::DecodePacket(dir_.Read(taken[0]));
  ASSERT_EQ(left.messages.size(), 1u);
  EXPECT_NE(left.messages[0].text.find("00000fff"), std::string::npos);
  EXPECT_EQ(dir_.Read(ads::kNetmailKeptFile), "damaged");
  // With the damaged file out of the way the waiting message can be kept, and the taken file goes.
  std::filesystem::remove(dir_.File(ads::kNetmailKeptFile));
  d = DeliverKept();
  EXPECT_EQ(d.delivered, 0u);
  EXPECT_EQ(d.kept, 1u);
  EXPECT_EQ(Replies(), 1);
  EXPECT_EQ(TakenFiles(), std::vector<std::string>{});
}

// A node that ends while it delivers leaves its file; the next start delivers it. One
// whose node still delivers (its lock held) is left to that node.
TEST_F(DeliverNetmailReplyTest, AFileLeftWhileDeliveringIsDeliveredByTheNextStartOnly) {
  for (bool node_alive : {false, true}) {
    SCOPED_TRACE(node_alive);
    SetUp();
    const std::string left = std::string(ads::kNetmailTakenPrefix) + "99999.1.pkt";
    dir_.Write(left, NetmailPacket({FromB()}));
    platform::DosFile f;
    // Closes the file at the end of each pass, which also gives up the lock before the next one.
    platform::FileCloser closer(f);
    if (node_alive) {
      ASSERT_EQ(platform::FileOpen(left, platform::FileAccess::kReadWrite, f), 0);
      // Locks one byte far beyond the end of the packet. It covers none of the data and serves
      // only as the sign that a node is at work on this file.
      ASSERT_EQ(platform::FileLockRegion(f, 0x7FFFFFFF, 1), 0);
    }
    EXPECT_EQ(DeliverKept().delivered, node_alive ? 0u : 1u);
    EXPECT_EQ(Replies(), node_alive ? 0 : 1);
    EXPECT_EQ(dir_.Exists(left), node_alive);
    EXPECT_FALSE(dir_.Exists(ads::kNetmailKeptFile));
  }
}

TEST_F(DeliverNetmailReplyTest, TwoNodesStartingAtOnceDeliverEachReplyOnce) {
  // Either child may take the file, so only the total is certain: four replies in the base,
  // neither eight from delivering twice nor fewer from a collision.
  dir_.Write(ads::kNetmailInFile, NetmailPacket({FromB(), FromB(), FromB(), FromB()}));
  const pid_t a = StartChild([] { (void)ads::DeliverKeptNetmail(); });
  const pid_t b = StartChild([] { (void)ads::DeliverKeptNetmail(); });
  EXPECT_EQ(WaitChild(a), 0);
  EXPECT_EQ(WaitChild(b), 0);
  EXPECT_EQ(Check().fault, "");
  EXPECT_EQ(Replies(), 4);
  EXPECT_EQ(TakenFiles(), std::vector<std::string>{});
}

// Killed after its first reply reached the base: the next start delivers both again,
// so the first reaches its poster twice and none is lost.
TEST_F(DeliverNetmailReplyTest, ANodeKilledWhileDeliveringLosesNoReply) {
  dir_.Write(ads::kNetmailInFile, NetmailPacket({FromB(), FromB()}));
  // The child writes to this pipe when it reaches the point where it is to be killed, so the test
  // does not depend on timing.
  int p[2];
  ASSERT_EQ(0, pipe(p));
  const pid_t node = StartChild([&] {
    close(p[0]);
    platform::FileHooksForTest().fail = [&](platform::FileOp op, const std::string& path) {
      // The answer file is deleted once its reply is in the base but before the next reply is
      // begun. Stopping here leaves one message delivered and the taken file still whole.
      if (op == platform::FileOp::kDelete && path.find("answer.") != std::string::npos) {
        (void)!write(p[1], "x", 1);
        pause();
      }
      return 0;
    };
    (void)ads::DeliverKeptNetmail();
  });
  // The parent has to close its own writing end: if the child ended without writing, read then
  // returns 0 and the test fails instead of waiting for ever.
  close(p[1]);
  char c = 0;
  ASSERT_EQ(read(p[0], &c, 1), 1);
  close(p[0]);
  kill(node, SIGKILL);
  // A child ended by a signal is reported as 128 plus its number, here 128 + 9 = 137.
  EXPECT_EQ(WaitChild(node), 128 + SIGKILL);
  EXPECT_EQ(Replies(), 1);
  EXPECT_EQ(TakenFiles().size(), 1u);
  EXPECT_EQ(DeliverKept().delivered, 2u);
  EXPECT_EQ(Check().fault, "");
  // One reply from before the kill and two from the next start make three.
  EXPECT_EQ(Replies(), 3);
  EXPECT_EQ(TakenFiles(), std::vector<std::string>{});
}

TEST_F(DeliverNetmailReplyTest, WithTheAdsEchoOffKeptNetmailIsLeftAsItIs) {
  std::filesystem::remove(dir_.File(ads::kEchoSettingsFile));
  const std::string bytes = NetmailPacket({FromB()});
  dir_.Write(ads::kNetmailInFile, bytes);
  const ads::NetmailDelivery d = DeliverKept();
  EXPECT_EQ(d.delivered + d.kept, 0u);
  EXPECT_EQ(dir_.Read(ads::kNetmailInFile), bytes);
  EXPECT_EQ(TakenFiles(), std::vector<std::string>{});
  EXPECT_EQ(Replies(), 0);
}

// A damaged file of netmail is set aside whole, not delivered in part.
TEST_F(DeliverNetmailReplyTest, DamagedKeptNetmailIsSetAsideWhole) {
  // A cut at 100 bytes lies beyond the 58-byte packet header and inside the message, so the file
  // begins like a good packet and ends too early.
  const std::string bytes = NetmailPacket({FromB()}).substr(0, 100);
  dir_.Write(ads::kNetmailInFile, bytes);
  EXPECT_EQ(DeliverKept().delivered, 0u);
  EXPECT_EQ(Replies(), 0);
  const std::vector<std::string> taken = TakenFiles();
  ASSERT_EQ(taken.size(), 1u);
  // The last eight characters are compared, the length of ".pkt.bad"; what stands before them
  // varies.
  EXPECT_EQ(taken[0].substr(taken[0].size() - 8), ".pkt.bad");
  EXPECT_EQ(dir_.Read(taken[0]), bytes);
  EXPECT_FALSE(dir_.Exists(ads::kNetmailInFile));
}

// With no caller behind the reply, what the host's subboard list is missing goes to the
// sysop, not to a caller's screen.
TEST_F(DeliverNetmailReplyTest, AWrongMailSubboardIsToldToTheSysopAlone) {
  // Lays the host out again with a subboard list that has MAILBOX but no MAIL. The reply is still
  // delivered, and the gap is only reported.
  LayOutMailHost({.subboard = "MAILBOX"});
  EXPECT_TRUE(Deliver(FromB()));
  EXPECT_FALSE(ScreenHas("Invalid Subboard"));
  EXPECT_EQ(doorkit::LastSysopLine().rfind("Reply to JANE ROE: no subboard MAIL", 0), 0u)
      << doorkit::LastSysopLine();
}

}  // namespace
}  // namespace adstest
