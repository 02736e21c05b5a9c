#include "doorkit/failure_notice.h"

#include "doorkit/console.h"
#include "doorkit/module_resets.h"
#include "doorkit/text.h"
#include "platform/status.h"

namespace doorkit {
namespace {

bool& Told() {
  static bool told = false;
  return told;
}

}  // namespace

void TellCallerOfFailure(std::string_view line) {
  if (Told()) return;
  Told() = true;
  // The caller may have gone meanwhile; the end already under way is the one that counts.
  platform::AfterFailure([line] {
    DoorWriteLn("");
    DoorSetColor(12, 0);
    DoorWriteLn(Cut255(line));
    DoorSetColor(7, 0);
  });
}

std::string FailureNoticeFor(std::string_view file, std::string_view meaning) {
  std::string line = "Sorry, the door has to end: a file error on ";
  line += file.empty() ? std::string_view("one of its files") : file;
  line += " (";
  line += meaning;
  line += ").";
  return line;
}

void ForgetFailureNotice() { Told() = false; }

}  // namespace doorkit
