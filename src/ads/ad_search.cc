#include "ads/ad_search.h"

#include <algorithm>
#include <array>
#include <bit>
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
  const uint8_t* const end = text + len - n + 1;  // the last place it can begin
  for (const uint8_t* p = text; p < end; ++p) {
    p = static_cast<const uint8_t*>(std::memchr(p, word[0], static_cast<size_t>(end - p)));
    if (p == nullptr) return false;
    if ((p == text || p[-1] == 0) && std::memcmp(p, word.data(), n) == 0) return true;
  }
  return false;
}

constexpr std::array<bool, kAdRecordSize> MakeTextStarts() {
  std::array<bool, kAdRecordSize> t{};
  t[kPosterNameOffset + 1] = true;
  t[kHeadingOffset + 1] = true;
  for (int k = 0; k < kTextLineCount; ++k) t[kTextLinesOffset + k * kTextLineStride + 1] = true;
  return t;
}

constexpr std::array<bool, kAdRecordSize> kTextStarts = MakeTextStarts();

// Whether a byte above 127 can fold to `x`.
constexpr bool HasAccentedForms(uint8_t x) {
  for (int c = 0x80; c < 0x100; ++c) {
    if (kFold[c] == x) return true;
  }
  return false;
}

// Whether a word can begin at `offset` of the record: at the start of a text, or
// after a byte that is no letter or digit. (A letter inside a word, as bike in
// motorbike, is the rough test's most common false find.)
bool MayBeginAWord(const uint8_t* record, size_t offset) {
  return offset == 0 || kTextStarts[offset] || kFold[record[offset - 1]] == 0;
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

// Calls `f` with the index of each set byte of `m` (0 or 0xFF each), in order, until
// it returns true; returns whether one did.
template <typename F>
bool AnyOfSet(Bytes16 m, F f) {
  uint64_t half[2];
  std::memcpy(half, &m, sizeof half);
  for (size_t h = 0; h < 2; ++h) {
    // One bit of each byte, its highest, is enough.
    for (uint64_t bits = half[h] & 0x8080808080808080ull; bits != 0; bits &= bits - 1) {
      if (f(h * 8 + static_cast<size_t>(std::countr_zero(bits)) / 8)) return true;
    }
  }
  return false;
}

// The rough test that lets most of a data file pass unexamined: the positions where
// four letters of one word could stand, its first three and its last (which tells a
// word from the shorter words it begins). A byte can stand for a folded letter x
// when it is x in either case, or when it is above 127 and x is a letter that has
// accented forms (those are sorted out by the exact test); past the end of a word
// shorter than four anything may follow.
struct Prefilter {
  static constexpr int kLetters = 4;
  size_t offset[kLetters];
  Bytes16 letter[kLetters], accented[kLetters], any[kLetters];

  explicit Prefilter(const std::string& word) {
    const size_t n = word.size();
    for (int i = 0; i < kLetters; ++i) {
      const bool in_word = static_cast<size_t>(i) < n;
      // (A word past the longest a caller can type is looked at within that length,
      // so that the scan never reads further ahead than kScanPadding.)
      const size_t last = std::min<size_t>(n, kSearchTextWidth) - 1;
      offset[i] = i == kLetters - 1 && n > kLetters ? last : static_cast<size_t>(i);
      const uint8_t x = in_word ? static_cast<uint8_t>(word[offset[i]]) : 0;
      letter[i] = Splat(x);
      accented[i] = Splat(HasAccentedForms(x) ? 0xFF : 0);
      any[i] = Splat(in_word ? 0 : 0xFF);
    }
  }
  // A mask of the positions p..p+15 that may begin the word.
  Bytes16 At(const uint8_t* p) const {
    const Bytes16 high = Splat(0x80), lower = Splat(0x20);
    Bytes16 m = Splat(0xFF);
    for (int i = 0; i < kLetters; ++i) {
      const Bytes16 b = Load16(p + offset[i]);
      m &= (Bytes16)((b | lower) == letter[i]) | ((Bytes16)(b >= high) & accented[i]) | any[i];
    }
    return m;
  }
  // Whether the word may begin a word anywhere in the record (the buffer holds the
  // bytes read ahead after it).
  bool AnyIn(const uint8_t* record) const {
    for (size_t at = 0; at < kAdRecordSize; at += 16) {
      if (AnyOfSet(At(record + at), [&](size_t k) {
            return at + k < kAdRecordSize && MayBeginAWord(record, at + k);
          })) {
        return true;
      }
    }
    return false;
  }
};

// The word whose first letters are least likely to stand by chance: the longest.
const std::string& AnchorWord(const std::vector<std::string>& words) {
  const std::string* best = &words[0];
  for (const std::string& w : words) {
    if (w.size() > best->size()) best = &w;
  }
  return *best;
}

using Kept = HitCollector::Kept;

// Whether the ad of that date, category and number is newer than `b`.
bool Newer(int32_t date, int16_t category, int16_t ad_number, const Kept& b) {
  if (date != b.date) return date > b.date;
  if (category != b.category) return category < b.category;
  return ad_number > b.ad_number;
}

bool NewerKept(const Kept& a, const Kept& b) { return Newer(a.date, a.category, a.ad_number, b); }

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
  const std::string& anchor = AnchorWord(words);
  const Prefilter filter(anchor);
  std::vector<Prefilter> others;
  for (const std::string& w : words) {
    if (&w != &anchor) others.emplace_back(w);
  }
  const size_t bytes = count * kAdRecordSize;
  // The rough test runs over the whole buffer, lengths and unused bytes included; a
  // record is looked at closely only where it finds something, and then only once.
  size_t next_record = 0;  // the records before it have been decided
  for (size_t block = 0; block < bytes; block += 64) {
    const Bytes16 m[4] = {filter.At(records + block), filter.At(records + block + 16),
                          filter.At(records + block + 32), filter.At(records + block + 48)};
    if (!AnySet(m[0] | m[1] | m[2] | m[3])) continue;
    for (size_t j = 0; j < 4; ++j) {
      const size_t at = block + 16 * j;
      AnyOfSet(m[j], [&](size_t k) {
        const size_t pos = at + k;
        if (pos >= bytes) return true;
        const size_t r = pos / kAdRecordSize;
        const uint8_t* record = records + r * kAdRecordSize;
        if (r < next_record || !MayBeginAWord(record, pos - r * kAdRecordSize)) return false;
        next_record = r + 1;
        if (std::all_of(others.begin(), others.end(),
                        [&](const Prefilter& f) { return f.AnyIn(record); }) &&
            AdMatches(record, words)) {
          on_match(r);
        }
        return false;
      });
    }
  }
}

void HitCollector::Offer(int16_t category, int16_t ad_number, const uint8_t* record) {
  ++matches_;
  const int32_t date = platform::GetI32(record + kPostDateOffset);
  if (heap_.size() >= static_cast<size_t>(kMaxSearchHits)) {
    if (!Newer(date, category, ad_number, heap_.front())) return;
    std::pop_heap(heap_.begin(), heap_.end(), NewerKept);
    heap_.pop_back();
  }
  heap_.push_back(Kept{date, category, ad_number, {}});
  std::memcpy(heap_.back().record.data(), record, kAdRecordSize);
  std::push_heap(heap_.begin(), heap_.end(), NewerKept);
}

SearchResult HitCollector::Finish() {
  SearchResult r;
  r.Matches = matches_;
  std::sort(heap_.begin(), heap_.end(), NewerKept);
  r.Hits.reserve(heap_.size());
  for (const Kept& k : heap_) {
    r.Hits.push_back(SearchHit{k.category, k.ad_number, DecodeAdRecord(k.record.data())});
  }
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
