#include "ads/reply.h"

#include "ads/ads_file.h"
#include "ads/ads_log.h"
#include "ads/ads_prompts.h"
#include "ads/ads_session.h"
#include "ads/line_editor.h"
#include "ads/mail_reply.h"
#include "ads/post_ad.h"
#include "doorkit/console.h"
#include "doorkit/door_session.h"
#include "platform/dos_error.h"
#include "platform/dos_file.h"

namespace ads {
namespace {

using doorkit::DoorSetColor;
using doorkit::DoorWrite;
using doorkit::DoorWriteLn;

constexpr size_t kLetterLineWidth = 75;

std::string Cut75(const std::string& s) { return s.substr(0, kLetterLineWidth); }

void WriteLetterFile(const std::vector<std::string>& lines) {
  std::string name = ReplyLetterFileName();
  std::string bytes;
  for (const std::string& l : lines) bytes += l + "\r\n";
  platform::DosFile f;
  CheckFile(platform::FileCreate(name, f), name);
  size_t done = 0;
  CheckFile(platform::FileWrite(f, bytes.data(), bytes.size(), done), name);
  CheckFile(platform::FileClose(f), name);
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
  a.WrapCarry.clear();
  DoorSetColor(10, 0);
  DoorWriteLn("You have 5 lines of 70 characters each to enter your reply.");
  WriteLineRulers();
  DoorWrite("Line 1: ");
  EditFirstLine();
  r.ReplyLines[0] = a.LineResult.substr(0, kTextLineWidth);
  DoorWriteLn("");
  for (int k = 2; k <= 4; ++k) {
    WriteIn(9, 0, "Line " + std::to_string(k) + ": ");
    EditNextLine();
    r.ReplyLines[k - 1] = a.LineResult.substr(0, kTextLineWidth);
    DoorWriteLn("");
  }
  WriteIn(9, 0, "Line 5: ");
  EditLastLine();
  r.ReplyLines[4] = a.LineResult.substr(0, kTextLineWidth);
  DoorWriteLn("");
  WriteIn(10, 0, "Do you wish to save or abort this reply? [S or A]: ");
  DoorSetColor(15, 0);
  uint8_t key = ReadChoiceKey("SA");
  DoorWrite(std::string(1, static_cast<char>(key)));
  if (key == 'A') return;
  r.ReplyTo = a.CurrentAd.PosterName.substr(0, kReplyNameWidth);
  r.ReplyFrom = doorkit::Session().UserName.substr(0, kReplyNameWidth);
  r.ReplyHeading = a.CurrentAd.Heading.substr(0, kHeadingWidth);
  WriteLetterFile(ReplyLetterLines(a.CurrentAd.Anonymous == 1));
  MailReplyLetter();
  std::string name = ReplyLetterFileName();
  CheckFile(platform::FileDelete(name), name);
  AppendReplyEntry();
}

}  // namespace ads
