/*
 * Drives the import of echo ads on one board, from packets laid in its inbound to the ads,
 * entries, kept netmail and forwarded packets that come out. A test builds ads, wraps them as
 * messages and then as a packet, drops the bytes into the inbound and runs an import. Results are
 * read back from the door directory, beside the counts the run returns. The settings file must be
 * there before an import, or the run leaves the inbound alone. Files stay from one import to the
 * next, so a message dropped twice is a duplicate.
 */
#include "ads/echo_import.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <set>

#include "ads/echo_ads.h"
#include "ads/echo_export.h"
#include "ads/echo_message.h"
#include "ads/echo_outbound.h"
#include "ads/echo_seen.h"
#include "ads/start_up_ads.h"
#include "ads_fixture.h"
#include "platform/system.h"

namespace adstest {
namespace {

namespace fs = std::filesystem;

const ads::FtnAddress kA{2, 250, 1, 0};  // a link
const ads::FtnAddress kB{2, 250, 2, 0};  // this board
const ads::FtnAddress kC{2, 251, 7, 0};  // the other link
const ads::FtnAddress kStranger{2, 250, 9, 0};

// An ad of board A's, as its export words it.
ads::EchoAd AdFromA(int serial, ads::EchoAdKind kind = ads::EchoAdKind::kNew) {
  // The serial goes into the MSGID as eight hex digits, so 10 gives 2:250/1 0000000a, while the
  // heading has it in decimal. The text is 16 characters and its end byte, well inside the buffer.
  char id[32];
  std::snprintf(id, sizeof id, "2:250/1 %08x", serial);
  ads::EchoAd ad;
  ad.area = "ZORVIK.ADS";
  ad.msgid = id;
  // A new ad's identity is its own MSGID. A test that makes an edit or a removal must put the
  // first ad's identity here, or the message names an ad that nobody posted.
  ad.ad_id = id;
  ad.kind = kind;
  ad.category = "For Sale";
  ad.post_date = 19940301;
  ad.poster = "JANE ROE";
  ad.heading = "Ad " + std::to_string(serial);
  ad.lines = {"Line one", "", "", "", "Line five"};
  ad.origin_board = "Board A";
  ad.seen_by = {{250, 1}, {250, 2}};
  ad.path = {{250, 1}};
  return ad;
}

// The sender given here is the board the message says it comes from. It is separate from the
// sender in the packet's header, so a test can set the two apart.
ads::PackedMessage Message(const ads::EchoAd& ad, const ads::FtnAddress& from = kA) {
  return ads::MakeEchoMessage(ad, from, kB, "01 Mar 94  10:00:00");
}

// The header's two addresses decide whether the board accepts the packet at all: the sender must
// be one of its links, and the receiver must be the board itself.
std::string Packet(const std::vector<ads::PackedMessage>& messages,
                   const ads::FtnAddress& from = kA, const ads::FtnAddress& to = kB) {
  return ads::EncodePacket(ads::NewPacketHeader(from, to), messages);
}

std::string Packet(const ads::EchoAd& ad) { return Packet({Message(ad)}); }

// Board B, 2:250/2, in the area with links A and C; binkd's directories in the door
// directory.
class EchoImportTest : public AdsTest {
 protected:
  // The categories are numbered from 1 in this order, so For Sale is 1 and Cars is 2 in the
  // entries. The table test calls this again for each row, after it has emptied the directory.
  void SetUp() override {
    AdsTest::SetUp();
    MakeDoor({"For Sale", "Cars", "Misc"});
    fs::create_directory(dir_.File("inbound"));
    fs::create_directory(dir_.File("outbound"));
  }
  // The extra settings are added after the last line as they are, so each of them needs its own
  // line end.
  void JoinArea(const std::string& more = "") {
    dir_.Write(ads::kEchoSettingsFile,
               "Area ZORVIK.ADS\nAddress 2:250/2\nBoard Board B\nLink 2:250/1\nLink 2:251/7\n"
               "Inbound " +
                   dir_.File("inbound") + "\nOutbound " + dir_.File("outbound") + "\n" + more);
  }
  void Drop(const std::string& name, const std::string& bytes) {
    dir_.Write("inbound/" + name, bytes);
  }
  ads::ImportCounts Import() {
    ads::ImportCounts c;
    RunOk([&] { c = ads::ImportEchoAds(); });
    return c;
  }
  // A missing file counts as no entries. The loop takes whole entries and stops before a shorter
  // rest, so the decoder is not led past the end of the bytes.
  std::vector<ads::EchoAdEntry> Entries() const {
    std::vector<ads::EchoAdEntry> out;
    const std::string bytes = dir_.Exists(ads::kEchoAdsFile) ? dir_.Read(ads::kEchoAdsFile) : "";
    for (size_t off = 0; off + ads::kEchoAdEntrySize <= bytes.size();
         off += ads::kEchoAdEntrySize) {
      out.push_back(ads::DecodeEchoAdEntry(reinterpret_cast<const uint8_t*>(bytes.data()) + off));
    }
    return out;
  }
  std::vector<ads::AdRecord> Ads(const std::string& file) const {
    std::vector<ads::AdRecord> out;
    const std::string bytes = dir_.Read(file);
    for (size_t off = 0; off + ads::kAdRecordSize <= bytes.size(); off += ads::kAdRecordSize) {
      out.push_back(ads::DecodeAdRecord(reinterpret_cast<const uint8_t*>(bytes.data()) + off));
    }
    return out;
  }
  std::vector<std::string> InboundNames() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_.File("inbound"))) {
      out.push_back(e.path().filename().string());
    }
    // A directory is listed in no set order, so the names are sorted before they are compared.
    std::sort(out.begin(), out.end());
    return out;
  }
  // A packet that does not exist means that nothing was sent to the link. Each message is read
  // back as an ad, so one that another board could not read fails the test here.
  std::vector<ads::EchoAd> Sent(const std::string& packet) const {
    std::vector<ads::EchoAd> out;
    if (!dir_.Exists(packet)) return out;
    for (const ads::PackedMessage& m : ads::DecodePacket(dir_.Read(packet)).messages) {
      ads::EchoAd ad;
      std::string error;
      EXPECT_TRUE(ads::ReadEchoAd(m, ad, error)) << error;
      out.push_back(ad);
    }
    return out;
  }
  // The name is the link's net and node, four hex digits each: 250 is 00fa and 251 is 00fb, so
  // 2:251/7 has 00fb0007.out.
  static constexpr const char* kToA = "outbound/00fa0001.out";
  static constexpr const char* kToC = "outbound/00fb0007.out";
};

