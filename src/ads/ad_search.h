// Finding ads by words across every category: the words a caller typed, the test of
// one record against them, and the pass over the data files that gathers the newest
// matches.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ads/ad_record.h"

namespace ads {

constexpr int kSearchTextWidth = 40;  // what the caller may type
constexpr int kMaxSearchHits = 200;   // the most ads a search lists

// A CP437 byte as words are compared: letters lower-case and without their accents
// (É and é are e, Ü is u, Æ is æ), digits as they are, 0 for everything else, which
// separates words.
uint8_t FoldForSearch(uint8_t c);

// The words of a search: the runs of letters and digits in what was typed, folded.
// None when the text holds no letter or digit.
std::vector<std::string> SearchWords(std::string_view typed);

// Whether every word begins a word of the ad's heading, its lines or, unless the ad
// is anonymous, its poster's name. `record` is an ad's 422 bytes as stored.
bool AdMatches(const uint8_t* record, const std::vector<std::string>& words);

// Bytes a buffer handed to MatchRecords must hold after its last record; the scan
// reads that far ahead, and looks at nothing it finds there.
constexpr size_t kScanPadding = 128;
// Calls `on_match` with the index of every record among `count` whose ad matches
// `words` (one or more), in order.
void MatchRecords(const uint8_t* records, size_t count, const std::vector<std::string>& words,
                  const std::function<void(size_t index)>& on_match);

struct SearchHit {
  int16_t Category = 0;
  int16_t AdNumber = 0;  // where it was when it was read
  AdRecord Ad;
};

// The ads that matched: the newest first (the later date; on one day the lower
// category, then the later ad of it), at most kMaxSearchHits of them, and how many
// matched in all.
struct SearchResult {
  std::vector<SearchHit> Hits;
  int64_t Matches = 0;
};

// Gathers the newest kMaxSearchHits of the matches offered to it. The records are
// kept as they were read and decoded only at the end, since most matches of a large
// search are pushed out again by newer ones.
class HitCollector {
 public:
  void Offer(int16_t category, int16_t ad_number, const uint8_t* record);
  SearchResult Finish();

  struct Kept {
    int32_t date;
    int16_t category, ad_number;
    std::array<uint8_t, kAdRecordSize> record;
  };

 private:
  std::vector<Kept> heap_;  // the oldest kept match on top
  int64_t matches_ = 0;
};

// Every category's ads matched against `words`, each data file read in pieces through
// one buffer under the AdsLock, which is given up before the next file. A data file
// that two categories share is read once, for the first. A failing read ends the
// program.
SearchResult FindMatchingAds(const std::vector<std::string>& words);

}  // namespace ads
