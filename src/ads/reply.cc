#include "ads/reply.h"

#include "ads/ads_file.h"
#include "ads/ads_log.h"
#include "ads/ads_prompts.h"
#include "ads/ads_session.h"
#include "ads/line_editor.h"
#include "ads/mail_reply.h"
#include "ads/post_ad.h"
#include "ads/reply_command.h"
#include "doorkit/console.h"
#include "doorkit/door_session.h"
#include "platform/clock.h"
#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "platform/program_end.h"
#include "platform/system.h"

namespace ads {
namespace {

using doorkit::DoorSetColor;
using doorkit::DoorWrite;
using doorkit::DoorWriteLn;

constexpr size_t kLetterLineWidth = 75;

std::string Cut75(const std::string& s) { return s.substr(0, kLetterLineWidth); }

constexpr int kNameTries = 1000;

std::string Joined(const std::vector<std::string>& lines) {
  std::string bytes;
  for (const std::string& l : lines) bytes += l + "\r\n";
  return bytes;
}

// Creates the first of the names that does not exist yet; "" when all of them do.
// Other failures are run-time error stops naming the file.
std::string CreateNewFile(const std::vector<std::string>& names, platform::DosFile& f) {
  for (const std::string& name : names) {
    int rc = platform::FileCreateNew(name, f);
    if (rc == 0) return name;
    if (rc != platform::kDosFileExists) CheckFile(rc, name);
  }
  return "";
}

// Names to try for a file of this process: `first`, then first.<pid>.<n>.
std::vector<std::string> PrivateNames(const std::string& first, const std::string& suffix = "") {
  std::vector<std::string> names{first + suffix};
  const std::string pid = std::to_string(platform::ProcessId());
  for (int n = 1; n < kNameTries; ++n)
    names.push_back(first + "." + pid + "." + std::to_string(n) + suffix);
  return names;
}

void WriteAllAndClose(platform::DosFile& f, const std::string& name, const std::string& bytes) {
  size_t done = 0;
  int rc = platform::FileWrite(f, bytes.data(), bytes.size(), done);
  if (rc == 0 && done < bytes.size()) rc = platform::kDosDiskWriteError;
  if (rc != 0) {
    (void)platform::FileClose(f);  // the failure is reported next
    CheckFile(rc, name);
  }
  CheckFile(platform::FileClose(f), name);
}

std::string Two(int v) {
  return std::string(1, static_cast<char>('0' + v / 10 % 10)) + static_cast<char>('0' + v % 10);
}

void TellCallerNotDelivered() {
  doorkit::DoorWriteLn("");
  DoorSetColor(12, 0);
  DoorWriteLn("Sorry, your reply could not be delivered.  It has been kept for the sysop.");
  DoorSetColor(10, 0);
  DoorWrite("Please press <Enter> to continue");
  WaitForEnter();
}

// Creates the letter file for `bytes` under a name no other process holds:
// ReplyLetterFileName() when it is free, else that name with ".<pid>.<n>" after it.
// Returns the name. A file that cannot be written is a run-time error stop.
std::string WriteLetterFile(const std::string& bytes) {
  platform::DosFile f;
  std::string name = CreateNewFile(PrivateNames(ReplyLetterFileName()), f);
  if (name.empty()) CheckFile(platform::kDosFileExists, ReplyLetterFileName());
  WriteAllAndClose(f, name, bytes);
  return name;
}

// Delivers the letter file: into the host's MAIL base when this host has one, else
// through the sysop's ZORVIK_REPLY_COMMAND when set. True when it reached the
// poster's mail.
bool DeliverReplyLetter(const std::string& letter_file, const std::string& bytes) {
  const std::string command = ReplyCommand();
  MailOutcome m = MailReplyLetter(letter_file, command.empty());
  if (m == MailOutcome::kMailed) return true;
  if (m == MailOutcome::kNoHostBase && !command.empty()) {
    return DeliverByCommand(command, Ads().Reply.ReplyTo, ReplySender(), kReplySubject, bytes);
  }
  return false;
}

// Keeps an undelivered letter in the door's directory, with its addressee, sender and
// subject above it, and names the file on the sysop's screen. Returns its name.
std::string KeepUndeliveredLetter(const std::string& letter_file, const std::string& bytes) {
  const ReplyDraft& r = Ads().Reply;
  platform::DateTime now = platform::Now();
  std::string stamp = std::to_string(now.year) + Two(now.month) + Two(now.day) + "-" +
                      Two(now.hour) + Two(now.minute) + Two(now.second);
  std::string kept_bytes =
      "To: " + r.ReplyTo + "\r\nFrom: " + ReplySender() + "\r\nSubject: " + kReplySubject +
      "\r\nDate: " + std::to_string(now.year) + "-" + Two(now.month) + "-" + Two(now.day) + " " +
      Two(now.hour) + ":" + Two(now.minute) + "\r\n\r\n" + bytes;
  platform::DosFile f;
  std::string kept = CreateNewFile(PrivateNames("unsent-reply-" + stamp, ".txt"), f);
  if (kept.empty()) {
    kept = letter_file;  // the letter file itself stays, under its own name
  } else {
    WriteAllAndClose(f, kept, kept_bytes);
    CheckFile(platform::FileDelete(letter_file), letter_file);
  }
  std::string dir;
  if (platform::GetCurrentDir(dir) == 0 && !dir.empty()) {
    if (dir.back() != '/') dir += '/';
    kept = dir + kept;
  }
  doorkit::SysopLine("Reply to " + r.ReplyTo + " not delivered; kept in " + kept);
  return kept;
}
}  // namespace

std::string ReplyLetterFileName() {
  std::string node = std::to_string(doorkit::Session().NodeNumber).substr(0, 3);
  return ("answer." + node).substr(0, 12);
}

std::vector<std::string> ReplyLetterLines(bool anonymous) {
  const ReplyDraft& r = Ads().Reply;
  std::string ruler = std::string("  ") + kRuler70;
  std::vector<std::string> out;
  out.push_back(Cut75("Hi " + r.ReplyTo + ","));
  out.push_back("");
  if (anonymous) {
    out.push_back(Cut75(r.ReplyFrom + " replied to your ad entitled: " + r.ReplyHeading));
    out.push_back(Cut75("This is the reply that " + r.ReplyFrom + " sent:"));
  } else {
    out.push_back(Cut75("I replied to your ad entitled: " + r.ReplyHeading));
    out.push_back("This is my reply:");
  }
  out.push_back("");
  out.push_back(ruler);
  for (const std::string& l : r.ReplyLines) out.push_back("  " + l);
  out.push_back(ruler);
  out.push_back("");
  if (anonymous) {
    out.push_back("If you wish to continue corresponding with " + r.ReplyFrom + ",");
    out.push_back("please send a private note to that person on the BBS.  Please");
    out.push_back("remember that it is rude not to acknowledge the person who took");
    out.push_back("the time to answer your ad.  A polite rejection is always better");
    out.push_back("than silence!");
  }
  return out;
}

void ReplyToAd() {
  AdsSession& a = Ads();
  ReplyDraft& r = a.Reply;
  DoorWriteLn("");
  DoorSetColor(10, 0);
  DoorWriteLn("You have 5 lines of 70 characters each to enter your reply.");
  WriteLineRulers();
  DoorWrite("Line 1: ");
  // The first line starts empty, so no word carries in from an earlier dialogue.
  EditedLine line = EditFirstLine();
  r.ReplyLines[0] = line.LineResult.substr(0, kTextLineWidth);
  DoorWriteLn("");
  for (int k = 2; k <= 4; ++k) {
    WriteIn(9, 0, "Line " + std::to_string(k) + ": ");
    line = EditNextLine(line.WrapCarry);
    r.ReplyLines[k - 1] = line.LineResult.substr(0, kTextLineWidth);
    DoorWriteLn("");
  }
  WriteIn(9, 0, "Line 5: ");
  r.ReplyLines[4] = EditLastLine(line.WrapCarry).substr(0, kTextLineWidth);
  DoorWriteLn("");
  WriteIn(10, 0, "Do you wish to save or abort this reply? [S or A]: ");
  DoorSetColor(15, 0);
  uint8_t key = ReadChoiceKey("SA");
  DoorWrite(std::string(1, static_cast<char>(key)));
  if (key == 'A') return;
  r.ReplyTo = a.CurrentAd.PosterName.substr(0, kReplyNameWidth);
  r.ReplyFrom = doorkit::Session().UserName.substr(0, kReplyNameWidth);
  r.ReplyHeading = a.CurrentAd.Heading.substr(0, kHeadingWidth);
  const std::string bytes = Joined(ReplyLetterLines(a.CurrentAd.Anonymous == 1));
  const std::string letter = WriteLetterFile(bytes);
  bool delivered = false;
  try {
    delivered = DeliverReplyLetter(letter, bytes);
  } catch (const platform::ProgramEnd&) {
    // The host layer ends the program on a read or write that keeps failing: the
    // letter is kept all the same, and the end is the one the host layer chose.
    try {
      KeepUndeliveredLetter(letter, bytes);
    } catch (const platform::ProgramEnd&) {
    }
    throw;
  }
  if (!delivered) {
    KeepUndeliveredLetter(letter, bytes);
    TellCallerNotDelivered();
    return;
  }
  CheckFile(platform::FileDelete(letter), letter);
  AppendReplyEntry();
}

}  // namespace ads
