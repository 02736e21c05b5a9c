/*
 * Checks the byte layout of an echo-ads entry and how an entry is matched to an ad. One hand-made
 * entry serves both tests: the first encodes it, reads it back and encodes it again, and the
 * second holds it against an ad record and changed copies of that record. The entry's crc is that
 * of the record's texts, so the two must be changed together.
 */
#include "ads/echo_ads.h"

#include <string>

#include "ads_fixture.h"

namespace adstest {
namespace {

ads::EchoAdEntry Entry() {
  ads::EchoAdEntry e;
  e.category = 3;
  e.post_date = 19940307;
  e.crc = 0xc642b481;
  e.ad_id = "2:250/1 1a2b3c4d";
  e.board = "Board A";
  e.origin = "2:250/1";
  return e;
}

TEST(EchoAdsTest, FieldsAtTheirOffsetsAndUnreadBytesCarried) {
  uint8_t b[ads::kEchoAdEntrySize];
  ads::EncodeEchoAdEntry(Entry(), b);
  const std::string s(reinterpret_cast<const char*>(b), sizeof b);
  EXPECT_EQ(s[0], 3);
  EXPECT_EQ(s.substr(1, 4), std::string("\xd3\x43\x30\x01", 4));  // 19940307
  EXPECT_EQ(s.substr(5, 4), std::string("\x81\xb4\x42\xc6", 4));
  EXPECT_EQ(s.substr(9, 17),
            "\x10"
            "2:250/1 1a2b3c4d");
  EXPECT_EQ(s.substr(82, 8),
            "\x07"
            "Board A");
  EXPECT_EQ(s.substr(113, 8),
            "\x07"
            "2:250/1");
  // The origin field ends at 113 + 1 + 24 = 138, and the 54 bytes after it fill the entry up to
  // 192.
  EXPECT_EQ(s.substr(138), std::string(54, '\0'));

  // Byte 150 lies past the last field. It must come out again although no decoded field shows it.
  b[150] = 0x5a;
  b[40] = 0x77;  // behind the identity's text
  ads::EchoAdEntry back = ads::DecodeEchoAdEntry(b);
  EXPECT_EQ(back.ad_id, "2:250/1 1a2b3c4d");
  EXPECT_EQ(back.board, "Board A");
  EXPECT_EQ(back.crc, 0xc642b481u);
  uint8_t again[ads::kEchoAdEntrySize];
  ads::EncodeEchoAdEntry(back, again);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(again), sizeof again),
            std::string(reinterpret_cast<const char*>(b), sizeof b));

  // Texts cut to their fields; a damaged length byte reads no further than its field.
  back.ad_id = std::string(100, 'i');
  back.board = std::string(40, 'b');
  ads::EncodeEchoAdEntry(back, again);
  EXPECT_EQ(again[9], 72);
  EXPECT_EQ(again[82], 30);
  again[113] = 200;
  EXPECT_EQ(ads::DecodeEchoAdEntry(again).origin.size(), 24u);
}

TEST(EchoAdsTest, TheEntryOfARecord) {
  const ads::AdRecord ad = MakeAd({"JANE ROE", 19940307, "Bike", 0, {"a", "bb", "", "dddd", "e"}});
  // zlib's crc32 of the texts, each as its length byte and characters.
  EXPECT_EQ(ads::AdTextsCrc(ad), 0xc642b481u);
  EXPECT_TRUE(ads::EntryIsFor(Entry(), 3, ad));

  ads::AdRecord anonymous = ad;
  anonymous.Anonymous = 1;  // the flag is no text: the entry still names the ad
  EXPECT_TRUE(ads::EntryIsFor(Entry(), 3, anonymous));

  ads::AdRecord longer = ad;
  // These 44 characters are cut to 30, which leaves Bike and 26 spaces, the heading of the other
  // record.
  longer.Heading = "Bike" + std::string(40, ' ');
  ads::AdRecord stored = ad;
  stored.Heading = "Bike" + std::string(26, ' ');
  EXPECT_EQ(ads::AdTextsCrc(longer), ads::AdTextsCrc(stored));  // as the record stores it

  // Each row differs from the entry's ad in one thing. In the moved line, bb and an empty line
  // become b and b: the characters in a row are the same, so the length bytes tell them apart.
  struct Case {
    const char* what;
    int category;
    ads::AdRecord ad;
  } others[] = {
      {"category", 4, ad},
      {"date", 3, MakeAd({"JANE ROE", 19940308, "Bike", 0, {"a", "bb", "", "dddd", "e"}})},
      {"poster", 3, MakeAd({"JANE ROF", 19940307, "Bike", 0, {"a", "bb", "", "dddd", "e"}})},
      {"heading", 3, MakeAd({"JANE ROE", 19940307, "Bikes", 0, {"a", "bb", "", "dddd", "e"}})},
      {"line", 3, MakeAd({"JANE ROE", 19940307, "Bike", 0, {"a", "bb", "", "dddd", "f"}})},
      {"line moved", 3, MakeAd({"JANE ROE", 19940307, "Bike", 0, {"a", "b", "b", "dddd", "e"}})},
  };
  for (const Case& c : others) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(ads::EntryIsFor(Entry(), c.category, c.ad));
  }
}

}  // namespace
}  // namespace adstest
