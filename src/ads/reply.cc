#include "ads/reply.h"

#include "ads/ads_file.h"
#include "ads/ads_lock.h"
#include "ads/ads_log.h"
#include "ads/ads_prompts.h"
#include "ads/ads_session.h"
#include "ads/echo_reply.h"
#include "ads/line_editor.h"
#include "ads/mail_reply.h"
#include "ads/post_ad.h"
#include "ads/remote_ads.h"
#include "ads/reply_command.h"
#include "doorkit/console.h"
#include "doorkit/door_session.h"
#include "platform/clock.h"
#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "platform/dos_path.h"
#include "platform/status.h"
#include "platform/system.h"

namespace ads {
namespace {

using doorkit::DoorSetColor;
using doorkit::DoorWrite;
using doorkit::DoorWriteLn;

constexpr size_t kLetterLineWidth = 75;

std::string Cut75(const std::string& s) { return s.substr(0, kLetterLineWidth); }

constexpr int kNameTries = 1000;
// The byte of a letter file its writer locks for as long as the file is there: far
// past any letter's end, so no read of the letter meets the lock.
constexpr int64_t kLetterOwnerByte = 0x7FFFFFFF;
// A letter file unchanged for this long, whose lock nobody holds, is a dead node's.
constexpr int64_t kOrphanQuietSeconds = 60;

std::string Joined(const std::vector<std::string>& lines) {
  std::string bytes;
  for (const std::string& l : lines) bytes += l + "\r\n";
  return bytes;
}

// Creates the first of the names that does not exist yet; "" when all of them do
// (`rc` 0) or a create fails otherwise (`rc` its DOS code).
std::string CreateNewFile(const std::vector<std::string>& names, platform::DosFile& f, int& rc) {
  rc = 0;
  for (const std::string& name : names) {
    const int create_rc = platform::FileCreateNew(name, f);
    if (create_rc == 0) return name;
    if (create_rc != platform::kDosFileExists) {
      rc = create_rc;
      return "";
    }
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

// Writes all of `bytes` and makes them durable; 0, or the DOS code of the failure.
int WriteAndCommit(platform::DosFile& f, const std::string& bytes) {
  size_t done = 0;
  int rc = platform::FileWrite(f, bytes.data(), bytes.size(), done);
  if (rc == 0 && done < bytes.size()) rc = platform::kDosDiskWriteError;
  return rc != 0 ? rc : platform::FileCommit(f);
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
// ReplyLetterFileName() when it is free, else that name with ".<pid>.<n>" after it,
// and sets `name`; `f` stays open with the owner's lock on it, which tells a start of
// the door that the letter is not a dead node's. A letter that cannot be written
// whole is removed; the failure is returned, and without its letter the reply cannot
// go on; the sysop is told it was to `poster`.
platform::Status WriteLetterFile(const std::string& poster, const std::string& bytes,
                                 platform::DosFile& f, std::string& name) {
  int rc = 0;
  name = CreateNewFile(PrivateNames(ReplyLetterFileName()), f, rc);
  if (name.empty()) {
    return platform::FileStatus(rc != 0 ? rc : platform::kDosFileExists, ReplyLetterFileName());
  }
  // A file system without locks leaves the letter unclaimed: a start then leaves it be.
  (void)platform::FileLockRegion(f, kLetterOwnerByte, 1);
  const int write_rc = WriteAndCommit(f, bytes);
  if (write_rc == 0) return {};
  (void)platform::FileClose(f);      // the failure is the write's
  (void)platform::FileDelete(name);  // a letter cut short is not kept
  return platform::FailedWith({write_rc, platform::EndKind::kRunTimeError, name},
                              "Reply to " + poster + " could not be written; not kept");
}

// Delivers the letter file of `reply`: as netmail to the board of origin when `remote`
// names the ad's entry, else into the host's MAIL base when this host has one, else
// through the sysop's ZORVIK_REPLY_COMMAND when set. `delivered` when it reached the poster's
// mail; a failure the door cannot go on after is returned, so the letter is kept first.
// Without `caller` nothing is written on a caller's screen.
platform::Status DeliverReplyLetter(const ReplyLetter& reply, const EchoAdEntry* remote,
                                    const std::string& letter_file, const std::string& bytes,
                                    bool caller, bool& delivered) {
  delivered = false;
  if (remote != nullptr) {
    // The outbound and the ads lock still end the program from where they fail.
    return platform::StatusOf([&] { delivered = SendNetmailReply(*remote, reply.Draft); });
  }
  const std::string command = ReplyCommand();
  const MailResult m = MailReplyLetter(reply, letter_file, command.empty(), caller);
  if (!m.failure.ok()) return m.failure;
  if (m.outcome == MailOutcome::kMailed) {
    delivered = true;
  } else if (m.outcome == MailOutcome::kNoHostBase && !command.empty()) {
    delivered =
        DeliverByCommand(command, reply.Draft.ReplyTo, ReplySender(reply), kReplySubject, bytes);
  }
  return {};
}

std::string Stamp(const platform::DateTime& t, const char* date_sep, const char* between,
                  const char* time_sep, bool seconds) {
  return std::to_string(t.year) + date_sep + Two(t.month) + date_sep + Two(t.day) + between +
         Two(t.hour) + time_sep + Two(t.minute) + (seconds ? Two(t.second) : "");
}

// A whole copy of a letter kept for the sysop, `heading` (its mail header lines) above
// it; the copy's name, or "" when none could be written whole (none is left then).
std::string WriteKeptCopy(const std::string& heading, const std::string& bytes) {
  platform::DosFile f;
  int rc = 0;
  std::string copy = CreateNewFile(
      PrivateNames("unsent-reply-" + Stamp(platform::Now(), "", "-", "", true), ".txt"), f, rc);
  if (copy.empty()) return "";
  rc = WriteAndCommit(f, heading + "\r\n" + bytes);
  const int close_rc = platform::FileClose(f);
  if (rc == 0 && close_rc == 0) return copy;
  (void)platform::FileDelete(copy);  // a copy cut short would pass for the letter
  return "";
}

// Names the kept letter on the sysop's screen, with the directory it is in.
void NameKeptLetter(const std::string& to, std::string kept) {
  std::string dir;
  if (platform::GetCurrentDir(dir) == 0 && !dir.empty()) {
    if (dir.back() != '/') dir += '/';
    kept = dir + kept;
  }
  doorkit::SysopLine("Reply to " + to + " not delivered; kept in " + kept);
}

// Keeps the undelivered letter of `reply` in the door's directory, with its addressee
// (`to`, at the board of origin for a remote ad), sender and subject above it, and
// names the file on the sysop's screen. When no whole copy can be made the letter
// file itself stays, under its own name: the letter is in one place, whole, either way.
void KeepUndeliveredLetter(const ReplyLetter& reply, const std::string& letter_file,
                           const std::string& bytes, const std::string& to) {
  const std::string heading = "To: " + to + "\r\nFrom: " + ReplySender(reply) +
                              "\r\nSubject: " + kReplySubject +
                              "\r\nDate: " + Stamp(platform::Now(), "-", " ", ":", false) + "\r\n";
  std::string kept = WriteKeptCopy(heading, bytes);
  if (kept.empty()) {
    kept = letter_file;
  } else {
    CheckFile(platform::FileDelete(letter_file), letter_file);
  }
  NameKeptLetter(to, kept);
}

// "answer." + digits, or that + "." + digits + "." + digits: a letter file's name.
bool IsLetterFileName(const std::string& name) {
  const std::string prefix = "answer.";
  if (name.size() <= prefix.size() ||
      !platform::SameNameIgnoringCase(name.substr(0, prefix.size()), prefix)) {
    return false;
  }
  int parts = 1;
  bool digit_before = false;
  for (size_t i = prefix.size(); i < name.size(); ++i) {
    if (name[i] == '.') {
      if (!digit_before) return false;
      ++parts;
      digit_before = false;
    } else if (name[i] >= '0' && name[i] <= '9') {
      digit_before = true;
    } else {
      return false;
    }
  }
  return digit_before && (parts == 1 || parts == 3);
}

// The addressee a letter greets on its first line ("Hi <name>,"), or "".
std::string GreetedName(const std::string& bytes) {
  const std::string first = bytes.substr(0, bytes.find("\r\n"));
  if (first.size() < 4 || first.compare(0, 3, "Hi ") != 0 || first.back() != ',') return "";
  return first.substr(3, first.size() - 4);
}

// Keeps one letter a dead node left, when it is one: its owner's lock is gone. The
// lock is held while the copy is made, so no reply of this name can begin meanwhile.
void KeepOrphanedLetter(const platform::FoundFile& found) {
  platform::DosFile f;
  if (platform::FileOpen(found.name, platform::FileAccess::kReadWrite, f) != 0) return;
  platform::FileCloser closer(f);
  if (platform::FileLockRegion(f, kLetterOwnerByte, 1) != 0) return;  // its node lives
  int64_t size = 0;
  if (platform::FileSize(f, size) != 0) return;
  std::string bytes(static_cast<size_t>(size), '\0');
  size_t done = 0;
  if (size > 0 &&
      (platform::FileReadAt(f, 0, bytes.data(), bytes.size(), done) != 0 || done != bytes.size())) {
    return;  // left for a later start
  }
  if (bytes.empty()) {
    (void)platform::FileDelete(found.name);  // created, never written: nothing to keep
    return;
  }
  const std::string to = GreetedName(bytes);
  const std::string heading =
      (to.empty() ? "" : "To: " + to + "\r\n") + "Subject: " + kReplySubject + "\r\n";
  const std::string kept = WriteKeptCopy(heading, bytes);
  if (kept.empty()) return;  // the letter stays as it is, for a later start
  if (platform::FileDelete(found.name) != 0) {
    (void)platform::FileDelete(kept);  // one place only: the letter is still there
    return;
  }
  NameKeptLetter(to.empty() ? "?" : to, kept);
}

}  // namespace

void KeepOrphanedLetters() {
  std::vector<platform::FoundFile> letters;
  for (platform::FoundFile& f : platform::ListFiles("")) {
    // A letter being written has just changed; one being delivered is locked.
    if (IsLetterFileName(f.name) && f.seconds_unchanged >= kOrphanQuietSeconds) {
      letters.push_back(std::move(f));
    }
  }
  if (letters.empty()) return;
  // One start at a time takes a dead node's letter, so none is kept twice.
  AdsLockScope lock;
  for (const platform::FoundFile& f : letters) KeepOrphanedLetter(f);
}

std::string ReplyLetterFileName() {
  std::string node = std::to_string(doorkit::Session().NodeNumber).substr(0, 3);
  return ("answer." + node).substr(0, 12);
}

ReplyLetter LetterTo(const AdRecord& ad, const std::string& from,
                     const std::array<std::string, kTextLineCount>& lines) {
  ReplyLetter reply;
  reply.Ad = ad;
  reply.Draft.ReplyTo = ad.PosterName.substr(0, kReplyNameWidth);
  reply.Draft.ReplyFrom = from.substr(0, kReplyNameWidth);
  reply.Draft.ReplyHeading = ad.Heading.substr(0, kHeadingWidth);
  reply.Draft.ReplyLines = lines;
  return reply;
}

std::vector<std::string> ReplyLetterLines(const ReplyDraft& r, bool anonymous) {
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
  const std::string& replier = doorkit::Session().UserName;
  const ReplyLetter reply = LetterTo(a.CurrentAd, replier, r.ReplyLines);
  r = reply.Draft;
  // An ad from another board is answered at its board of origin.
  const RemoteAds remote = LoadRemoteAds();
  (void)SendReplyLetter(reply, FindRemoteAd(remote, a.CurrentCategory, a.CurrentAd), replier, true);
}

bool SendReplyLetter(const ReplyLetter& reply, const EchoAdEntry* remote,
                     const std::string& replier, bool tell_caller) {
  const std::string& poster = reply.Draft.ReplyTo;
  const std::string to = remote == nullptr ? poster : PosterAtBoard(poster, remote);
  const std::string bytes = Joined(ReplyLetterLines(reply.Draft, reply.Ad.Anonymous == 1));
  platform::DosFile held;  // the letter file, open and locked while it is there
  platform::FileCloser closer(held);
  std::string letter;
  const platform::Status written = WriteLetterFile(poster, bytes, held, letter);
  if (!written.ok()) {
    if (!written.tell.empty()) doorkit::SysopLine(written.tell);
    platform::EndProgram(written);
  }
  bool delivered = false;
  const platform::Status failure =
      DeliverReplyLetter(reply, remote, letter, bytes, tell_caller, delivered);
  if (!failure.ok()) {
    // A file that kept failing on the way (reported where it failed): the letter is
    // kept and the caller told all the same, and the end is the failure's, whatever
    // happens meanwhile.
    platform::AfterFailure([&] {
      KeepUndeliveredLetter(reply, letter, bytes, to);
      if (tell_caller) TellCallerNotDelivered();
    });
    platform::EndProgram(failure);
  }
  if (!delivered) {
    KeepUndeliveredLetter(reply, letter, bytes, to);
    if (tell_caller) TellCallerNotDelivered();
    return false;
  }
  CheckFile(platform::FileDelete(letter), letter);
  AppendReplyEntry(replier, reply.Ad, reply.Draft);
  return true;
}

}  // namespace ads
