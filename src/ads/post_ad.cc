/*
 * Takes one ad from the caller and stores it in the current category. PostAd fills the session's
 * CurrentAd step by step, from the anonymity question through the heading to five text lines, and
 * nothing is stored until S is chosen. CurrentCategory must be set before the call. After a
 * successful store the change is exported and the site refreshed; a full area gets a notice
 * instead, and a run-time error in the store leaves PostAd as an exception, skipping both.
 */
#include "ads/post_ad.h"

#include <string>
#include <string_view>

#include "ads/ads_file.h"
#include "ads/ads_html.h"
#include "ads/ads_log.h"
#include "ads/ads_prompts.h"
#include "ads/ads_session.h"
#include "ads/date_number.h"
#include "ads/echo_export.h"
#include "ads/kept_ad.h"
#include "ads/line_editor.h"
#include "ads/rules.h"
#include "doorkit/console.h"
#include "doorkit/door_session.h"

namespace ads {

using doorkit::DoorSetColor;
using doorkit::DoorWrite;
using doorkit::DoorWriteLn;

namespace {

// The question in 10 on 0, then "[K or L]: " with the keys in 12 on 0 and the rest in
// 3 on 0.
void AskTwoKeys(std::string_view question, char first, char second) {
  WriteIn(10, 0, question);
  WriteIn(3, 0, "[");
  WriteIn(12, 0, std::string(1, first));
  WriteIn(3, 0, " or ");
  WriteIn(12, 0, std::string(1, second));
  WriteIn(3, 0, "]: ");
}

}  // namespace

void WriteLineRulers() {
  DoorWrite("        ");
  DoorSetColor(9, 0);
  DoorWriteLn("        10        20        30        40        50        60        70");
  DoorWrite("        ");
  DoorWriteLn(kRuler70);
}

void PostAd() {
  AdsSession& a = Ads();
  // Starts from a fresh record, since CurrentAd is shared session state and may still hold an ad
  // shown earlier.
  a.CurrentAd = AdRecord{};
  a.CurrentAd.Anonymous = 0;
  a.CurrentAd.PostDate = TodayDateNumber();
  doorkit::DoorClearScreen();
  DoorWriteLn("");
  if (Rules().AnonymousAllowed) {
    AskTwoKeys("Do you wish to remain anonymous? ", 'Y', 'N');
    DoorSetColor(15, 0);
    uint8_t key = ReadChoiceKey("YN");
    DoorWriteLn(std::string(1, static_cast<char>(key)));
    if (key == 'Y') a.CurrentAd.Anonymous = 1;
  }

  DoorSetColor(10, 0);
  DoorWriteLn("Please enter a 30 character heading");
  DoorWrite("         ");
  DoorSetColor(9, 0);
  DoorWriteLn("        10        20        30");
  DoorWrite("         ");
  DoorWriteLn("=========|=========|=========|");
  WriteIn(10, 0, "HEADING: ");
  DoorSetColor(15, 0);
  a.CurrentAd.Heading = EditHeadingLine().substr(0, kHeadingWidth);

  DoorWriteLn("");
  DoorWriteLn("");
  DoorSetColor(10, 0);
  DoorWriteLn("You have 5 lines of 70 characters each to enter your ad.");
  WriteLineRulers();

  DoorWrite("Line 1: ");
  DoorSetColor(15, 0);
  EditedLine line = EditFirstLine();
  a.CurrentAd.TextLines[0] = line.LineResult.substr(0, kTextLineWidth);
  DoorWriteLn("");
  for (int k = 2; k <= 4; ++k) {
    WriteIn(9, 0, "Line " + std::to_string(k) + ": ");
    DoorSetColor(15, 0);
    // Each line hands its unfinished word to the next: 70 unbroken letters followed by an x finish
    // one line at 70 and start the next with x.
    line = EditNextLine(line.WrapCarry);
    a.CurrentAd.TextLines[k - 1] = line.LineResult.substr(0, kTextLineWidth);
    DoorWriteLn("");
  }
  WriteIn(9, 0, "Line 5: ");
  DoorSetColor(15, 0);
  // No line follows to take a carried word, so this one ends at 70 characters. A carry already 70
  // long ends it without a key press.
  a.CurrentAd.TextLines[4] = EditLastLine(line.WrapCarry).substr(0, kTextLineWidth);

  DoorWriteLn("");
  DoorWriteLn("");
  AskTwoKeys("Do you wish to save or abort this ad? ", 'S', 'A');
  if (ReadChoiceKey("SA") == 'S') {
    // Stored even for an anonymous ad, and set before the save because the kept copy of a failed
    // store names the poster.
    a.CurrentAd.PosterName = doorkit::Session().UserName.substr(0, kPosterNameWidth);
    if (!SaveKeepingTheAd(a.CurrentAd, a.CurrentCategory, [&a] {
          return AppendAd(CurrentDataFile(), a.CurrentCategory, a.CurrentAd).has_value();
        })) {
      // Ad numbers end at 32767; the caller must not take the ad for posted.
      DoorWriteLn("");
      DoorWriteLn("");
      WriteIn(14, 0, "Sorry, this area is full: your ad was not saved.");
      DoorWriteLn("");
      WriteIn(10, 0, "Please press <Enter> to continue.");
      WaitForEnter();
    } else {
      ExportAdChange(a.CurrentCategory, nullptr, &a.CurrentAd);
      RefreshAdsSiteIfSet();
    }
  }
}

}  // namespace ads
