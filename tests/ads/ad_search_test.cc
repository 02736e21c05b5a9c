#include "ads/ad_search.h"

#include <string>
#include <vector>

#include "ads_fixture.h"

namespace adstest {
namespace {

std::vector<std::string> Words(const std::string& typed) { return ads::SearchWords(typed); }

TEST(AdSearch, FoldingAndWords) {
  struct Case {
    const char* typed;
    std::vector<std::string> words;
  } cases[] = {
      {"Mountain BIKE", {"mountain", "bike"}},
      {"  caf\x82  \x9A"
       "ber ",
       {"cafe", "uber"}},  // café Über
      {"21-speed, (red)", {"21", "speed", "red"}},
      {"\x80\x87\x8E\x84\x90\x82\xA5\xA4", {"ccaaeenn"}},  // Ç ç Ä ä É é Ñ ñ
      {"\x92\x91 stra\xE1"
       "e",
       {"\x91\x91",
        "stra\xE1"
        "e"}},  // Æ æ, ß kept
      {"!!! ... ---", {}},
      {"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(Words(c.typed), c.words);
  }
  // Symbols, box characters and Greek letters are no part of a word.
  for (int b : {0x9B, 0x9C, 0x9D, 0xB0, 0xC4, 0xE0, 0xE4, 0xFE, 0xFF}) {
    EXPECT_EQ(ads::FoldForSearch(static_cast<uint8_t>(b)), 0) << b;
  }
}

TEST(AdSearch, WhatAnAdMatches) {
  const std::string bike = AdBytes({"JANE ROE",
                                    19940301,
                                    "Mountain bike, 21 gears",
                                    0,
                                    {"Almost new.  Caf\x82 racer look.", "", "", "",
                                     "Call \x9A"
                                     "li"}});
  const std::string hidden = AdBytes({"SAM SPADE", 19940302, "Sofa, three seats", 1, {"Blue"}});
  struct Case {
    const std::string* ad;
    const char* typed;
    bool matches;
  } cases[] = {
      {&bike, "bike", true},
      {&bike, "BIK mount", true},   // prefixes, any order
      {&bike, "bike sofa", false},  // every word must be there
      {&bike, "ountain", false},    // not inside a word
      {&bike, "cafe", true},        // Café
      {&bike, "uli", true},         // Üli in line 5
      {&bike, "jane", true},        // the poster's name
      {&bike, "roe 21", true},
      {&bike, "bikes", false},             // longer than the word
      {&bike, "gears almost call", true},  // heading and several lines
      {&hidden, "sofa", true},
      {&hidden, "spade", false},  // an anonymous poster's name finds nothing
      {&hidden, "sam sofa", false},
      {&hidden, "blue seats", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(ads::AdMatches(reinterpret_cast<const uint8_t*>(c.ad->data()), Words(c.typed)),
              c.matches);
  }
}

// What lies behind a text's length is no part of the ad, and a length past the field
// reads only the field.
TEST(AdSearch, OnlyTheTextsCount) {
  std::string rec = AdBytes({"A", 19940301, "bike", 0, {"red"}});
  const size_t line2 = ads::kTextLinesOffset + ads::kTextLineStride;
  rec.replace(line2 + 1, 6, "hidden");  // stale bytes of an empty line 2
  rec.replace(ads::kHeadingOffset + 5, 5, "ghost");
  const auto* r = reinterpret_cast<const uint8_t*>(rec.data());
  EXPECT_FALSE(ads::AdMatches(r, Words("hidden")));
  EXPECT_FALSE(ads::AdMatches(r, Words("ghost")));
  // Damaged lengths read as the field's width: the heading does not run on into the
  // length byte (here a Z) and text of line 1.
  rec[ads::kHeadingOffset] = static_cast<char>(200);
  rec[ads::kTextLinesOffset] = 'Z';
  EXPECT_TRUE(ads::AdMatches(r, Words("bikeghost")));
  EXPECT_TRUE(ads::AdMatches(r, Words("red")));
  EXPECT_FALSE(ads::AdMatches(r, Words("zred")));
}

// The fast scan over a buffer finds exactly what the test of each ad finds: wherever
// in the records the words stand (first or last in a text, a full line's length byte
// reading as a letter before it), accented or not, inside other words or not, and
// in the last bytes of the buffer.
TEST(AdSearch, ScanFindsWhatEachAdMatches) {
  const char* texts[] = {"bike", "Bike",  "\x82t\x82", "motorbike", "b",           "ebike",
                         "BI",   "xbike", "mountain",  "Mount",     "M\x93UNTAIN", "mountainbike"};
  const int kTexts = sizeof texts / sizeof texts[0];
  std::vector<AdSpec> specs;
  for (int i = 0; i < 600; ++i) {
    // Built by appending: GCC 12 warns falsely of overlapping copies in "x" + string.
    AdSpec s{"P", 19940301, "", static_cast<uint8_t>(i % 7 == 0)};
    s.poster += std::to_string(i);
    const std::string t = texts[i % kTexts];
    const std::string dots(70 - t.size(), '.');
    switch (i % 4) {
      case 0:
        s.poster = t;
        break;
      case 1:
        s.heading = std::string("x ").append(t);
        break;
      default:
        s.lines = std::vector<std::string>(5, "");
        s.lines[i % 5] = i % 4 == 2 ? dots + t : t + dots;  // the length 70 is an F
    }
    specs.push_back(s);
  }
  std::string bytes = AdsBytes(specs);
  bytes.append(ads::kScanPadding, '\0');
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  for (const char* typed : {"bike", "b", "bi", "et", "\x90T", "motor", "zzz", "mountain", "mount",
                            "mountainb", "x bike", "x mou"}) {
    SCOPED_TRACE(typed);
    const std::vector<std::string> w = Words(typed);
    std::vector<size_t> expected, found;
    for (size_t i = 0; i < specs.size(); ++i) {
      if (ads::AdMatches(data + i * ads::kAdRecordSize, w)) expected.push_back(i);
    }
    ads::MatchRecords(data, specs.size(), w, [&](size_t i) { found.push_back(i); });
    EXPECT_EQ(found, expected);
    if (std::string(typed) != "zzz") {
      EXPECT_FALSE(expected.empty());
    }
  }
}

TEST(AdSearch, TheNewestTwoHundredInOrder) {
  ads::HitCollector c;
  // 250 matches over three categories and four days, offered in file order.
  std::vector<std::string> recs;
  for (int i = 0; i < 250; ++i) {
    const int16_t cat = static_cast<int16_t>(1 + i % 3);
    const std::string rec =
        AdBytes({"P", 19940301 + i % 4, std::string("h").append(std::to_string(i))});
    c.Offer(cat, static_cast<int16_t>(1 + i / 3), reinterpret_cast<const uint8_t*>(rec.data()));
  }
  ads::SearchResult r = c.Finish();
  EXPECT_EQ(r.Matches, 250);
  ASSERT_EQ(r.Hits.size(), 200u);
  EXPECT_EQ(r.Hits.front().Ad.PostDate, 19940304);
  // Newest first: the later date, then the lower category, then the later ad.
  for (size_t i = 1; i < r.Hits.size(); ++i) {
    const ads::SearchHit &a = r.Hits[i - 1], &b = r.Hits[i];
    SCOPED_TRACE(i);
    ASSERT_GE(a.Ad.PostDate, b.Ad.PostDate);
    if (a.Ad.PostDate == b.Ad.PostDate) {
      ASSERT_LE(a.Category, b.Category);
      if (a.Category == b.Category) {
        ASSERT_GT(a.AdNumber, b.AdNumber);
      }
    }
  }
  // The 50 left out are the oldest: of the 63 ads of the first day, 13 stay.
  int first_day = 0;
  for (const auto& h : r.Hits) first_day += h.Ad.PostDate == 19940301;
  EXPECT_EQ(first_day, 63 - 50);
}

class FindMatchingAdsTest : public AdsTest {};

TEST_F(FindMatchingAdsTest, EveryCategoryOnceUnderTheLock) {
  // "Cars" and "CARS" share one data file: its ads are listed once.
  MakeDoor({"For Sale", "Cars", "Wanted", "CARS"});
  dir_.Write("For_Sale.DAT", AdsBytes({{"A", 19940301, "Red bike"}, {"B", 19940305, "Sofa"}}));
  dir_.Write("Cars.DAT", AdsBytes({{"C", 19940305, "Car with bike rack"}}) + "partial");
  dir_.Write("Wanted.DAT", AdsBytes({{"D", 19940302, "Bike wanted"}}));
  ads::SearchResult r;
  RunOk([&] { r = ads::FindMatchingAds(Words("bike")); });
  ASSERT_EQ(r.Hits.size(), 3u);
  EXPECT_EQ(r.Matches, 3);
  EXPECT_EQ(r.Hits[0].Ad.Heading, "Car with bike rack");
  EXPECT_EQ(r.Hits[0].Category, 2);
  EXPECT_EQ(r.Hits[1].Ad.Heading, "Bike wanted");
  EXPECT_EQ(r.Hits[1].Category, 3);
  EXPECT_EQ(r.Hits[2].Ad.Heading, "Red bike");
  EXPECT_EQ(r.Hits[2].AdNumber, 1);
  EXPECT_FALSE(dir_.Exists("lock.rec"));
}

}  // namespace
}  // namespace adstest
