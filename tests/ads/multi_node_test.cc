// Several nodes at once in one directory: real processes appending, deleting,
// expiring and scanning at the same time.
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "ads/ads_file.h"
#include "ads/ads_log.h"
#include "ads/daily_maintenance.h"
#include "ads/reader_file.h"
#include "ads/start_up_ads.h"
#include "ads_fixture.h"
#include "multi_process.h"

namespace adstest {
namespace {

// The totals checked below follow from these two: 8 * 30 = 240 ads, of which each node deletes 30
// / 4 = 7, so 56 go and 184 stay.
constexpr int kNodes = 8;
constexpr int kAdsPerNode = 30;

// Ads are matched by heading across the data files, the deleted lists and the log, so it must be
// unique over all nodes: node 3's ad 12 is n3-12.
std::string HeadingOf(int node, int i) {
  std::string heading = "n";
  heading += std::to_string(node);
  heading += '-';
  heading += std::to_string(i);
  return heading;
}

// One node's work: appends, deletes of its own ads, scans, and (node 0) expiry.
void NodeWork(int node, const std::string& deleted_file) {
  // As a local, the stream is flushed and closed when this function returns; the child then leaves
  // through _exit, which would not flush it.
  std::ofstream deleted(deleted_file);
  for (int i = 0; i < kAdsPerNode; ++i) {
    ads::AdsSession& a = ads::Ads();
    // Even i goes to category 1 and odd i to 2, so the ad of two steps ago lies in the category
    // that is current when it is deleted.
    a.CurrentCategory = static_cast<int16_t>(1 + i % 2);
    std::string h = HeadingOf(node, i);
    (void)ads::AppendAd(ads::CurrentDataFile(), a.CurrentCategory,
                        MakeAd({"NODE" + std::to_string(node),
                                19940307,
                                h,
                                0,
                                {h + "-1", h + "-2", h + "-3", h + "-4", h + "-5"}}));
    if (i % 4 == 3) {
      // Delete the ad appended two steps ago (same category), wherever it is now.
      std::string target = HeadingOf(node, i - 2);
      // Numbers shift while other nodes delete, so the ad is sought by heading from the end, and a
      // number that no longer fetches is skipped.
      for (int16_t n = ads::CountAds(ads::CurrentDataFile()); n >= 1; --n) {
        std::optional<ads::AdRecord> fetched = ads::FetchAd(ads::CurrentDataFile(), n);
        if (!fetched || fetched->Heading != target) continue;
        ads::AdRecord chosen = *fetched;
        if (ads::DeleteAd(ads::CurrentDataFile(), n, &chosen)) {
          deleted << target << "\n";
          break;
        }
        // One past the end, because --n runs before the next fetch: with 40 ads n becomes 41, then
        // 40.
        n = static_cast<int16_t>(ads::CountAds(ads::CurrentDataFile()) + 1);  // moved: look again
      }
    }
    // The node's own name is contended by nobody, while SHARED makes all nodes race to add or
    // update one record.
    if (i % 3 == 0) {
      ads::RecordScanDate("NODE" + std::to_string(node), 19940307);
      ads::RecordScanDate("SHARED", 19940307);
    }
    // Expiry runs at i = 5, 15 and 25 amid the other nodes' writes; the ads dated 19940307 must
    // survive it.
    if (node == 0 && i % 10 == 5) ads::ExpireAds();
  }
}

// Splits at CRLF and keeps empty lines. Text after the last CRLF fails the check: "a\r\nb" leaves
// start at 3 with a size of 4.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t p; (p = text.find("\r\n", start)) != std::string::npos; start = p + 2) {
    out.push_back(text.substr(start, p - start));
  }
  EXPECT_EQ(start, text.size()) << "the log ends inside a line";
  return out;
}

using MultiNodeTest = AdsTest;

