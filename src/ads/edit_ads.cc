#include "ads/edit_ads.h"

#include <string>

#include "ads/ad_record.h"
#include "ads/ads_file.h"
#include "ads/ads_html.h"
#include "ads/ads_lock.h"
#include "ads/ads_log.h"
#include "ads/ads_prompts.h"
#include "ads/ads_session.h"
#include "ads/echo_export.h"
#include "ads/kept_ad.h"
#include "ads/line_editor.h"
#include "ads/remote_ads.h"
#include "doorkit/console.h"
#include "doorkit/door_session.h"
#include "doorkit/text.h"
#include "platform/dos_file.h"

namespace ads {
namespace {

using doorkit::DoorSetColor;
using doorkit::DoorWrite;
using doorkit::DoorWriteLn;

// An ad is the caller's own when its poster is the caller's name cut to 30 and it was
// posted on this board: one from another board is nobody's here, whatever its name.
bool IsOwnAd(const AdRecord& ad, const RemoteAds& remote) {
  return ad.PosterName == doorkit::Session().UserName.substr(0, kPosterNameWidth) &&
         FindRemoteAd(remote, Ads().CurrentCategory, ad) == nullptr;
}

// Lists the own ads; returns how many there are. They are gathered under the lock
// and written after it is released: a caller who holds up the output (XOFF, or by
// not reading) must not hold up every other node.
int ListOwnAds() {
  AdsSession& a = Ads();
  AdsLockScope lock;
  std::vector<uint8_t> all = ReadAllRecords(CurrentDataFile());
  lock.Release();
  const RemoteAds remote = LoadRemoteAds();
  a.CategoryAdCount = static_cast<int16_t>(all.size() / kAdRecordSize);
  int own = 0;
  for (int j = 1; j <= a.CategoryAdCount; ++j) {
    AdRecord ad = DecodeAdRecord(all.data() + static_cast<size_t>(j - 1) * kAdRecordSize);
    if (!IsOwnAd(ad, remote)) continue;
    DoorWrite("   ");
    DoorSetColor(11, 0);
    doorkit::DoorWriteInt(static_cast<int16_t>(j));
    DoorWrite(". ");
    DoorSetColor(13, 0);
    DoorWriteLn(doorkit::WithoutControlBytes(ad.Heading));
    ++own;
  }
  return own;
}

// Asks for the number of an own ad and fetches it. False on an empty answer.
bool ChooseOwnAd() {
  AdsSession& a = Ads();
  for (;;) {
    WriteIn(10, 0, "Number of ad or <Enter> to quit: ");
    DoorSetColor(15, 0);
    std::string answer;
    doorkit::DoorReadLine(answer);
    if (answer.empty()) return false;
    // The whole answer: a category holds up to 32767 ads, and a number cut short
    // would name another ad.
    int32_t n = 0;
    if (!doorkit::ParseNumberAfterBlanks(answer, n) || n < 1 || n > a.CategoryAdCount) continue;
    a.CurrentAdNumber = static_cast<int16_t>(n);
    // A number that no longer names an ad (another node deleted some) asks again.
    const std::optional<AdRecord> ad = FetchAd(CurrentDataFile(), a.CurrentAdNumber);
    if (!ad) continue;
    MakeCurrent(*ad);
    if (IsOwnAd(*ad, LoadRemoteAds())) return true;
  }
}

// One line saying the caller's ad is gone, then Enter.
void GoneNotice(std::string_view what) {
  DoorWriteLn("");
  WriteIn(14, 0, what);
  DoorWriteLn("");
  WriteIn(10, 0, "Please press <Enter> to continue.");
  WaitForEnter();
}

void Ruler() {
  DoorSetColor(9, 0);
  DoorWrite("     ");
  DoorWriteLn(kRuler70);
}

// The edit screen of the current ad; returns on Q.
void EditAd() {
  AdsSession& a = Ads();
  for (;;) {
    AdRecord& ad = a.CurrentAd;
    doorkit::DoorClearScreen();
    DoorSetColor(10, 0);
    DoorWriteLn("  This is the ad you posted:");
    DoorWriteLn("");
    WriteIn(12, 0, "A.   ");
    DoorSetColor(15, 1);
    DoorWriteLn(doorkit::WithoutControlBytes(ad.Heading));
    WriteIn(12, 0, "B.   ");
    DoorSetColor(15, 0);
    DoorWriteLn(ad.Anonymous == 1 ? "Anonymous=Yes" : "Anonymous=No");
    Ruler();
    for (int k = 1; k <= kTextLineCount; ++k) {
      WriteIn(12, 0, std::to_string(k) + ".   ");
      DoorSetColor(15, 0);
      DoorWriteLn(doorkit::WithoutControlBytes(ad.TextLines[k - 1]));
    }
    Ruler();
    DoorSetColor(10, 0);
    DoorWriteLn("");
    DoorWrite("Entry to edit or Q to quit: ");
    DoorSetColor(15, 0);
    uint8_t key = ReadChoiceKey("12345ABQ");
    DoorWriteLn(std::string(1, static_cast<char>(key)));
    DoorWriteLn("");
    DoorSetColor(10, 0);
    if (key == 'Q') return;
    if (key == 'B') continue;
    if (key == 'A') {
      DoorWriteLn("Please key your new header and press <Enter> when finished:");
      DoorWriteLn("=========|=========|=========|");
      ad.Heading = EditHeadingLine().substr(0, kHeadingWidth);
    } else {
      DoorWriteLn("Please key your new line and press <Enter> when finished:");
      DoorWriteLn(kRuler70);
      // A line edited alone starts empty: nothing carries into it.
      ad.TextLines[key - '1'] = EditLastLine("").substr(0, kTextLineWidth);
    }
    DoorWriteLn("");
    // StoreAd finds the ad where other nodes' removals have moved it; only when it is
    // gone is the change lost, and the caller is told so.
    const AdRecord before = a.FetchedAd;
    if (!SaveKeepingTheAd(a.CurrentAd, a.CurrentCategory, [&] {
          const std::optional<FoundAd> stored =
              StoreAd(CurrentDataFile(), a.CurrentAdNumber, a.FetchedAd, a.CurrentAd);
          if (stored) MakeCurrent(stored->ad, stored->number);
          return stored.has_value();
        })) {
      GoneNotice("Sorry, this ad has been removed meanwhile: your change was not saved.");
      return;
    }
    ExportAdChange(a.CurrentCategory, &before, &a.CurrentAd);
    RefreshAdsSiteIfSet();
  }
}
}  // namespace

void EditOwnAds() {
  AdsSession& a = Ads();
  doorkit::DoorClearScreen();
  DoorWriteLn("");
  DoorSetColor(10, 0);
  DoorWriteLn("You posted the following ads in this section:");
  DoorWriteLn("");
  if (ListOwnAds() == 0) {
    DoorSetColor(10, 0);
    DoorWriteLn("Sorry, there are no ads in this section posted by you.");
    DoorWrite("Please press <Enter> to continue.");
    WaitForEnter();
    return;
  }
  DoorWriteLn("");
  if (!ChooseOwnAd()) return;
  DoorSetColor(10, 0);
  DoorWriteLn("");
  DoorWriteLn("Would you like to edit this ad or delete it?");
  DoorWrite("     [E or D]: ");
  DoorSetColor(15, 0);
  uint8_t key = ReadChoiceKey("ED");
  DoorWriteLn(std::string(1, static_cast<char>(key)));
  if (key == 'E') {
    EditAd();
    return;
  }
  WriteIn(10, 0, "Are you sure? [Y or N]: ");
  DoorSetColor(15, 0);
  key = ReadChoiceKey("YN");
  DoorWriteLn(std::string(1, static_cast<char>(key)));
  if (key == 'Y') {
    DoorWriteLn("Please wait a moment...");
    // Only the ad the caller chose, wherever other nodes' removals have moved it.
    AdRecord chosen = a.FetchedAd;
    if (!DeleteAd(CurrentDataFile(), a.CurrentAdNumber, &chosen)) {
      GoneNotice("Sorry, this ad had already been removed.");
    } else {
      ExportAdChange(a.CurrentCategory, &chosen, nullptr);
      RefreshAdsSiteIfSet();
    }
  }
}

}  // namespace ads
