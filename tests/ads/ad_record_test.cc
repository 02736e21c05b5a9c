/*
 * Checks the 422-byte image of an ad at fixed offsets: where its fields lie, how long texts are
 * cut, and what a decode and encode keep.
 */
#include "ads/ad_record.h"

#include "ads_fixture.h"

namespace adstest {
namespace {

TEST(AdRecordTest, FieldsAtTheirOffsets) {
  std::string b = AdBytes({"JANE ROE", 19940307, "Bike", 1, {"a", "bb", "", "dddd", "e"}});
  ASSERT_EQ(b.size(), 422u);
  EXPECT_EQ(b[0], 8);
  EXPECT_EQ(b.substr(1, 8), "JANE ROE");
  EXPECT_EQ(b.substr(31, 4), std::string("\xd3\x43\x30\x01", 4));  // 19940307 little-endian
  EXPECT_EQ(b[35], 1);
  EXPECT_EQ(b[36], 4);
  EXPECT_EQ(b.substr(37, 4), "Bike");
  const char* lines[] = {"a", "bb", "", "dddd", "e"};
  for (int k = 0; k < 5; ++k) {
    SCOPED_TRACE(k);
    // A line takes 71 bytes, one for the length and 70 for text: for k = 3 the length is at 280
    // and the text starts at 281.
    EXPECT_EQ(static_cast<uint8_t>(b[67 + 71 * k]), std::string(lines[k]).size());
    EXPECT_EQ(b.substr(68 + 71 * k, std::string(lines[k]).size()), lines[k]);
  }
}

TEST(AdRecordTest, TextsCutToTheirWidthsAndUnreadBytesCarried) {
  ads::AdRecord ad =
      MakeAd({std::string(40, 'n'), 1, std::string(35, 'h'), 0, {std::string(80, 'x')}});
  uint8_t buf[422];
  ads::EncodeAdRecord(ad, buf);
  EXPECT_EQ(buf[0], 30);
  EXPECT_EQ(buf[36], 30);
  EXPECT_EQ(buf[67], 70);

  // Bytes behind a text's length survive a decode and encode.
  std::string raw = AdBytes({"A", 19940307, "H"});
  // Byte 10 lies in the name field behind the one-letter "A", byte 400 in the fifth text line,
  // which is empty here.
  raw[10] = '\x99';
  raw[400] = '\x77';
  ads::AdRecord back = ads::DecodeAdRecord(reinterpret_cast<const uint8_t*>(raw.data()));
  back.Heading = "New";
  ads::EncodeAdRecord(back, buf);
  EXPECT_EQ(buf[10], 0x99);
  EXPECT_EQ(buf[400], 0x77);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf) + 37, 3), "New");
}

TEST(AdRecordTest, DamagedLengthByteReadsTheWholeField) {
  std::string raw = AdBytes({"A", 19940307, "H"});
  // 255 is more than the field's 30 characters, so the decoder has to cap it.
  raw[36] = '\xff';
  ads::AdRecord ad = ads::DecodeAdRecord(reinterpret_cast<const uint8_t*>(raw.data()));
  EXPECT_EQ(ad.Heading.size(), 30u);
}

}  // namespace
}  // namespace adstest
