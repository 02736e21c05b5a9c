#include "ads/new_ad_scan.h"

#include "ads/ads_file.h"
#include "ads/ads_prompts.h"
#include "ads/ads_session.h"
#include "ads/date_number.h"
#include "ads/read_ads.h"
#include "ads/reader_file.h"
#include "ads/reply.h"
#include "ads/rules.h"
#include "doorkit/console.h"
#include "doorkit/door_session.h"
#include "platform/dos_file.h"

namespace ads {
namespace {

using doorkit::DoorSetColor;
using doorkit::DoorWrite;
using doorkit::DoorWriteLn;

// Shows the new ads of the current category. The data file stays open while the
// caller reads and replies; what other nodes change meanwhile is what is read next.
void ScanCategory(int32_t since) {
  AdsSession& a = Ads();
  const std::string& name = Rules().CategoryNames[a.CurrentCategory];
  platform::DosFile f;
  platform::FileCloser f_closer(f);
  OpenDataFileToRead(CurrentDataFile(), f);
  for (int16_t p = 1; p <= a.CategoryAdCount; ++p) {
    // The file shrank meanwhile: nothing more to read.
    if (!ReadAd(f, p, a.CurrentAd)) break;
    a.FetchedAd = a.CurrentAd;
    if (a.CurrentAd.PostDate < since) continue;
    DoorSetColor(11, 0);
    DoorWrite("   Found a new ad in ");
    DoorWriteLn(name);
    DoorWrite("   Please press <Enter> to read.");
    WaitForEnter();
    a.CurrentAdNumber = p;
    ShowAd();
    CommandPiece('R', "eply, or ", "          ");
    CommandPiece('N', "ext: ");
    if (ReadChoiceKey("RN") == 'R') ReplyToAd();
    doorkit::DoorClearScreen();
  }
  CloseDataFile(f);
}

}  // namespace

void ScanNewAds() {
  AdsSession& a = Ads();
  int32_t since = RecordScanDate(doorkit::Session().UserName, TodayDateNumber());
  doorkit::DoorClearScreen();
  const AdsRules& r = Rules();
  for (int c = 1; c <= r.CategoryCount; ++c) {
    a.CurrentCategory = static_cast<int16_t>(c);
    a.CategoryAdCount = CountAds(CurrentDataFile());
    DoorSetColor(11, 0);
    DoorWriteLn("");
    DoorWrite(" Now checking ");
    DoorWriteLn(r.CategoryNames[c]);
    if (a.CategoryAdCount > 0) ScanCategory(since);
  }
  DoorSetColor(11, 0);
  DoorWriteLn("");
  DoorWriteLn(" All of the categories have been checked.");
  DoorWrite(" Please press <Enter> to continue.");
  WaitForEnter();
}

}  // namespace ads
