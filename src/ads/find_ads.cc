/*
 * Runs the search by words: the caller types words, gets a list of matching ads from every
 * category, and picks hits to read and answer. FindAds turns the typed line into words and hands
 * the SearchResult to ChooseHits, which lists it and passes a picked index to ReadHits. That one
 * result goes by reference down this path, so a hit dropped while reading is missing from the next
 * listing. ReadHits also changes the session: it sets the current category before asking for the
 * data file, and makes the found ad current before showing it.
 */
#include "ads/find_ads.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "ads/ad_search.h"
#include "ads/ads_file.h"
#include "ads/ads_prompts.h"
#include "ads/ads_session.h"
#include "ads/date_number.h"
#include "ads/line_editor.h"
#include "ads/pager.h"
#include "ads/read_ads.h"
#include "ads/reply.h"
#include "ads/rules.h"
#include "doorkit/console.h"
#include "doorkit/text.h"

namespace ads {
namespace {

using doorkit::DoorSetColor;
using doorkit::DoorWrite;
using doorkit::DoorWriteLn;

// Shared by the header and the hit rows, so that their columns line up.
constexpr size_t kCategoryColumn = 16;

// `s` cut or filled with blanks to `width`; `right` puts the blanks first.
std::string Column(std::string_view s, size_t width, bool right = false) {
  // The cut comes first, so `width - out.size()` cannot go below zero. "7" to width 3 with `right`
  // gives two blanks and the 7.
  std::string out(s.substr(0, std::min(s.size(), width)));
  const std::string pad(width - out.size(), ' ');
  return right ? pad + out : out + pad;
}

void ShowHelp() {
  doorkit::DoorClearScreen();
  DoorWriteLn("");
  DoorSetColor(11, 0);
  DoorWriteLn("     Find ads in every category by the words in them.");
  DoorWriteLn("");
  DoorSetColor(10, 0);
  DoorWriteLn("     An ad is found when it holds all the words you give, in any order,");
  DoorWriteLn("     in its heading, its lines or its poster's name.  A word also finds");
  DoorWriteLn("     the longer words it begins: bik finds bike and biking, but not");
  // The hex escape takes in every hex digit after it, so the character that follows \x82 must not
  // be one; the full stop ends it here.
  DoorWriteLn("     motorbike.  Capitals and accents make no difference: cafe finds Caf\x82.");
  DoorWriteLn("     Press <Enter> alone to go back to the menu.");
  DoorWriteLn("");
}

// A heading starts after 42 columns: 3+2 for the number, 16+1 for the category, 5+2 for the ad's
// number, 11+2 for the date. The header in ListHits is built to the same sum, so change both
// together.
void HitLine(int number, const SearchHit& h) {
  WriteIn(12, 0, Column(doorkit::IntText(number), 3, true) + "  ");
  WriteIn(10, 0,
          Column(doorkit::WithoutControlBytes(Rules().CategoryNames[h.Category]), kCategoryColumn) +
              " ");
  WriteIn(11, 0,
          Column(doorkit::IntText(h.AdNumber), 5, true) + "  " +
              Column(FormatDateNumber(h.Ad.PostDate), 11) + "  ");
  DoorSetColor(15, 0);
  DoorWriteLn(doorkit::WithoutControlBytes(h.Ad.Heading));
}

// The list of hits, paged, from a cleared screen.
void ListHits(const SearchResult& r) {
  doorkit::DoorClearScreen();
  Pager pager;
  if (PagerNextLine(pager)) {
    DoorSetColor(11, 0);
    // Built by appending: GCC 12 warns falsely of overlapping copies in "x" + string.
    std::string count(" ");
    count += doorkit::IntText(r.Matches);
    count += r.Matches == 1 ? " ad matches:" : " ads match, the newest first:";
    DoorWriteLn(count);
  }
  if (PagerNextLine(pager)) {
    DoorSetColor(9, 0);
    std::string heads("  #  ");
    heads += Column("Category", kCategoryColumn) + "    Ad  " + Column("Posted on", 11);
    heads += "  Heading";
    DoorWriteLn(heads);
  }
  // The index is tested before the pager is asked, so no line is requested past the last hit.
  for (size_t i = 0; i < r.Hits.size() && PagerNextLine(pager); ++i) {
    HitLine(static_cast<int>(i + 1), r.Hits[i]);
  }
  // Matches can be larger than the list: 250 matches with 100 hits held leave 150 to mention.
  // ReadHits lowers both by one when it drops a hit, which keeps this difference right.
  const int64_t more = r.Matches - static_cast<int64_t>(r.Hits.size());
  if (more > 0 && PagerNextLine(pager)) {
    DoorSetColor(14, 0);
    std::string rest("     ... and ");
    rest += doorkit::IntText(more);
    rest += " more, not listed.  More words find fewer ads.";
    DoorWriteLn(rest);
  }
  if (PagerNextLine(pager)) DoorWriteLn("");
}

// Told when the ad of a hit is no longer in its category; waits for Enter.
void RemovedNotice() {
  doorkit::DoorClearScreen();
  DoorWriteLn("");
  DoorWriteLn("");
  DoorSetColor(14, 0);
  DoorWriteLn("    Sorry, this ad has been removed meanwhile.");
  DoorWriteLn("");
  DoorWrite("    Please press <Enter> to continue");
  WaitForEnter();
}

// Shows hit k and those the caller moves on to, until Q or past either end. A hit
// whose ad has gone is told, dropped from the list, and ends the reading.
void ReadHits(SearchResult& r, size_t k) {
  AdsSession& a = Ads();
  for (;;) {
    // Taken anew in each round because `k` moves. Erasing from the list makes this reference
    // invalid, so the branch that erases returns without using it again.
    SearchHit& h = r.Hits[k];
    // CurrentDataFile() takes no category, so the session's must be set before the call;
    // neighbouring hits may lie in different categories.
    a.CurrentCategory = h.Category;
    const std::optional<FoundAd> found = FetchSameAd(CurrentDataFile(), h.AdNumber, h.Ad);
    if (!found) {
      RemovedNotice();
      r.Hits.erase(r.Hits.begin() + static_cast<std::ptrdiff_t>(k));
      --r.Matches;
      return;
    }
    MakeCurrent(found->ad, found->number);
    // The ad may have moved since the search, so its new number is kept for the next listing and
    // the next fetch.
    h.AdNumber = found->number;
    ShowAd();
    CommandPiece('R', "eply, ", "          ");
    CommandPiece('N', "ext hit, ");
    CommandPiece('P', "revious hit or ");
    CommandPiece('Q', "uit: ");
    // After a reply the loop fetches and shows the same hit again. For N and P the end is tested
    // before `k` changes, as `k` is unsigned and must stay inside the list.
    switch (ReadChoiceKey("RNPQ")) {
      case 'R':
        ReplyToAd();
        break;
      case 'N':
        if (k + 1 == r.Hits.size()) return;
        ++k;
        break;
      case 'P':
        if (k == 0) return;
        --k;
        break;
      default:
        return;
    }
  }
}

// The list, and the hits the caller picks from it, until Enter or Q.
void ChooseHits(SearchResult& r) {
  for (;;) {
    // ReadHits may have dropped the last hit, which leaves nothing to list.
    if (r.Hits.empty()) return;
    ListHits(r);
    WriteIn(10, 0, "Number to read, or <Enter> to quit: ");
    for (;;) {
      DoorSetColor(15, 0);
      std::string answer;
      doorkit::DoorReadLine(answer);
      if (answer.size() > 3) answer.resize(3);
      if (answer.empty() || answer == "Q" || answer == "q") return;
      int32_t n = 0;
      // The range check is what lets ReadHits index without one. A wrong answer only repeats the
      // prompt; after reading, the break leads back to a freshly drawn list.
      if (doorkit::ParseNumberAfterBlanks(answer, n) && n >= 1 &&
          n <= static_cast<int32_t>(r.Hits.size())) {
        ReadHits(r, static_cast<size_t>(n - 1));
        break;
      }
      WriteIn(10, 0, "Number to read, or <Enter> to quit: ");
    }
  }
}

}  // namespace

void FindAds() {
  bool help_shown = false;
  for (;;) {
    // ShowHelp clears the screen, so it is skipped after a search without hits, where it would
    // wipe out "No ads match." It is shown again after a list has been on the screen.
    if (!help_shown) ShowHelp();
    help_shown = true;
    WriteIn(10, 0, "Find ads with these words: ");
    const std::string typed = EditShortLine(kSearchTextWidth);
    DoorWriteLn("");
    const std::vector<std::string> words = SearchWords(typed);
    // The test is on the words, not on the typed text, so a line that yields no word also ends the
    // search.
    if (words.empty()) return;
    SearchResult r = FindMatchingAds(words);
    if (r.Hits.empty()) {
      DoorSetColor(14, 0);
      DoorWriteLn("No ads match.");
      DoorWriteLn("");
      continue;
    }
    ChooseHits(r);
    help_shown = false;
  }
}

}  // namespace ads
