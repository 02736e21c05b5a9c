/*
 * Draws the category menu for the session's mode, turns one key into a category number and hands
 * over to reading, posting or editing. The category and its ad count are stored in the shared
 * session first; NoAdsNotice, for one, takes the category from there. When the chosen screen
 * returns, the menu is drawn again, while Q and N go back to the caller.
 */
#include "ads/area_menu.h"

#include "ads/ads_file.h"
#include "ads/ads_prompts.h"
#include "ads/ads_session.h"
#include "ads/edit_ads.h"
#include "ads/new_ad_scan.h"
#include "ads/post_ad.h"
#include "ads/read_ads.h"
#include "ads/rules.h"
#include "doorkit/console.h"
#include "doorkit/key_input.h"

namespace ads {
namespace {

using doorkit::DoorSetColor;
using doorkit::DoorWrite;
using doorkit::DoorWriteLn;

constexpr const char* kIndent = "          ";

const char* Question(AdsMode mode) {
  switch (mode) {
    case AdsMode::kRead:
      return "     In which area would you like to view the ads?";
    case AdsMode::kPost:
      return "     In which area would you like to post your ad?";
    case AdsMode::kEdit:
      return "     In which area did you post the ad you would like to edit?";
  }
  return "";
}

void DrawAreaMenu() {
  const AdsRules& r = Rules();
  doorkit::DoorClearScreen();
  DoorWriteLn("");
  DoorWriteLn("");
  DoorSetColor(10, 0);
  DoorWriteLn(Question(Ads().MenuMode));
  DoorWriteLn("");
  // Categories count from 1, so the number shown, the key pressed and the index into CategoryNames
  // are the same.
  for (int i = 1; i <= r.CategoryCount; ++i) {
    ChoiceLine(kIndent, std::to_string(i), r.CategoryNames[i]);
  }
  DoorWriteLn("");
  if (Ads().MenuMode == AdsMode::kRead) ChoiceLine(kIndent, "N", "New ads");
  ChoiceLine(kIndent, "Q", "Quit");
  DoorWriteLn("");
  DoorWrite("     Enter an Option: ");
  DoorSetColor(15, 0);
}

}  // namespace

void NoAdsNotice() {
  DoorWriteLn("");
  DoorWriteLn("");
  DoorSetColor(11, 0);
  DoorWrite("Sorry, there are no ads in the ");
  DoorWrite(Rules().CategoryNames[Ads().CurrentCategory]);
  DoorWriteLn(" section");
  DoorSetColor(10, 0);
  DoorWrite("Please press <Enter> to continue");
  WaitForEnter();
}

void AreaMenu() {
  AdsSession& a = Ads();
  for (;;) {
    DrawAreaMenu();
    int category = 0;
    for (;;) {
      uint8_t key = doorkit::DoorGetKey();
      if (key == 'Q' || key == 'q') {
        DoorWrite(std::string(1, static_cast<char>(key)));
        return;
      }
      if (key == 'N' || key == 'n') {
        DoorWriteLn(std::string(1, static_cast<char>(key)));
        ScanNewAds();
        return;
      }
      // '3' (51) less '0' (48) gives 3. Zero stands for a key that is not a digit from 1 to 9; it
      // fails the range test, as '7' does with four categories, and the loop reads the next key
      // without drawing the menu again.
      int digit = (key >= '1' && key <= '9') ? key - '0' : 0;
      if (digit >= 1 && digit <= Rules().CategoryCount) {
        category = digit;
        break;
      }
    }
    a.CurrentCategory = static_cast<int16_t>(category);
    // Counted anew at each choice, since ads may have been added or removed since the last one.
    a.CategoryAdCount = CountAds(CurrentDataFile());
    switch (a.MenuMode) {
      case AdsMode::kRead:
        if (a.CategoryAdCount == 0) {
          NoAdsNotice();
        } else {
          BrowseAds();
        }
        break;
      // No test for an empty category here: it must be able to take its first ad.
      case AdsMode::kPost:
        PostAd();
        break;
      case AdsMode::kEdit:
        if (a.CategoryAdCount == 0) {
          NoAdsNotice();
        } else {
          EditOwnAds();
        }
        break;
    }
  }
}

}  // namespace ads