TEST_F(MultiNodeTest, EightNodesAppendDeleteExpireAndScanTogether) {
  MakeDoor({"For Sale", "Cars"});
  std::vector<pid_t> kids;
  for (int node = 0; node < kNodes; ++node) {
    std::string file = dir_.File("deleted." + std::to_string(node));
    // Every child is started before the first wait, so that their work overlaps.
    kids.push_back(StartChild([node, file] { NodeWork(node, file); }));
  }
  for (pid_t k : kids) ASSERT_EQ(WaitChild(k), 0);

  std::set<std::string> deleted;
  for (int node = 0; node < kNodes; ++node) {
    std::istringstream in(dir_.Read("deleted." + std::to_string(node)));
    for (std::string h; std::getline(in, h);) deleted.insert(h);
  }
  EXPECT_EQ(deleted.size(), static_cast<size_t>(kNodes * (kAdsPerNode / 4)));

  std::map<std::string, int> seen;
  for (const char* file : {"For_Sale.DAT", "Cars.DAT"}) {
    std::string bytes = dir_.Read(file);
    EXPECT_EQ(bytes.size() % ads::kAdRecordSize, 0u) << file;
    for (const std::string& h : Headings(bytes)) ++seen[h];
  }
  for (int node = 0; node < kNodes; ++node) {
    for (int i = 0; i < kAdsPerNode; ++i) {
      std::string h = HeadingOf(node, i);
      SCOPED_TRACE(h);
      EXPECT_EQ(seen[h], deleted.count(h) ? 0 : 1);
    }
  }
  // The lookups above added a zero entry for each deleted heading, so only counts above zero are
  // ads really in the files.
  size_t present = std::count_if(seen.begin(), seen.end(), [](auto& kv) { return kv.second > 0; });
  EXPECT_EQ(present, kNodes * kAdsPerNode - deleted.size()) << "ads that nobody appended";

  // Every log entry whole: nine lines that belong together, one per appended ad.
  std::vector<std::string> log = Lines(dir_.Read("zorvik.log"));
  // 9 * 240 = 2160 lines. This must stop the test on a mismatch, since the loop reads up to log[e
  // + 8].
  ASSERT_EQ(log.size(), static_cast<size_t>(9 * kNodes * kAdsPerNode));
  std::string ruler = std::string("  ") + ads::kRuler70;
  std::set<std::string> logged;
  for (size_t e = 0; e < log.size(); e += 9) {
    SCOPED_TRACE(e);
    EXPECT_EQ(log[e], "");
    ASSERT_EQ(log[e + 1].rfind("P 19940307 JOHN DOE - ", 0), 0u);
    EXPECT_EQ(log[e + 2], ruler);
    EXPECT_EQ(log[e + 8], ruler);
    // Drops the two leading blanks and the closing "-1": "  n3-12-1" has 9 characters, and the 5
    // from position 2 are n3-12.
    std::string h = log[e + 3].substr(2, log[e + 3].size() - 4);
    for (int k = 1; k <= 5; ++k) EXPECT_EQ(log[e + 2 + k], "  " + h + "-" + std::to_string(k));
    logged.insert(h);
  }
  EXPECT_EQ(logged.size(), static_cast<size_t>(kNodes * kAdsPerNode));

  // reader.dat: one record per name.
  std::string reader = dir_.Read("reader.dat");
  // The decoding loop steps by whole records, so a partial one at the end must stop the test here.
  ASSERT_EQ(reader.size() % ads::kReaderRecordSize, 0u);
  std::map<std::string, int> names;
  for (size_t off = 0; off < reader.size(); off += ads::kReaderRecordSize) {
    ++names[ads::DecodeReaderRecord(reinterpret_cast<const uint8_t*>(reader.data()) + off)
                .ReaderName];
  }
  // Eight node names and SHARED; a count of 2 below would mean that two nodes both missed a name
  // and both appended it.
  EXPECT_EQ(names.size(), static_cast<size_t>(kNodes + 1));
  for (auto& [name, count] : names) EXPECT_EQ(count, 1) << name;
  EXPECT_FALSE(dir_.Exists("lock.rec"));
}

}  // namespace
}  // namespace adstest

namespace adstest {
namespace {

TEST_F(MultiNodeTest, NodesStartingOnANewDayTogetherExpireCleanly) {
  WriteRules({"For Sale", "Cars"}, "Y", "2");
  dir_.Write("zorvik.log", "");
  dir_.Write("reader.dat", "");
  dir_.Write("date.dat", Int32Bytes(19940306));
  std::vector<AdSpec> sale;
  // Odd numbers get the recent date and even ones the old date, so expiry has to pick out every
  // second ad and keep the order of the other 100.
  for (int i = 0; i < 200; ++i)
    sale.push_back({"P", i % 2 ? 19940301 : 19931101, std::string("s").append(std::to_string(i))});
  dir_.Write("For_Sale.DAT", AdsBytes(sale));
  dir_.Write("Cars.DAT", AdsBytes({{"Q", 19931001, "old"}, {"Q", 19940305, "new"}}));
  Type("\r");  // each node's copy of the keyboard answers its maintenance prompt
  std::vector<pid_t> kids;
  // All nodes start with date.dat still at 19940306, so they compete for the same day's
  // maintenance.
  for (int node = 0; node < kNodes; ++node) kids.push_back(StartChild([] { ads::StartUpAds(); }));
  for (pid_t k : kids) ASSERT_EQ(WaitChild(k), 0);
  std::vector<std::string> kept;
  for (int i = 1; i < 200; i += 2) kept.push_back(std::string("s").append(std::to_string(i)));
  EXPECT_EQ(Headings(dir_.Read("For_Sale.DAT")), kept);
  EXPECT_EQ(Headings(dir_.Read("Cars.DAT")), (std::vector<std::string>{"new"}));
  EXPECT_EQ(dir_.Read("date.dat"), Int32Bytes(19940307));
  for (const char* left : {"lock.rec", "For_Sale.TMP", "For_Sale.OLD", "Cars.TMP", "Cars.OLD"}) {
    EXPECT_FALSE(dir_.Exists(left)) << left;
  }
}

}  // namespace
}  // namespace adstest