// Each packet alone in the inbound of a fresh board, and what becomes of it.
TEST_F(EchoImportTest, APacketLandsOrIsRefusedAsItDeserves) {
  // Deleted leaves the inbound empty, aside leaves the packet under its name with .bad added, and
  // left leaves it as it was.
  enum Fate { kDeleted, kAside, kLeft };
  struct Case {
    const char* what;
    std::string settings;
    // Called once to fill the inbound and, for a packet that is left, a second time to compare, so
    // it must give the same bytes each time.
    std::function<std::string()> packet;
    const char* file;  // where an ad lands
    std::vector<std::string> headings;
    Fate fate;
    // Looked for anywhere in the line, so a few words of the message are enough.
    const char* told;  // in the sysop's last line
  };
  // Changes the ad before it is encoded, so the message is well formed and just its content is
  // odd. Rows that need a broken message change the packed text or names instead.
  const auto with = [](std::function<void(ads::EchoAd&)> change) {
    ads::EchoAd ad = AdFromA(1);
    change(ad);
    return Packet(ad);
  };
  // The truncated row takes 20 bytes off the end of this. The packet's end mark is two bytes, so
  // the cut reaches into the second message and leaves the first one whole.
  const std::string good = Packet({Message(AdFromA(1)), Message(AdFromA(2))});
  // A packet is set aside when it cannot be read whole or its sender is no link. When it can be
  // read, a message that is refused does not keep it: the packet is deleted and the sysop is told
  // why.
  const std::vector<Case> cases = {
      {"good", "", [&] { return good; }, "For_Sale.DAT", {"Ad 1", "Ad 2"}, kDeleted, ""},
      {"truncated: the whole message before the cut is taken, the rest set aside",
       "",
       [&] { return good.substr(0, good.size() - 20); },
       "For_Sale.DAT",
       {"Ad 1"},
       kAside,
       "set aside"},
      {"a text over the limit",
       "",
       [] {
         // The extra 71680 characters make the one message too long, and with no whole message
         // before it the packet goes aside with nothing landed.
         ads::PackedMessage m = Message(AdFromA(1));
         m.text += std::string(70 * 1024, 'x');
         return Packet({m});
       },
       "For_Sale.DAT",
       {},
       kAside,
       "longer than the limit"},
      {"garbage",
       "",
       [] { return std::string(300, '\xa5'); },
       "For_Sale.DAT",
       {},
       kAside,
       "not of type 2"},
      {"from no link",
       "",
       [] { return Packet({Message(AdFromA(1))}, kStranger); },
       "For_Sale.DAT",
       {},
       kAside,
       "no Link"},
      {"to another address",
       "",
       [] { return Packet({Message(AdFromA(1))}, kA, kStranger); },
       "For_Sale.DAT",
       {},
       kLeft,
       ""},
      {"another area",
       "",
       [&] { return with([](ads::EchoAd& ad) { ad.area = "OTHER.ADS"; }); },
       "For_Sale.DAT",
       {},
       kDeleted,
       "area OTHER.ADS"},
      {"garbage kludges",
       "",
       [] {
         // The kind is spoiled in the finished text, since the ad structure can hold no unknown
         // kind by name. The packet around it stays readable, so it is deleted and not set aside.
         ads::PackedMessage m = Message(AdFromA(1));
         m.text.replace(m.text.find("NEW"), 3, "N\x7f?");
         return Packet({m});
       },
       "For_Sale.DAT",
       {},
       kDeleted,
       "unknown kind"},
      {"no origin line",
       "",
       [] {
         ads::PackedMessage m = Message(AdFromA(1));
         const size_t at = m.text.find(" * Origin:");
         // Takes out the whole line with its carriage return, which is what the 1 is for, so that
         // the lines around it stay as they were.
         m.text.erase(at, m.text.find('\r', at) + 1 - at);
         return Packet({m});
       },
       "For_Sale.DAT",
       {},
       kDeleted,
       "has no origin line"},
      {"a date that is none",
       "",
       [&] { return with([](ads::EchoAd& ad) { ad.post_date = 19941345; }); },
       "For_Sale.DAT",
       {},
       kDeleted,
       "has no date"},
      {"control bytes in names",
       "",
       [] {
         // The control bytes are dropped and the rest is kept: the name lands as JANE ROE, which
         // the checks below the loop's start look for, and the heading as Ad 1.
         ads::PackedMessage m = Message(AdFromA(1));
         m.from = "JANE\x1b\x07 ROE";
         m.subject = "Ad\x07\x08 1";
         return Packet({m});
       },
       "For_Sale.DAT",
       {"Ad 1"},
       kDeleted,
       ""},
      {"no poster's name (control bytes only)",
       "",
       [] {
         ads::PackedMessage m = Message(AdFromA(1));
         // Without its control bytes this name is a single space, which counts as no name.
         m.from = "\x1b\x07 ";
         return Packet({m});
       },
       "For_Sale.DAT",
       {},
       kDeleted,
       "without its poster's name"},
      {"a category of the same name in other letters",
       "",
       [&] { return with([](ads::EchoAd& ad) { ad.category = "cars"; }); },
       "Cars.DAT",
       {"Ad 1"},
       kDeleted,
       ""},
      {"unknown category, no Unknown",
       "",
       [&] { return with([](ads::EchoAd& ad) { ad.category = "Boats"; }); },
       "Misc.DAT",
       {},
       kDeleted,
       "\"Boats\", which this board has not"},
      {"unknown category, Unknown Misc",
       "Unknown misc\n",
       [&] { return with([](ads::EchoAd& ad) { ad.category = "Boats"; }); },
       "Misc.DAT",
       {"Ad 1"},
       kDeleted,
       ""},
      {"Map before the same name",
       "Map For Sale=Cars\n",
       [&] { return Packet(AdFromA(1)); },
       "Cars.DAT",
       {"Ad 1"},
       kDeleted,
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Most rows use the same MSGID. What an earlier row left in the directory would turn the next
    // row's ad into a duplicate.
    for (const auto& e : fs::directory_iterator(dir_.path())) fs::remove_all(e.path());
    SetUp();
    JoinArea(c.settings);
    Drop("0000abcd.PKT", c.packet());
    // Clears the line of the row before, so that its message cannot pass for this row's.
    doorkit::ForgetLastSysopLine();
    Import();
    std::vector<std::string> landed;
    for (const ads::AdRecord& ad : Ads(c.file)) landed.push_back(ad.Heading);
    EXPECT_EQ(landed, c.headings);
    const std::vector<std::string> names = InboundNames();
    const std::vector<std::string> expected = c.fate == kDeleted ? std::vector<std::string>{}
                                              : c.fate == kAside
                                                  ? std::vector<std::string>{"0000abcd.PKT.bad"}
                                                  : std::vector<std::string>{"0000abcd.PKT"};
    EXPECT_EQ(names, expected);
    EXPECT_NE(doorkit::LastSysopLine().find(c.told), std::string::npos) << doorkit::LastSysopLine();
    if (c.fate == kLeft) {
      EXPECT_EQ(dir_.Read("inbound/0000abcd.PKT"), c.packet());
    }
    if (!c.headings.empty()) {
      const ads::AdRecord ad = Ads(c.file).front();
      EXPECT_EQ(ad.PosterName, "JANE ROE");
      EXPECT_EQ(ad.PostDate, 19940301);
      EXPECT_EQ(ad.TextLines[4], "Line five");
      const std::vector<ads::EchoAdEntry> entries = Entries();
      // Stops the test before the first entry is used when there is none.
      ASSERT_EQ(entries.size(), c.headings.size());
      EXPECT_EQ(entries[0].ad_id, "2:250/1 00000001");
      EXPECT_EQ(entries[0].board, "Board A");
      EXPECT_EQ(entries[0].origin, "2:250/1");
      // The category is taken from the entry itself because the ad lands in different ones from
      // row to row. What is checked here is that the date and crc fit the ad as it was stored.
      EXPECT_TRUE(ads::EntryIsFor(entries[0], entries[0].category, ad));
    }
  }
}

TEST_F(EchoImportTest, TheGoodPartOfACutPacketIsTakenAndItsRestSetAsideByteForByte) {
  JoinArea();
  const std::string good = Packet({Message(AdFromA(1)), Message(AdFromA(2))});
  const std::string cut = good.substr(0, good.size() - 20);
  Drop("cut.pkt", cut);
  Import();
  const std::string first = Packet({Message(AdFromA(1))});
  // A packet ends with two zero bytes after its last message. Without them, the length of a packet
  // with just the first message is the place where the second one starts in the longer packet.
  const size_t first_end = first.size() - 2;
  // The part set aside is the 58-byte packet header and then the bytes from the second message on,
  // so the message already taken is not in it.
  EXPECT_EQ(dir_.Read("inbound/cut.pkt.bad"), cut.substr(0, 58) + cut.substr(first_end));
}

TEST_F(EchoImportTest, APacketTooLargeIsSetAsideUnread) {
  JoinArea();
  Drop("huge.pkt", Packet(AdFromA(1)));
  // The file grows to one byte over the bound. A good packet still stands at its start, so an
  // import that read it anyway would land the ad and fail the last check.
  fs::resize_file(dir_.File("inbound/huge.pkt"), ads::kMaxImportPacketBytes + 1);
  const ads::ImportCounts c = Import();
  EXPECT_EQ(c.set_aside, 1u);
  EXPECT_EQ(InboundNames(), std::vector<std::string>{"huge.pkt.bad"});
  EXPECT_EQ(fs::file_size(dir_.File("inbound/huge.pkt.bad")), ads::kMaxImportPacketBytes + 1);
  EXPECT_TRUE(Ads("For_Sale.DAT").empty());
}

TEST_F(EchoImportTest, AnAnonymousAdLandsAsAnonymous) {
  JoinArea();
  // The ad still has JANE ROE as its poster. The name is lost on the way, and the flag is what
  // brings the ad in as Anonymous.
  ads::EchoAd ad = AdFromA(1);
  ad.anonymous = true;
  Drop("a.pkt", Packet(ad));
  Import();
  const std::vector<ads::AdRecord> ads = Ads("For_Sale.DAT");
  ASSERT_EQ(ads.size(), 1u);
  EXPECT_EQ(ads[0].PosterName, "Anonymous");
  EXPECT_EQ(ads[0].Anonymous, 1);
}

// New, edit and removal; an edit or removal of an ad not here, or from another board
// than the ad's, changes nothing.
TEST_F(EchoImportTest, AnEditReplacesTheAdAndARemovalDeletesIt) {
  JoinArea();
  // A local ad that has no entry. The imported ad goes in after it, and neither the edit nor the
  // removal may touch it.
  dir_.Write("For_Sale.DAT", AdsBytes({{"LOCAL", 19940305, "Mine"}}));
  Drop("1.pkt", Packet(AdFromA(1)));
  EXPECT_EQ(Import().added, 1u);

  // The edit has a MSGID of its own, from serial 2, or it would be dropped as a duplicate of the
  // first message. The identity on the next line is what ties it to the ad.
  ads::EchoAd edit = AdFromA(2, ads::EchoAdKind::kEdit);
  edit.ad_id = AdFromA(1).ad_id;
  edit.heading = "Ad 1, cheaper";
  edit.lines[0] = "Now 5 dollars";
  ads::EchoAd forged = edit;  // the same edit, said to come from C
  // A fresh MSGID, so that the message is not dropped as seen before and is judged by its origin.
  forged.msgid = "2:251/7 00000099";
  forged.heading = "Forged";
  ads::EchoAd stray = AdFromA(3, ads::EchoAdKind::kRemove);  // of no ad here
  stray.ad_id = "2:250/1 00000777";
  // The forged edit comes after the true one, so if it were accepted its heading would be the one
  // left in the file.
  Drop("2.pkt", Packet({Message(edit), Message(forged, kC), Message(stray)}));
  ads::ImportCounts c = Import();
  EXPECT_EQ(c.changed, 1u);
  // The forged edit and the stray removal.
  EXPECT_EQ(c.unknown, 2u);
  // The vector has the name of the namespace. Before a double colon C++ looks for namespaces and
  // types alone, so both uses work side by side below.
  std::vector<ads::AdRecord> ads = Ads("For_Sale.DAT");
  ASSERT_EQ(ads.size(), 2u);
  EXPECT_EQ(ads[0].Heading, "Mine");
  EXPECT_EQ(ads[1].Heading, "Ad 1, cheaper");
  EXPECT_EQ(ads[1].TextLines[0], "Now 5 dollars");
  EXPECT_EQ(ads[1].PosterName, "JANE ROE");
  ASSERT_EQ(Entries().size(), 1u);
  // The entry is renewed together with the ad: its crc now fits the new heading and the new first
  // line.
  EXPECT_TRUE(ads::EntryIsFor(Entries()[0], 1, ads[1]));

  ads::EchoAd removal = AdFromA(4, ads::EchoAdKind::kRemove);
  removal.ad_id = AdFromA(1).ad_id;
  Drop("3.pkt", Packet(removal));
  c = Import();
  EXPECT_EQ(c.removed, 1u);
  EXPECT_EQ(Headings(dir_.Read("For_Sale.DAT")), std::vector<std::string>{"Mine"});
  // The backup holds the file as it was before the removal, with the edit already in it.
  EXPECT_EQ(Headings(dir_.Read("For_Sale.BAK")),
            (std::vector<std::string>{"Mine", "Ad 1, cheaper"}));
  EXPECT_TRUE(Entries().empty());
  EXPECT_TRUE(InboundNames().empty());
}

// Each message has to find what the one before it did, within the same run. The sum of 3 shows
// that none of them was passed over, which an empty file at the end would not show.
TEST_F(EchoImportTest, ANewEditAndRemovalInOnePacketLeaveNothing) {
  JoinArea();
  ads::EchoAd edit = AdFromA(2, ads::EchoAdKind::kEdit);
  edit.ad_id = AdFromA(1).ad_id;
  edit.heading = "Edited";
  ads::EchoAd removal = AdFromA(3, ads::EchoAdKind::kRemove);
  removal.ad_id = AdFromA(1).ad_id;
  Drop("1.pkt", Packet({Message(AdFromA(1)), Message(edit), Message(removal)}));
  const ads::ImportCounts c = Import();
  EXPECT_EQ(c.added + c.changed + c.removed, 3u);
  EXPECT_TRUE(Ads("For_Sale.DAT").empty());
  EXPECT_TRUE(Entries().empty());
}

// The same messages again (resent, or round a ring), and this board's own come back:
// dropped, and not passed on again.
TEST_F(EchoImportTest, DuplicatesAndLoopsAreDropped) {
  JoinArea();
  // An ad with this board's own address in its identity. The board has no record of it at the
  // first import, so it is known by that address and not by a remembered MSGID.
  ads::EchoAd own = AdFromA(5);
  own.msgid = own.ad_id = "2:250/2 00000005";
  const std::string packet = Packet({Message(AdFromA(1)), Message(own, kB)});
  Drop("1.pkt", packet);
  ads::ImportCounts c = Import();
  EXPECT_EQ(c.added, 1u);
  EXPECT_EQ(c.duplicates, 1u);
  // The ad from A went on to C, the board's own did not. The same count after the second import
  // shows that a duplicate is not sent again.
  EXPECT_EQ(Sent(kToC).size(), 1u);
  Drop("2.pkt", packet);
  c = Import();
  EXPECT_EQ(c.added, 0u);
  EXPECT_EQ(c.duplicates, 2u);
  EXPECT_EQ(Headings(dir_.Read("For_Sale.DAT")), std::vector<std::string>{"Ad 1"});
  EXPECT_EQ(Sent(kToC).size(), 1u);
  // A new ad whose MSGID is no longer remembered is still known by its identity.
  dir_.Write(ads::kEchoSeenFile, "");
  Drop("3.pkt", packet);
  c = Import();
  EXPECT_EQ(c.added, 0u);
  EXPECT_EQ(Ads("For_Sale.DAT").size(), 1u);
}

TEST_F(EchoImportTest, TheSeenFileKeepsTheNewestMsgids) {
  ads::EchoSeen seen;
  for (size_t i = 0; i < ads::kEchoSeenKept + 5; ++i) {
    // Asking also records: a MSGID that is new gives false here and true from then on.
    EXPECT_FALSE(ads::SeenBefore(seen, "2:250/1 " + std::to_string(i)));
  }
  // The list in memory may grow past the bound; it is cut when it is written. Asking again does
  // not make an old MSGID newer, or the first one kept below would be number 6.
  EXPECT_TRUE(ads::SeenBefore(seen, "2:250/1 3"));
  ASSERT_EQ(ads::WriteEchoSeen(seen), 0);
  ads::EchoSeen again;
  ASSERT_TRUE(ads::ReadEchoSeen(again));
  EXPECT_EQ(again.order.size(), ads::kEchoSeenKept);
  // Five more than the bound were recorded, numbered from 0, so 0 to 4 are dropped and 5 is the
  // oldest left.
  EXPECT_EQ(again.order.front(), "2:250/1 5");
  EXPECT_FALSE(ads::SeenBefore(again, "2:250/1 4"));
  // The line before has just recorded number 4 again in the full list, and number 6 is still
  // there.
  EXPECT_TRUE(ads::SeenBefore(again, "2:250/1 6"));
}

// More messages than one run takes: the rest stays in the packet, byte for byte, and
// the next runs take it; every ad lands once.
TEST_F(EchoImportTest, ARunTakesItsBoundAndTheRestWaits) {
  JoinArea();
  // Two full runs and 10 messages over. With the one in the small packet, the third run has 11 to
  // take.
  const size_t total = 2 * ads::kImportMessagesPerRun + 10;
  std::vector<ads::PackedMessage> messages;
  for (size_t i = 1; i <= total; ++i) messages.push_back(Message(AdFromA(static_cast<int>(i))));
  const std::string packet = Packet(messages);
  Drop("big.pkt", packet);
  Drop("zsmall.pkt", Packet(AdFromA(static_cast<int>(total + 1))));
  // The small packet is the newer.
  fs::last_write_time(dir_.File("inbound/zsmall.pkt"),
                      fs::last_write_time(dir_.File("inbound/big.pkt")) + std::chrono::hours(1));

  ads::ImportCounts c = Import();
  EXPECT_EQ(c.added, ads::kImportMessagesPerRun);
  EXPECT_TRUE(c.more_waiting);
  const std::string rest = dir_.Read("inbound/big.pkt");
  const std::string taken = Packet(std::vector<ads::PackedMessage>(
      messages.begin(), messages.begin() + ads::kImportMessagesPerRun));
  // What waits is a packet again: the 58-byte header, then the untaken messages and the end mark.
  // The 2 takes off the end mark of the shorter packet, which gives the place where the first
  // untaken message starts.
  EXPECT_EQ(rest, packet.substr(0, 58) + packet.substr(taken.size() - 2));
  c = Import();
  EXPECT_EQ(c.added, ads::kImportMessagesPerRun);
  c = Import();
  EXPECT_EQ(c.added, 11u);
  EXPECT_FALSE(c.more_waiting);
  EXPECT_TRUE(InboundNames().empty());

  std::set<std::string> headings;
  for (const ads::AdRecord& ad : Ads("For_Sale.DAT")) headings.insert(ad.Heading);
  // The number of ads shows that none is missing or extra, and the number of different headings
  // that none stands in for another.
  EXPECT_EQ(Ads("For_Sale.DAT").size(), total + 1);
  EXPECT_EQ(headings.size(), total + 1);
  EXPECT_EQ(Entries().size(), total + 1);
  // Each was passed on to C once, in order.
  const std::vector<ads::EchoAd> sent = Sent(kToC);
  ASSERT_EQ(sent.size(), total + 1);
  // The small packet is the newer, so its ad is the last one sent on.
  EXPECT_EQ(sent.back().heading, "Ad " + std::to_string(total + 1));
}

// The only packet, longer or no longer than a run takes: each run says whether more
// wait, until the last message is in.
TEST_F(EchoImportTest, EachRunSaysWhetherMoreWaitInTheLastPacket) {
  const size_t bound = ads::kImportMessagesPerRun;
  // With exactly the bound, the one run must already say that nothing waits. One message more
  // takes a second run, and two and a half times the bound takes a third.
  const struct {
    size_t messages;
    std::vector<bool> more_waiting;  // run by run
  } cases[] = {
      {bound, {false}},
      {bound + 1, {true, false}},
      {2 * bound + bound / 2, {true, true, false}},
  };
  JoinArea();
  // The serial runs on through the rows. The directory is not emptied between them, so a repeated
  // MSGID would be dropped as a duplicate.
  int serial = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.messages);
    const size_t before = Ads("For_Sale.DAT").size();
    std::vector<ads::PackedMessage> messages;
    for (size_t i = 1; i <= c.messages; ++i) messages.push_back(Message(AdFromA(++serial)));
    // The name is free again, since the last run of the row before deleted its packet.
    Drop("only.pkt", Packet(messages));
    size_t added = 0;
    for (bool more : c.more_waiting) {
      const ads::ImportCounts counts = Import();
      added += counts.added;
      EXPECT_EQ(counts.more_waiting, more);
      // The packet stays in the inbound just as long as the run says that more wait.
      EXPECT_EQ(InboundNames().empty(), !more);
    }
    EXPECT_EQ(added, c.messages);
    EXPECT_EQ(Ads("For_Sale.DAT").size(), before + c.messages);
  }
}

