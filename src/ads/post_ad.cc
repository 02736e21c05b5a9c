#include "ads/post_ad.h"

#include <string>

#include "ads/ads_file.h"
#include "ads/ads_log.h"
#include "ads/ads_prompts.h"
#include "ads/ads_session.h"
#include "ads/date_number.h"
#include "ads/line_editor.h"
#include "ads/rules.h"
#include "doorkit/console.h"
#include "doorkit/door_session.h"

namespace ads {

using doorkit::DoorSetColor;
using doorkit::DoorWrite;
using doorkit::DoorWriteLn;

void WriteLineRulers() {
  DoorWrite("        ");
  DoorSetColor(9, 0);
  DoorWriteLn("        10        20        30        40        50        60        70");
  DoorWrite("        ");
  DoorWriteLn(kRuler70);
}

void PostAd() {
  AdsSession& a = Ads();
  a.CurrentAd = AdRecord{};
  a.CurrentAd.Anonymous = 0;
  a.CurrentAd.PostDate = TodayDateNumber();
  doorkit::DoorClearScreen();
  DoorWriteLn("");
  if (Rules().AnonymousAllowed) {
    WriteIn(10, 0, "Do you wish to remain anonymous? ");
    WriteIn(3, 0, "[");
    WriteIn(12, 0, "Y");
    WriteIn(3, 0, " or ");
    WriteIn(12, 0, "N");
    WriteIn(3, 0, "]: ");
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
  EditHeadingLine();
  a.CurrentAd.Heading = a.LineResult.substr(0, kHeadingWidth);

  DoorWriteLn("");
  DoorWriteLn("");
  DoorSetColor(10, 0);
  DoorWriteLn("You have 5 lines of 70 characters each to enter your ad.");
  WriteLineRulers();

  DoorWrite("Line 1: ");
  DoorSetColor(15, 0);
  EditFirstLine();
  a.CurrentAd.TextLines[0] = a.LineResult.substr(0, kTextLineWidth);
  DoorWriteLn("");
  for (int k = 2; k <= 4; ++k) {
    WriteIn(9, 0, "Line " + std::to_string(k) + ": ");
    DoorSetColor(15, 0);
    EditNextLine();
    a.CurrentAd.TextLines[k - 1] = a.LineResult.substr(0, kTextLineWidth);
    DoorWriteLn("");
  }
  WriteIn(9, 0, "Line 5: ");
  DoorSetColor(15, 0);
  EditLastLine();
  a.CurrentAd.TextLines[4] = a.LineResult.substr(0, kTextLineWidth);

  DoorWriteLn("");
  DoorWriteLn("");
  WriteIn(10, 0, "Do you wish to save or abort this ad? ");
  WriteIn(3, 0, "[");
  WriteIn(12, 0, "S");
  WriteIn(3, 0, " or ");
  WriteIn(12, 0, "A");
  WriteIn(3, 0, "]: ");
  if (ReadChoiceKey("SA") == 'S') {
    a.CurrentAd.PosterName = doorkit::Session().UserName.substr(0, kPosterNameWidth);
    if (!AppendAd()) {
      // Ad numbers end at 32767; the caller must not take the ad for posted.
      DoorWriteLn("");
      DoorWriteLn("");
      WriteIn(14, 0, "Sorry, this area is full: your ad was not saved.");
      DoorWriteLn("");
      WriteIn(10, 0, "Please press <Enter> to continue.");
      WaitForEnter();
    }
  }
}

}  // namespace ads
