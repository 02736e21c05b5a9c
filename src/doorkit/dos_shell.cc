/*
 * Lends the local screen to a command interpreter, then brings back the working directory,
 * picture, colours and cursor.
 */
#include "doorkit/dos_shell.h"

#include <string>

#include "doorkit/chat.h"
#include "doorkit/console.h"
#include "doorkit/local_screen.h"
#include "platform/dos_error.h"
#include "platform/process.h"
#include "platform/program_end.h"
#include "platform/system.h"

namespace doorkit {

void DoorDosShell() {
  static uint8_t save_buffer[4000];
  int x = LocalWhereX(), y = LocalWhereY();
  int fg = DoorGetFg(), bg = DoorGetBg();
  // Saved before the notice is written, so the repaint wipes the notice away.
  LocalSaveRect(1, 1, 80, 25, save_buffer);
  DoorSetColor(14, 0);
  DoorWriteLn("");
  DoorWriteLn("Your sysop has dropped to DOS.....");

  std::string dir;
  int err = platform::GetCurrentDir(dir);
  if (err != 0) platform::RunTimeError(err, ".");

  SetCurrentAttr(7);
  LocalClear();
  for (char c : std::string("Type exit to return to the door.....\r\n")) {
    LocalPutChar(static_cast<uint8_t>(c));
  }
  platform::RunInterpreter(platform::CommandInterpreter());

  err = platform::SetCurrentDir(dir);
  if (err != 0) platform::RunTimeError(err, dir);

  LocalRestoreRect(1, 1, 80, 25, save_buffer);
  LocalGotoXY(x, y);
  DoorSetColor(fg, bg);
  // The caller's screen cannot be restored from memory, so it is cleared and its rows are sent
  // again.
  DoorClearScreen();
  RepaintSaved(save_buffer);
  // The repaint leaves the last cell's colour set, hence the second call.
  DoorSetColor(fg, bg);
  DoorWrite(" \x08");
  DoorGotoXY(x, y);
}

}  // namespace doorkit