// A flood of packets that cannot be read is bounded as messages are, and told in a few
// lines.
TEST_F(EchoImportTest, BadPacketsCountTowardsTheBoundAndAreToldInAFewLines) {
  JoinArea();
  // The loop includes the bound itself, so there is one packet more than a run takes.
  for (size_t i = 0; i <= ads::kImportMessagesPerRun; ++i) {
    Drop(std::to_string(100000 + i) + ".pkt", "not a packet");
  }
  const ads::ImportCounts c = Import();
  EXPECT_EQ(c.set_aside, ads::kImportMessagesPerRun);
  EXPECT_TRUE(c.more_waiting);
  // Twenty lines are told one by one and the rest as a number in this last line.
  EXPECT_EQ(doorkit::LastSysopLine(), "Ads echo: and " +
                                          std::to_string(ads::kImportMessagesPerRun - 20) +
                                          " more lines of this import, not told one by one");
  // The one packet left over. Those set aside in the first run are not taken up again, or the
  // count would be higher.
  EXPECT_EQ(Import().set_aside, 1u);
  for (const std::string& name : InboundNames()) {
    EXPECT_EQ(name.substr(name.size() - 8), ".pkt.bad") << name;
  }
}

// A message passed on keeps its text and gains this board and the links it goes to in
// SEEN-BY, and this board in PATH; links already in SEEN-BY, and the sender, get none.
TEST_F(EchoImportTest, ForwardingAddsSeenByAndPathAndSkipsLinksThatHaveIt) {
  // A third link, which has seen neither message, so that the two ads go to different sets of
  // links.
  JoinArea("Link 2:250/3\n");
  ads::EchoAd seen_by_c = AdFromA(2);
  seen_by_c.seen_by = {{250, 1}, {250, 2}, {251, 7}};
  Drop("1.pkt", Packet({Message(AdFromA(1)), Message(seen_by_c)}));
  const ads::ImportCounts c = Import();
  // Ad 1 goes to 2:251/7 and 2:250/3. Ad 2 has 251/7 in its SEEN-BY already and goes to 2:250/3
  // alone.
  EXPECT_EQ(c.forwarded, 3u);
  EXPECT_FALSE(dir_.Exists(kToA));
  const std::vector<ads::EchoAd> to_c = Sent(kToC);
  ASSERT_EQ(to_c.size(), 1u);
  EXPECT_EQ(to_c[0].msgid, AdFromA(1).msgid);
  EXPECT_EQ(to_c[0].heading, "Ad 1");
  EXPECT_EQ(to_c[0].poster, "JANE ROE");
  EXPECT_EQ(to_c[0].origin_address, "2:250/1");
  // The two links the message goes to are added in order of net and node. This board was already
  // there from A and is not put in twice.
  EXPECT_EQ(to_c[0].seen_by, (std::vector<ads::NetNode>{{250, 1}, {250, 2}, {250, 3}, {251, 7}}));
  EXPECT_EQ(to_c[0].path, (std::vector<ads::NetNode>{{250, 1}, {250, 2}}));
  const std::vector<ads::EchoAd> to_3 = Sent("outbound/00fa0003.out");
  ASSERT_EQ(to_3.size(), 2u);
  EXPECT_EQ(to_3[1].seen_by, (std::vector<ads::NetNode>{{250, 1}, {250, 2}, {250, 3}, {251, 7}}));
  const ads::PackedMessage m = ads::DecodePacket(dir_.Read(kToC)).messages[0];
  // The message is now addressed from this board to the link, while its origin address above is
  // still that of A.
  EXPECT_EQ(m.orig_node, 2);
  EXPECT_EQ(m.dest_net, 251);
  EXPECT_EQ(m.dest_node, 7);
  // In the text a net is written once for the nodes that follow it, so 2 and 3 belong to 250. The
  // PATH line starts with a control byte, the SEEN-BY line does not.
  EXPECT_NE(m.text.find("SEEN-BY: 250/1 2 3 251/7\r\x01PATH: 250/1 2\r"), std::string::npos);
}

