#include "ads/mail_reply.h"

#include <cstdint>
#include <memory>
#include <vector>

#include "ads/reply_host_check.h"
#include "doorkit/console.h"
#include "hostbbs/host_config.h"
#include "hostbbs/host_files.h"
#include "hostbbs/message_base.h"
#include "hostbbs/message_header.h"
#include "hostbbs/message_text.h"
#include "hostbbs/save_message.h"
#include "hostbbs/shared_file.h"
#include "hostbbs/subboards.h"
#include "hostbbs/users.h"

namespace ads {
namespace {

constexpr size_t kMailLineWidth = 76;
constexpr int16_t kSaveCacheRecords = 15;
const char kMailBase[] = "MAIL";

// Saves under the base lock; the writes reach the disk in their safe order before
// the lock goes (a failed write stops the save, and RunOnHostFiles drops what still
// waits). True when the message was stored and no damage was met on the way.
bool SaveUnderLock(hostbbs::MessageText& text, std::vector<uint8_t>& header) {
  if (!hostbbs::LockBase(kSaveCacheRecords, true)) {
    // The lock report is on the local screen; let go of whatever part was locked.
    hostbbs::UnlockBase();
    return false;
  }
  int32_t saved = 0;
  const std::string to = hostbbs::HeaderRecipient(header.data());
  // Damage found before anything is written leaves the base as it was; past a
  // damaged user, alias or member file the poster may not be who the name finds,
  // so nothing is saved rather than mail she will never see.
  if (hostbbs::CheckBaseForSave(text, to)) {
    hostbbs::ResolveRecipient(to);
    if (hostbbs::DamageReports() == 0) {
      saved = hostbbs::SaveMessage(text, header.data(), 0, true, true, true);
    }
  }
  hostbbs::CommitSave();
  hostbbs::UnlockBase();
  return saved != 0 && hostbbs::DamageReports() == 0;
}

}  // namespace

std::string ReplySender(const ReplyLetter& reply) {
  return reply.Ad.Anonymous == 1 ? std::string("SYSOP") : reply.Draft.ReplyFrom;
}

namespace {

// Mails the letter, with `outcome` what became of it; a failure of the letter itself
// is returned. Without `to_caller` nothing is written for a caller.
platform::Status MailReplyLetterOnce(const ReplyLetter& reply, const std::string& letter_file,
                                     bool report_absence, bool to_caller, MailOutcome& outcome) {
  // Damage is counted from here: any of it keeps this reply from the base.
  hostbbs::ClearDamageReports();
  auto absent = [&](const std::string& line) {
    if (report_absence) doorkit::SysopLine(line);
    return hostbbs::DamageReports() == 0 ? MailOutcome::kNoHostBase : MailOutcome::kNotMailed;
  };
  outcome = MailOutcome::kNotMailed;
  if (!hostbbs::HostConfigOpen(hostbbs::kHostConfig | hostbbs::kHostNodes)) {
    const std::string why = HostConfigFailure();  // before the close forgets what was found
    hostbbs::HostConfigClose();
    outcome = absent(why);
    return {};
  }
  if (!hostbbs::UsersOpen()) {
    const std::string why = UsersFailure();
    hostbbs::HostConfigClose();
    outcome = absent(why);
    return {};
  }
  hostbbs::OpenSubboardList(1, "");
  const uint8_t* sub = hostbbs::FindSubboard(kMailBase, 1);
  if (sub == nullptr || hostbbs::SubboardName(sub) != kMailBase) {
    if (to_caller) {
      doorkit::DoorWriteLn("Invalid Subboard.  Try again.");
    } else {
      doorkit::SysopLine(std::string("Reply to ") + reply.Draft.ReplyTo + ": no subboard " +
                         kMailBase + " in the host's list");
    }
  }
  if (!HostFilesWritableForReply(sub)) {
    // Told on the sysop's screen; the letter is kept.
  } else if (!hostbbs::OpenBase(kMailBase,
                                hostbbs::kBaseHeader | hostbbs::kBaseText | hostbbs::kBaseMember)) {
    // Whichever of the three files did open is not kept open.
    hostbbs::CloseBase();
    outcome = absent("Error opening subboard!");
  } else {
    auto text = std::make_unique<hostbbs::MessageText>();
    hostbbs::NewMessageText(*text);
    int error = 0;
    if (!hostbbs::LoadTextFile(letter_file, kMailLineWidth, *text, error)) {
      return platform::FailedWith({error, platform::EndKind::kRunTimeError, letter_file});
    }
    std::vector<uint8_t> header =
        hostbbs::ComposeMessageHeader(ReplySender(reply), reply.Draft.ReplyTo, kReplySubject);
    if (SaveUnderLock(*text, header)) outcome = MailOutcome::kMailed;
    hostbbs::FreeMessageText(text);
    hostbbs::CloseBase();
  }
  hostbbs::UsersClose();
  hostbbs::HostConfigClose();
  return {};
}

}  // namespace

MailResult MailReplyLetter(const ReplyLetter& reply, const std::string& letter_file,
                           bool report_absence, bool to_caller) {
  MailResult r;
  r.failure = hostbbs::RunOnHostFiles([&] {
    return MailReplyLetterOnce(reply, letter_file, report_absence, to_caller, r.outcome);
  });
  if (!r.failure.ok()) r.outcome = MailOutcome::kNotMailed;
  return r;
}

}  // namespace ads
