/*
 * Runs the sysop's functions from a menu loop that returns only on key 4. Listing and deleting
 * share ListPosters, which asks for an area, stores it in the session and shows its ads numbered
 * from 1. SysopDeleteAd depends on that: it takes a number from the list just shown and works on
 * the category ListPosters left behind. A confirmed deletion is then passed on to the echo export
 * and the ads site.
 */
#include "ads/sysop_menu.h"

#include <cstdint>
#include <string>

#include "ads/ads_file.h"
#include "ads/ads_html.h"
#include "ads/ads_prompts.h"
#include "ads/ads_session.h"
#include "ads/echo_export.h"
#include "ads/remote_ads.h"
#include "ads/rules.h"
#include "doorkit/console.h"
#include "doorkit/key_input.h"
#include "doorkit/text.h"

namespace ads {
namespace {

using doorkit::DoorWrite;
using doorkit::DoorWriteLn;

}  // namespace

void ListPosters() {
  AdsSession& a = Ads();
  const AdsRules& r = Rules();
  int16_t choice = 0;
  for (;;) {
    doorkit::DoorClearScreen();
    DoorWriteLn("");
    DoorWriteLn("Please select an area.");
    DoorWriteLn("");
    for (int i = 1; i <= r.CategoryCount; ++i) {
      DoorWrite("  ");
      doorkit::DoorWriteInt(static_cast<int16_t>(i));
      DoorWrite(". ");
      DoorWriteLn(r.CategoryNames[i]);
    }
    DoorWrite("Please enter the number of your selection: ");
    choice = doorkit::DoorReadInt();
    // A number outside 1 to CategoryCount draws the area list again; with 3 categories, 0 and 4
    // are both refused. The check also keeps the index into CategoryNames and DataFileNames valid.
    if (choice >= 1 && choice <= r.CategoryCount) break;
  }
  // Stays set after the return, because SysopDeleteAd hands it to ExportAdChange.
  a.CurrentCategory = choice;
  // Gathered under the lock, written after it: a sysop's line that holds up the
  // output must not hold up the other nodes.
  std::vector<uint8_t> all = ReadAllRecordsLocked(CurrentDataFile());
  // Whole-number division: a partial record at the end would not be counted, so the loop below
  // decodes full records only.
  a.CategoryAdCount = static_cast<int16_t>(all.size() / kAdRecordSize);
  if (a.CategoryAdCount == 0) {
    doorkit::DoorClearScreen();
    DoorWriteLn("");
    DoorWriteLn("   Sorry, there are no ads in this section");
    DoorWriteLn("   Press <Enter> to continue");
    WaitForEnter();
    return;
  }
  const RemoteAds remote = LoadRemoteAds();
  doorkit::DoorClearScreen();
  for (int j = 1; j <= a.CategoryAdCount; ++j) {
    // Ads are numbered from 1 but stored from offset 0, so ad 3 starts at 2 * kAdRecordSize.
    AdRecord ad = DecodeAdRecord(all.data() + static_cast<size_t>(j - 1) * kAdRecordSize);
    DoorWrite("  ");
    doorkit::DoorWriteInt(static_cast<int16_t>(j));
    DoorWrite(". ");
    DoorWrite(doorkit::WithoutControlBytes(ad.Heading));
    DoorWrite(" -> Posted by : ");
    DoorWrite(PosterAtBoard(doorkit::WithoutControlBytes(ad.PosterName),
                            FindRemoteAd(remote, a.CurrentCategory, ad)));
    // The sysop sees the poster's name even on an anonymous ad; the flag only adds this note.
    DoorWriteLn(ad.Anonymous == 1 ? " (anonymously)" : "");
  }
}

namespace {

// Lists a category and deletes one of its ads on confirmation.
void SysopDeleteAd() {
  AdsSession& a = Ads();
  ListPosters();
  int32_t n = 0;
  for (;;) {
    DoorWriteLn("");
    DoorWrite("Which ad would you like to delete? [# or Q to Quit]: ");
    doorkit::DoorSetColor(15, 0);
    std::string answer;
    doorkit::DoorReadLine(answer);
    // Text that is not a number leaves just as Q does, while a number too large for an ad number
    // is asked for again.
    if (answer.empty() || answer == "Q" || answer == "q" ||
        !doorkit::ParseNumberAfterBlanks(answer, n)) {
      return;
    }
    // The whole number is the ad number; one beyond what an ad number can hold is
    // asked again rather than taken as another number.
    if (n >= INT16_MIN && n <= INT16_MAX) break;
  }
  a.CurrentAdNumber = static_cast<int16_t>(n);
  doorkit::DoorSetColor(10, 0);
  DoorWrite("Are you sure? [Y or N]: ");
  AdRecord removed;
  // The order matters: DeleteAd runs only after a Y. It fills `removed`, which the export needs
  // because the record is no longer in the file by then.
  if (ReadChoiceKey("YN") == 'Y' &&
      DeleteAd(CurrentDataFile(), a.CurrentAdNumber, nullptr, &removed)) {
    ExportAdChange(a.CurrentCategory, &removed, nullptr);
    RefreshAdsSiteIfSet();
  }
}

}  // namespace

void SysopMenu() {
  for (;;) {
    doorkit::DoorClearScreen();
    DoorWriteLn("");
    DoorWriteLn("Sysop Functions");
    DoorWriteLn("");
    DoorWriteLn("  1. List who posted ads");
    DoorWriteLn("  2. Not available");
    DoorWriteLn("  3. Delete an ad");
    DoorWriteLn("  4. Quit the Sysop Functions");
    DoorWriteLn("");
    DoorWrite("Please Select a Function:");
    uint8_t key;
    do {
      // Other keys are dropped without redrawing the menu, so the switch's default can only be key
      // 4.
      key = doorkit::DoorGetKey();
    } while (key < '1' || key > '4');
    switch (key) {
      case '1':
        ListPosters();
        DoorWriteLn("");
        DoorWrite("Press <Enter> to continue");
        // Holds the list on screen, since the next turn of the loop clears it.
        WaitForEnter();
        break;
      case '2':
        DoorWriteLn("Sorry this feature is not yet available.");
        DoorWrite("Please press <Enter> to continue.");
        WaitForEnter();
        break;
      case '3':
        SysopDeleteAd();
        break;
      default:
        return;
    }
  }
}

}  // namespace ads