TEST_F(EchoImportTest, NetmailForThisBoardIsKeptInAPacketOfItsOwn) {
  JoinArea();
  // Makes a message that names no area. The node is what decides here whether it is for this
  // board, which is node 2.
  const auto netmail = [](uint16_t node, const std::string& text) {
    ads::PackedMessage m;
    m.orig_net = 250;
    m.orig_node = 1;
    m.dest_net = 250;
    m.dest_node = node;
    m.from = "JANE ROE";
    m.to = "SYSOP";
    m.subject = "Your bike";
    m.text = text;
    return m;
  };
  // Two of the four netmails are for the board itself. The others are for node 9 and for point 4
  // of this board, as the TOPT line says, and neither is kept. The ad stands between them to show
  // that netmail does not stop the import.
  Drop("1.pkt", Packet({netmail(2, "Is it sold?\r"), netmail(9, "Not for B\r"),
                        netmail(2, "\x01TOPT 4\rFor a point of B\r"), Message(AdFromA(1)),
                        netmail(2, "Still there?\r")}));
  const ads::ImportCounts c = Import();
  EXPECT_EQ(c.netmail, 2u);
  EXPECT_EQ(c.added, 1u);
  const ads::ReadPacket kept = ads::DecodePacket(dir_.Read(ads::kNetmailInFile));
  ASSERT_TRUE(kept.complete) << kept.error;
  ASSERT_EQ(kept.messages.size(), 2u);
  EXPECT_EQ(kept.messages[0].text, "Is it sold?\r");
  EXPECT_EQ(kept.messages[0].from, "JANE ROE");
  EXPECT_EQ(kept.messages[1].text, "Still there?\r");

  // A kept file that is damaged takes nothing more: the netmail stays in its packet,
  // and what comes after it too.
  dir_.Write(ads::kNetmailInFile, "damaged");
  // The ad comes after the netmail that cannot be kept. It must wait too, so that the packet stays
  // whole and in order.
  const std::string packet = Packet({netmail(2, "Hello?\r"), Message(AdFromA(2))});
  Drop("2.pkt", packet);
  EXPECT_EQ(Import().netmail, 0u);
  EXPECT_EQ(dir_.Read("inbound/2.pkt"), packet);
  EXPECT_EQ(dir_.Read(ads::kNetmailInFile), "damaged");
  // Still the one ad of the first packet.
  EXPECT_EQ(Ads("For_Sale.DAT").size(), 1u);

  // More kept than a packet from the network may hold: the next one is kept all the same.
  const size_t many = ads::PacketLimits{}.max_messages + 1;
  dir_.Write(ads::kNetmailInFile,
             ads::EncodePacket(ads::NewPacketHeader(kA, kB),
                               std::vector<ads::PackedMessage>(many, netmail(2, "Old\r"))));
  // Nothing new is dropped: this is the packet that stayed in the inbound, taken now that the kept
  // file can be read again.
  EXPECT_EQ(Import().netmail, 1u);
  // The gathered limits are needed to read the file back, as it holds more messages than the
  // default ones allow.
  const ads::ReadPacket all =
      ads::DecodePacket(dir_.Read(ads::kNetmailInFile), ads::kGatheredPacketLimits);
  ASSERT_TRUE(all.complete) << all.error;
  ASSERT_EQ(all.messages.size(), many + 1);
  // The new netmail goes in after those kept before it.
  EXPECT_EQ(all.messages.back().text, "Hello?\r");
}

