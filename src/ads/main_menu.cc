#include "ads/main_menu.h"

#include <string>

#include "ads/ads_prompts.h"
#include "ads/ads_session.h"
#include "ads/area_menu.h"
#include "ads/disk_room.h"
#include "ads/find_ads.h"
#include "ads/host_sink.h"
#include "ads/rules.h"
#include "ads/shared_directories.h"
#include "ads/start_up_ads.h"
#include "ads/sysop_menu.h"
#include "doorkit/console.h"
#include "doorkit/door_init.h"
#include "doorkit/door_session.h"
#include "doorkit/key_input.h"
#include "doorkit/terminal_detect.h"
#include "hostbbs/host_start_up.h"
#include "platform/program_end.h"

namespace ads {
namespace {

using doorkit::DoorSetColor;
using doorkit::DoorWrite;
using doorkit::DoorWriteLn;

constexpr const char* kIndent = "                            ";          // 28 blanks
constexpr const char* kChoiceIndent = "                              ";  // 30 blanks

// The match is exact, capitals included. It is asked twice per menu: once to show the S line and
// once before acting on the key.
bool IsSysop() { return doorkit::Session().UserName == "SYSOP"; }

// Shows the main menu once and carries out one choice.
void MainMenu() {
  doorkit::DoorClearScreen();
  DoorWriteLn("");
  DoorSetColor(11, 0);
  DoorWrite("Welcome, ");
  DoorWrite(doorkit::Session().UserName);
  DoorWriteLn(", to...");
  DoorWriteLn("");

  DoorSetColor(15, 0);
  DoorWrite(kIndent);
  DoorSetColor(1, 7);
  DoorWriteLn("   ZORVIK!        ");
  DoorSetColor(9, 0);
  DoorWrite(kIndent);
  DoorSetColor(1, 7);
  DoorWriteLn("   ============   ");
  DoorSetColor(10, 0);
  DoorWrite(kIndent);
  DoorSetColor(10, 7);
  DoorWriteLn("   Version 2.11   ");

  DoorSetColor(11, 0);
  DoorWriteLn("");
  DoorWrite("                 Ads are automatically deleted after ");
  doorkit::DoorWriteInt(Rules().RetentionMonths);
  DoorWriteLn(" months");
  // A full disk is told in the first of the two empty lines: the menu keeps its rows.
  if (Ads().NoRoomAtLogon) {
    DoorSetColor(14, 0);
    DoorWrite("    ");
    DoorWriteLn(kNoRoomNotice);
  } else {
    DoorWriteLn("");
  }
  DoorWriteLn("");

  ChoiceLine(kChoiceIndent, "R", "Read Ads");
  ChoiceLine(kChoiceIndent, "P", "Post Ads");
  ChoiceLine(kChoiceIndent, "E", "Edit or Delete Ads");
  ChoiceLine(kChoiceIndent, "F", "Find Ads");
  ChoiceLine(kChoiceIndent, "Q", "Quit");
  DoorWriteLn("");
  if (IsSysop()) {
    ChoiceLine(kChoiceIndent, "S", "Sysop Function");
    DoorWriteLn("");
  }
  DoorSetColor(11, 0);
  DoorWrite("                              Enter an Option: ");
  DoorSetColor(15, 0);

  AdsSession& a = Ads();
  switch (ReadChoiceKey("RPEFQS")) {
    case 'R':
      a.MenuMode = AdsMode::kRead;
      AreaMenu();
      break;
    case 'P':
      a.MenuMode = AdsMode::kPost;
      AreaMenu();
      break;
    case 'E':
      a.MenuMode = AdsMode::kEdit;
      AreaMenu();
      break;
    case 'F':
      FindAds();
      break;
    case 'S':
      if (IsSysop()) SysopMenu();
      break;
    default:
      a.QuitRequested = true;
      break;
  }
}

}  // namespace

void RunDoor() {
  doorkit::DoorInit();
  hostbbs::HostStartUp(DoorHostSink());
  doorkit::DoorSession& s = doorkit::Session();
  s.ProgramName = "ZORVIK (Ver 2.11)";
  // The local console writes through the video BIOS from here on; on this screen
  // there is only one way of writing, so nothing changes. RIP would only switch colour
  // on: a drop file that gives ANSI spares the caller the question.
  if (!s.AnsiGraphics && doorkit::DoorDetectRip()) s.AnsiGraphics = true;
  WarnOfStaleCaches();
  StartUpAds();
  while (!Ads().QuitRequested) MainMenu();
  doorkit::DoorClearScreen();
  DoorWriteLn("");
  DoorWriteLn("");
  DoorSetColor(13, 0);
  DoorWrite("Returning to ");
  DoorWriteLn(s.BbsName);
  DoorWriteLn("");
  DoorSetColor(10, 0);
  DoorWrite("Please wait for a moment...");
  platform::EndProgram(0);
}

}  // namespace ads
