#include "ads/ad_search.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "ads/ads_file.h"
#include "ads/ads_lock.h"
#include "ads/rules.h"
#include "doorkit/text.h"
#include "platform/bytes.h"
#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "platform/program_end.h"

namespace ads {
namespace {

constexpr std::array<uint8_t, 256> MakeFoldTable() {
  std::array<uint8_t, 256> t{};
  for (int c = '0'; c <= '9'; ++c) t[c] = static_cast<uint8_t>(c);
  for (int c = 'a'; c <= 'z'; ++c) t[c] = static_cast<uint8_t>(c);
  for (int c = 'A'; c <= 'Z'; ++c) t[c] = static_cast<uint8_t>(c + 32);
  // The letters of code page 437 above 127, each as the letter it is read as:
  // 0x80-0x9A are Ç ü é â ä à å ç ê ë è ï î ì Ä Å É æ Æ ô ö ò û ù ÿ Ö Ü.
  constexpr const char* kHigh = "cueaaaaceeeiiiaae\x91\x91ooouuyou";
  for (int i = 0; kHigh[i] != 0; ++i) t[0x80 + i] = static_cast<uint8_t>(kHigh[i]);
  constexpr const char* kAcute = "aiounn";  // 0xA0-0xA5: á í ó ú ñ Ñ
  for (int i = 0; kAcute[i] != 0; ++i) t[0xA0 + i] = static_cast<uint8_t>(kAcute[i]);
  t[0xE1] = 0xE1;  // ß
  return t;
}

constexpr std::array<uint8_t, 256> kFold = MakeFoldTable();

// The longest folded text of an ad: name, heading and five lines, each followed by a
// separator.
constexpr size_t kFoldedMax = (kPosterNameWidth + 1) + (kHeadingWidth + 1) +
                              static_cast<size_t>(kTextLineCount) * (kTextLineWidth + 1);

// Appends the folded text field at `offset` (a length byte, then up to `width` bytes)
// and a separator.
void AppendFolded(const uint8_t* record, int offset, int width, uint8_t* out, size_t& len) {
  const size_t n = std::min<size_t>(record[offset], static_cast<size_t>(width));
  const uint8_t* text = record + offset + 1;
  for (size_t i = 0; i < n; ++i) out[len++] = kFold[text[i]];
  out[len++] = 0;
}

// Whether `word` begins one of the words of `text` (folded, 0 between words).
bool BeginsAWord(const uint8_t* text, size_t len, const std::string& word) {
  const size_t n = word.size();
  if (n > len) return false;
  const auto first = static_cast<uint8_t>(word[0]);
  for (size_t p = 0; p + n <= len; ++p) {
    if (text[p] == first && (p == 0 || text[p - 1] == 0) &&
        std::memcmp(text + p, word.data(), n) == 0) {
      return true;
    }
  }
  return false;
}

// Sixteen bytes at a time, in the vector registers of every x86-64 and ARM64 machine.
typedef uint8_t Bytes16 __attribute__((vector_size(16)));

Bytes16 Load16(const uint8_t* p) {
  Bytes16 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

Bytes16 Splat(uint8_t b) {
  Bytes16 v;
  std::memset(&v, b, sizeof v);
  return v;
}

bool AnySet(Bytes16 m) {
  uint64_t half[2];
  std::memcpy(half, &m, sizeof half);
  return (half[0] | half[1]) != 0;
}

// The rough test that lets most of a data file pass unexamined: the positions where
// the first two letters of one word could stand. A byte can stand for a folded letter
// x when it is x in either case, or when it is above 127 (an accented letter, sorted
// out by the exact test); after a one-letter word anything may follow.
struct Prefilter {
  Bytes16 first, second, any_second;

  explicit Prefilter(const std::string& word) {
    first = Splat(static_cast<uint8_t>(word[0]));
    second = Splat(static_cast<uint8_t>(word.size() > 1 ? word[1] : 0));
    any_second = Splat(word.size() > 1 ? 0 : 0xFF);
  }
  // A mask of the positions p..p+15 that may begin the word.
  Bytes16 At(const uint8_t* p) const {
    const Bytes16 a = Load16(p), b = Load16(p + 1);
    const Bytes16 high = Splat(0x80), lower = Splat(0x20);
    const auto ma = (Bytes16)(((a | lower) == first) | (a >= high));
    const auto mb = (Bytes16)(((b | lower) == second) | (b >= high)) | any_second;
    return ma & mb;
  }
};

// The word whose first two letters are least likely to stand by chance: the longest.
const std::string& AnchorWord(const std::vector<std::string>& words) {
  const std::string* best = &words[0];
  for (const std::string& w : words) {
    if (w.size() > best->size()) best = &w;
  }
  return *best;
}

// Whether the ad of that date, category and number is newer than `b`.
bool Newer(int32_t date, int16_t category, int16_t ad_number, const SearchHit& b) {
  if (date != b.Ad.PostDate) return date > b.Ad.PostDate;
  if (category != b.Category) return category < b.Category;
  return ad_number > b.AdNumber;
}

bool NewerHit(const SearchHit& a, const SearchHit& b) {
  return Newer(a.Ad.PostDate, a.Category, a.AdNumber, b);
}

}  // namespace

uint8_t FoldForSearch(uint8_t c) { return kFold[c]; }

std::vector<std::string> SearchWords(std::string_view typed) {
  std::vector<std::string> words;
  std::string word;
  for (char c : typed) {
    const uint8_t f = kFold[static_cast<uint8_t>(c)];
    if (f != 0) {
      word.push_back(static_cast<char>(f));
    } else if (!word.empty()) {
      words.push_back(std::move(word));
      word.clear();
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

bool AdMatches(const uint8_t* record, const std::vector<std::string>& words) {
  uint8_t text[kFoldedMax];
  size_t len = 0;
  // An anonymous ad's name is hidden from callers, so it finds nothing either.
  if (record[kAnonymousOffset] != 1) {
    AppendFolded(record, kPosterNameOffset, kPosterNameWidth, text, len);
  }
  AppendFolded(record, kHeadingOffset, kHeadingWidth, text, len);
  for (int k = 0; k < kTextLineCount; ++k) {
    AppendFolded(record, kTextLinesOffset + k * kTextLineStride, kTextLineWidth, text, len);
  }
  return std::all_of(words.begin(), words.end(),
                     [&](const std::string& w) { return BeginsAWord(text, len, w); });
}

void MatchRecords(const uint8_t* records, size_t count, const std::vector<std::string>& words,
                  const std::function<void(size_t index)>& on_match) {
  if (words.empty() || count == 0) return;
  const Prefilter filter(AnchorWord(words));
  const size_t bytes = count * kAdRecordSize;
  // The rough test runs over the whole buffer, lengths and unused bytes included; a
  // record is looked at closely only where it finds something, and then only once.
  size_t next_record = 0;  // the records before it have been decided
  for (size_t block = 0; block < bytes; block += 64) {
    const Bytes16 any = filter.At(records + block) | filter.At(records + block + 16) |
                        filter.At(records + block + 32) | filter.At(records + block + 48);
    if (!AnySet(any)) continue;
    for (size_t at = block; at < block + 64 && at < bytes; at += 16) {
      const Bytes16 m = filter.At(records + at);
      for (size_t k = 0; k < 16 && at + k < bytes; ++k) {
        if (m[k] == 0) continue;
        const size_t r = (at + k) / kAdRecordSize;
        if (r < next_record) continue;
        next_record = r + 1;
        if (AdMatches(records + r * kAdRecordSize, words)) on_match(r);
      }
    }
  }
}

void HitCollector::Offer(int16_t category, int16_t ad_number, const uint8_t* record) {
  ++matches_;
  const int32_t date = platform::GetI32(record + kPostDateOffset);
  if (heap_.size() >= static_cast<size_t>(kMaxSearchHits)) {
    if (!Newer(date, category, ad_number, heap_.front())) return;
    std::pop_heap(heap_.begin(), heap_.end(), NewerHit);
    heap_.pop_back();
  }
  heap_.push_back(SearchHit{category, ad_number, DecodeAdRecord(record)});
  std::push_heap(heap_.begin(), heap_.end(), NewerHit);
}

SearchResult HitCollector::Finish() {
  SearchResult r;
  r.Matches = matches_;
  r.Hits = std::move(heap_);
  std::sort(r.Hits.begin(), r.Hits.end(), NewerHit);
  heap_.clear();
  matches_ = 0;
  return r;
}

SearchResult FindMatchingAds(const std::vector<std::string>& words) {
  HitCollector hits;
  if (words.empty()) return hits.Finish();
  // A few hundred records at a time: the buffer stays in the processor's cache while
  // it is scanned, and memory does not grow with the files.
  constexpr int64_t kChunkRecords = 512;
  std::vector<uint8_t> buf(static_cast<size_t>(kChunkRecords) * kAdRecordSize + kScanPadding);
  const AdsRules& rules = Rules();
  std::vector<std::string> searched;
  for (int c = 1; c <= rules.CategoryCount; ++c) {
    const std::string& data = rules.DataFileNames[c];
    std::string key = doorkit::UpperCase(data);
    if (std::find(searched.begin(), searched.end(), key) != searched.end()) continue;
    searched.push_back(std::move(key));
    AdsLockScope lock;
    platform::DosFile f;
    platform::FileCloser f_closer(f);
    CheckFile(platform::FileOpen(data, platform::FileAccess::kRead, f), data);
    int64_t size = 0;
    CheckFile(platform::FileSize(f, size), data);
    const int64_t count = std::min<int64_t>(size / kAdRecordSize, kMaxAds);
    for (int64_t first = 0; first < count; first += kChunkRecords) {
      const int64_t n = std::min(kChunkRecords, count - first);
      const size_t want = static_cast<size_t>(n) * kAdRecordSize;
      size_t done = 0;
      CheckFile(platform::FileReadAt(f, first * kAdRecordSize, buf.data(), want, done), data);
      // Under the lock the records just counted are there: a short read is damage.
      if (done != want) platform::RunTimeError(platform::kDosReadPastEnd, data);
      std::memset(buf.data() + want, 0, kScanPadding);
      MatchRecords(buf.data(), static_cast<size_t>(n), words, [&](size_t i) {
        hits.Offer(static_cast<int16_t>(c),
                   static_cast<int16_t>(first + static_cast<int64_t>(i) + 1),
                   buf.data() + i * kAdRecordSize);
      });
    }
    CheckFile(platform::FileClose(f), data);
  }
  return hits.Finish();
}

}  // namespace ads