TEST_F(EchoImportTest, TheMessagesHeldForALinkGoWhenItIsFree) {
  JoinArea();
  const std::string held = ads::HeldPacketName(kC);
  // A packet from this board to C, as an export would leave it when the link is busy. The inbound
  // is empty, so the import has nothing to send but this.
  dir_.Write(held, Packet({Message(AdFromA(7))}, kB, kC));
  Import();
  EXPECT_FALSE(dir_.Exists(held));
  EXPECT_EQ(Sent(kToC).size(), 1u);
  EXPECT_FALSE(dir_.Exists(kToA));
}

TEST_F(EchoImportTest, WithoutTheSettingsNothingIsReadOrWritten) {
  // The packet is a good one, so the missing settings file is the reason that it is not taken.
  Drop("1.pkt", Packet(AdFromA(1)));
  const ads::ImportCounts c = Import();
  EXPECT_FALSE(c.ran);
  EXPECT_EQ(InboundNames(), std::vector<std::string>{"1.pkt"});
  for (const auto& e : fs::directory_iterator(dir_.path())) {
    EXPECT_EQ(e.path().filename().string().find("echo"), std::string::npos) << e.path();
  }
  EXPECT_TRUE(Ads("For_Sale.DAT").empty());
}

TEST_F(EchoImportTest, TheDoorTakesTheAreaAtStartUp) {
  JoinArea();
  Drop("1.pkt", Packet(AdFromA(1)));
  // There is no call of the import here: the start-up has to run it by itself and give up the lock
  // afterwards.
  RunOk([] { ads::StartUpAds(); });
  EXPECT_EQ(Headings(dir_.Read("For_Sale.DAT")), std::vector<std::string>{"Ad 1"});
  EXPECT_FALSE(dir_.Exists("lock.rec"));
}

