#include "ads/mail_reply.h"

#include <cstdint>
#include <memory>
#include <vector>

#include "ads/ads_session.h"
#include "ads/reply.h"
#include "doorkit/console.h"
#include "hostbbs/bytes.h"
#include "hostbbs/dates_and_names.h"
#include "hostbbs/host_config.h"
#include "hostbbs/message_base.h"
#include "hostbbs/message_text.h"
#include "hostbbs/save_message.h"
#include "hostbbs/subboards.h"
#include "hostbbs/users.h"
#include "platform/program_end.h"

namespace ads {
namespace {

constexpr size_t kMailLineWidth = 76;
constexpr int16_t kSaveCacheRecords = 15;
const char kMailBase[] = "MAIL";
const char kSubject[] = "A Reply To Your Ad";

std::vector<uint8_t> ReplyHeader(const ReplyDraft& r, bool anonymous) {
  std::vector<uint8_t> h(hostbbs::kHeaderRecordSize, 0);
  hostbbs::PutPString(&h[hostbbs::kHdrSender], 26, anonymous ? "SYSOP" : r.ReplyFrom);
  hostbbs::PutPString(&h[hostbbs::kHdrRecipient], 26, r.ReplyTo);
  hostbbs::PutPString(&h[hostbbs::kHdrSubject], 41, kSubject);
  hostbbs::NowHostTime(&h[hostbbs::kHdrTime]);
  hostbbs::TodayHostDate(&h[hostbbs::kHdrDate]);
  return h;
}

// Saves under the base lock; the writes reach the disk in their safe order before
// the lock goes, and a failed write leaves nothing more to be written.
void SaveUnderLock(hostbbs::MessageText& text, std::vector<uint8_t>& header) {
  if (!hostbbs::LockBase(kSaveCacheRecords, true)) {
    // The lock report is on the local screen; let go of whatever part was locked.
    hostbbs::UnlockBase();
    return;
  }
  try {
    hostbbs::ResolveRecipient(hostbbs::GetPString(&header[hostbbs::kHdrRecipient], 26));
    hostbbs::SaveMessage(text, header.data(), 0, true, true, true);
    hostbbs::CommitSave();
  } catch (const platform::ProgramEnd&) {
    hostbbs::DropUnwrittenSave();
    throw;
  }
  hostbbs::UnlockBase();
}

}  // namespace

void MailReplyLetter() {
  const AdsSession& a = Ads();
  if (!hostbbs::HostConfigOpen(hostbbs::kHostConfig | hostbbs::kHostNodes)) {
    doorkit::SysopLine("Could not open CONFIG File!");
    hostbbs::HostConfigClose();
    return;
  }
  if (!hostbbs::UsersOpen()) {
    doorkit::SysopLine("Could not open CONFIG File!");
    hostbbs::HostConfigClose();
    return;
  }
  hostbbs::OpenSubboardList(1, "");
  const uint8_t* sub = hostbbs::FindSubboard(kMailBase, 1);
  if (sub == nullptr || hostbbs::SubboardName(sub) != kMailBase) {
    doorkit::DoorWriteLn("Invalid Subboard.  Try again.");
  }
  if (!hostbbs::OpenBase(kMailBase,
                         hostbbs::kBaseHeader | hostbbs::kBaseText | hostbbs::kBaseMember)) {
    doorkit::SysopLine("Error opening subboard!");
    // Whichever of the three files did open is not kept open.
    hostbbs::CloseBase();
  } else {
    auto text = std::make_unique<hostbbs::MessageText>();
    hostbbs::NewMessageText(*text);
    const std::string letter = ReplyLetterFileName();
    int error = 0;
    if (!hostbbs::LoadTextFile(letter, kMailLineWidth, *text, error)) {
      platform::RunTimeError(error, letter);
    }
    std::vector<uint8_t> header = ReplyHeader(a.Reply, a.CurrentAd.Anonymous == 1);
    SaveUnderLock(*text, header);
    hostbbs::FreeMessageText(text);
    hostbbs::CloseBase();
  }
  hostbbs::UsersClose();
  hostbbs::HostConfigClose();
}

}  // namespace ads
