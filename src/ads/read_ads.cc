#include "ads/read_ads.h"

#include <string>

#include "ads/ads_file.h"
#include "ads/ads_log.h"
#include "ads/ads_prompts.h"
#include "ads/ads_session.h"
#include "ads/date_number.h"
#include "ads/remote_ads.h"
#include "ads/reply.h"
#include "ads/rules.h"
#include "doorkit/console.h"
#include "doorkit/text.h"

namespace ads {
namespace {

using doorkit::DoorSetColor;
using doorkit::DoorWrite;
using doorkit::DoorWriteLn;

// The poster's line ends before the last column, however long a remote board's name.
constexpr size_t kPosterShownWidth = 58;

// Counts the category and reads its last ad; returns the date text of that ad (empty
// when the category holds none).
std::string ReadSummary() {
  const LastAd last = FetchLastAd(CurrentDataFile());
  Ads().CategoryAdCount = last.count;
  if (!last.ad) return std::string();
  MakeCurrent(*last.ad);
  return FormatDateNumber(last.ad->PostDate);
}

// The output ends at the open prompt without a line break, so the answer AskStart reads is typed
// right after it.
void ShowSummary(const std::string& date_text) {
  const AdsSession& a = Ads();
  doorkit::DoorClearScreen();
  DoorWriteLn("");
  DoorWriteLn("");
  WriteIn(10, 0, "File..................  ");
  DoorSetColor(11, 0);
  DoorWriteLn(Rules().CategoryNames[a.CurrentCategory]);
  WriteIn(10, 0, "Number of Ads.........  ");
  DoorSetColor(11, 0);
  doorkit::DoorWriteLnInt(a.CategoryAdCount);
  WriteIn(10, 0, "Date of Latest Ad.....  ");
  DoorSetColor(11, 0);
  DoorWriteLn(date_text);
  DoorWriteLn("");
  DoorSetColor(10, 0);
  DoorWriteLn("At which ad would you like to start reading?");
  DoorWrite("Enter number or Q to quit: ");
}

// kNumber promises that CurrentAdNumber was set within 1 to CategoryAdCount. The other two answers
// leave it as it was.
enum class StartAnswer { kQuit, kNumber, kAgain };

// Asks for the start number until it is Q or in range; a number out of range shows
// its message and the summary again.
StartAnswer AskStart() {
  AdsSession& a = Ads();
  for (;;) {
    DoorSetColor(15, 0);
    std::string answer;
    doorkit::DoorReadLine(answer);
    // Only three characters count: "1234" is taken as 123. Three decimal digits reach at most 999,
    // which fits the int16_t casts below. Ads with higher numbers are reached with the Next key.
    answer = answer.substr(0, 3);
    if (answer == "Q" || answer == "q") return StartAnswer::kQuit;
    int32_t n = 0;
    // Text that is no number repeats just the prompt, on the same screen. Only a number out of
    // range has the summary redrawn.
    if (!doorkit::ParseNumberAfterBlanks(answer, n)) {
      WriteIn(10, 0, "Enter number or Q to quit: ");
      continue;
    }
    // With 12 ads, 12 is accepted while 0 and 13 get the message. With a count of 0 no number
    // passes, so Q would be the only way out.
    if (n < 1 || n > a.CategoryAdCount) {
      DoorSetColor(14, 0);
      DoorWriteLn("");
      DoorWriteLn("");
      DoorWrite("    Ad #");
      doorkit::DoorWriteInt(static_cast<int16_t>(n));
      DoorWriteLn(" does not exist. Please try again.");
      DoorWriteLn("");
      DoorWrite("    Please press <Enter> to continue");
      WaitForEnter();
      return StartAnswer::kAgain;
    }
    a.CurrentAdNumber = static_cast<int16_t>(n);
    return StartAnswer::kNumber;
  }
}

}  // namespace

void ShowAd() {
  AdsSession& a = Ads();
  const AdRecord& ad = a.CurrentAd;
  doorkit::DoorClearScreen();
  WriteIn(10, 0, "          Ad Number: ");
  DoorSetColor(11, 0);
  doorkit::DoorWriteLnInt(a.CurrentAdNumber);
  WriteIn(10, 0, "          Posted by: ");
  DoorSetColor(11, 0);
  // Texts from the file reach the caller without control bytes.
  const RemoteAds remote = LoadRemoteAds();
  DoorWriteLn(PosterAtBoard(
      ad.Anonymous == 1 ? std::string("Anonymous") : doorkit::WithoutControlBytes(ad.PosterName),
      FindRemoteAd(remote, a.CurrentCategory, ad), kPosterShownWidth));
  WriteIn(10, 0, "          Posted on: ");
  DoorSetColor(11, 0);
  DoorWriteLn(FormatDateNumber(ad.PostDate));
  DoorWriteLn("");
  DoorWrite("     ");
  DoorSetColor(15, 1);
  DoorWrite(" ");
  DoorWrite(doorkit::WithoutControlBytes(ad.Heading));
  DoorWriteLn(" ");
  DoorSetColor(9, 0);
  DoorWrite("     ");
  DoorWriteLn(kRuler70);
  DoorSetColor(15, 0);
  for (const std::string& line : ad.TextLines) {
    DoorWriteLn("     " + doorkit::WithoutControlBytes(line));
  }
  DoorWriteLn("");
}

void BrowseAds() {
  AdsSession& a = Ads();
  const std::string date_text = ReadSummary();
  for (;;) {
    ShowSummary(date_text);
    StartAnswer s = AskStart();
    if (s == StartAnswer::kQuit) return;
    if (s == StartAnswer::kNumber) break;
  }
  for (;;) {
    // An ad that another node removed meanwhile ends the session, not the call.
    const std::optional<AdRecord> ad = FetchAd(CurrentDataFile(), a.CurrentAdNumber);
    if (!ad) return;
    MakeCurrent(*ad);
    ShowAd();
    CommandPiece('R', "eply, ", "          ");
    CommandPiece('N', "ext, ");
    CommandPiece('P', "revious or ");
    CommandPiece('Q', "uit: ");
    switch (ReadChoiceKey("RNPQ")) {
      case 'R':
        ReplyToAd();
        break;
      case 'N':
        ++a.CurrentAdNumber;
        break;
      case 'P':
        --a.CurrentAdNumber;
        break;
      default:
        return;
    }
    if (a.CurrentAdNumber < 1 || a.CurrentAdNumber > a.CategoryAdCount) return;
  }
}

}  // namespace ads