// Board A posts, binkd carries A's packet for B into B's inbound, and B takes it.
TEST_F(EchoImportTest, AnAdExportedOnOneBoardLandsOnTheOther) {
  // Board A lives in a directory of its own inside B's, with its own rules, date, settings and
  // outbound.
  const std::string a = dir_.File("a");
  fs::create_directories(a + "/outbound");
  dir_.Write("a/rules.dat", "Y\r\n2\r\n2\r\nFor Sale\r\nCars\r\n");
  dir_.Write("a/date.dat", Int32Bytes(19940307));
  dir_.Write("a/ads-echo.cfg",
             "Area ZORVIK.ADS\nAddress 2:250/1\nBoard Board A\nLink 2:250/2\n"
             "Inbound " +
                 a + "/inbound\nOutbound " + a + "/outbound\n");
  // The door finds its files by the current directory, so changing it changes the board that the
  // calls work for.
  ASSERT_EQ(platform::SetCurrentDir(a), 0);
  // Both boards run in this one process. The door's state is set up afresh at each change of
  // board, and the rules are loaded again, so that B does not go on with A's categories.
  SetUpDoor();
  const ads::AdRecord posted = MakeAd({"JOHN DOE", 19940307, "Old car", 0, {"Runs"}});
  RunOk([&] {
    ads::LoadRules();
    // Category 2 is Cars under A's rules, and the message carries it by name.
    ads::ExportAdChange(2, nullptr, &posted);
  });
  ASSERT_EQ(platform::SetCurrentDir(dir_.path()), 0);
  SetUpDoor();
  RunOk([] { ads::LoadRules(); });
  JoinArea();
  // The packet for node 2 of net 250, so for B. It gets a new name that ends in .pkt, as the
  // import looks for packets and not for outbound names.
  fs::copy_file(a + "/outbound/00fa0002.out", dir_.File("inbound/5f3e2a01.pkt"));
  EXPECT_EQ(Import().added, 1u);
  const std::vector<ads::AdRecord> cars = Ads("Cars.DAT");
  ASSERT_EQ(cars.size(), 1u);
  EXPECT_EQ(cars[0].PosterName, "JOHN DOE");
  EXPECT_EQ(cars[0].Heading, "Old car");
  EXPECT_EQ(cars[0].TextLines[0], "Runs");
  ASSERT_EQ(Entries().size(), 1u);
  EXPECT_EQ(Entries()[0].board, "Board A");
  EXPECT_EQ(Entries()[0].origin, "2:250/1");
  // Found from the name under B's own rules, where Cars is the second category as well.
  EXPECT_EQ(Entries()[0].category, 2);
}

}  // namespace
}  // namespace adstest
