#include "hostbbs/save_message.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <utility>
#include <vector>

#include "hostbbs/base_check.h"
#include "hostbbs/index_tree.h"
#include "hostbbs/members.h"
#include "hostbbs/message_base.h"
#include "hostbbs/message_header.h"
#include "hostbbs/shared_file.h"
#include "hostbbs/users.h"
#include "platform/bytes.h"
#include "platform/status.h"

namespace hostbbs {
namespace {

constexpr int16_t kSaveCacheRecords = 15;

// Header records given out under the current outermost lock: written before
// anything that may link to them.
std::vector<int32_t>& NewHeaders() {
  static std::vector<int32_t> records;
  return records;
}

int32_t Field(const uint8_t* h, int offset) { return platform::GetI32(h + offset); }
void SetField(uint8_t* h, int offset, int32_t v) { platform::PutI32(h + offset, v); }

// Thread links (offsets 206-222 and the parent's reply count).
void LinkIntoThread(uint8_t* header, int32_t t) {
  const int32_t own = Field(header, kHdrId);
  uint8_t p[kHeaderRecordSize];
  int32_t pr = 0;
  if (t > 0) pr = FindHeader(p, 1, t, 0);
  if (t < 0 && t != INT32_MIN) pr = FindHeader(p, 0, -t, 0);
  if (pr == 0) {
    SetField(header, kHdrThreadFirst, own);
    SetField(header, kHdrAnswers, 0);
    SetField(header, kHdrLatestReply, own);
    SetField(header, kHdrThreadPrev, 0);
    SetField(header, kHdrThreadNext, 0);
    return;
  }
  SetField(header, kHdrThreadFirst, Field(p, kHdrThreadFirst));
  SetField(header, kHdrAnswers, Field(p, kHdrId));
  SetField(header, kHdrLatestReply, own);
  const int32_t prev = Field(p, kHdrLatestReply);
  SetField(p, kHdrLatestReply, own);
  SetField(p, kHdrReplies, Field(p, kHdrReplies) + 1);
  WriteHeaderRecord(p, pr);
  uint8_t s[kHeaderRecordSize];
  const int32_t sr = FindHeader(s, 1, prev, 0);
  if (sr == 0) return;
  SetField(header, kHdrThreadPrev, prev);
  SetField(header, kHdrThreadNext, Field(s, kHdrThreadNext));
  SetField(s, kHdrThreadNext, own);
  WriteHeaderRecord(s, sr);
  if (Field(header, kHdrThreadNext) == 0) return;
  const int32_t nr = FindHeader(s, 1, Field(header, kHdrThreadNext), 0);
  if (nr == 0) return;
  SetField(s, kHdrThreadPrev, own);
  WriteHeaderRecord(s, nr);
}

// The base's order of messages (offsets 198, 202, 236).
void LinkIntoBaseOrder(uint8_t* header, int32_t r) {
  const int32_t own = Field(header, kHdrNumber);
  const int32_t last = InfoI32(kInfoLastNumber);
  SetField(header, kHdrPrevLatest, last);
  SetField(header, kHdrNextSaved, 0);
  SetField(header, kHdrNextSavedRecord, 0);
  if (last == 0) {
    SetInfoI32(kInfoFirstNumber, own);
    SetInfoI32(kInfoLastNumber, own);
    SetInfoI32(kInfoLastHeaderRecord, r);
    WriteBaseInfo();
    return;
  }
  uint8_t l[kHeaderRecordSize];
  const int32_t lr = FindHeader(l, 0, last, InfoI32(kInfoLastHeaderRecord));
  if (lr == 0) return;
  SetField(l, kHdrNextSaved, own);
  SetField(l, kHdrNextSavedRecord, r);
  WriteHeaderRecord(l, lr);
}

// The member a message to `recipient` is filed under: found by name, else, where this
// base resolves aliases, through the alias that names a user. 0 when there is none.
int32_t FindRecipientMember(const std::string& recipient, uint8_t* m) {
  const MessageBaseState& b = Base();
  int32_t mr = FindMember(recipient, m);
  if (mr == 0 && (b.info[kInfoResolveAliases] != 0 || b.base_name == "MAIL")) {
    uint8_t alias[kUserRecordMax];
    if (FindAlias(recipient, alias) != 0) {
      mr = FindMember(platform::GetPString(alias + kAliasUserName, kNameFieldWidth), m);
    }
  }
  return mr;
}

// The recipient's chain of mail (offsets 226, 230, 240 and the member's mail fields).
void LinkIntoRecipientChain(uint8_t* header, int32_t r) {
  const std::string recipient = HeaderRecipient(header);
  if (recipient.empty()) return;
  MessageBaseState& b = Base();
  RecordFileLocked locked{b.member_file, 0};
  if (!locked) return;
  uint8_t m[kMemberRecordSize];
  const int32_t mr = FindRecipientMember(recipient, m);
  if (mr != 0) {
    const int32_t own = Field(header, kHdrNumber);
    const int32_t last_mail = Field(m, kMemberLastMail);
    if (last_mail == 0) {
      SetField(m, kMemberLastMail, own);
      SetField(m, kMemberFirstMail, own);
      SetField(m, kMemberLastMailRecord, r);
      WriteMember(m, mr);
      SetField(header, kHdrPrevToRecipient, 0);
      SetField(header, kHdrNextToRecipient, 0);
      SetField(header, kHdrNextToRecipientRecord, 0);
    } else {
      uint8_t q[kHeaderRecordSize];
      const int32_t qr = FindHeader(q, 0, last_mail, Field(m, kMemberLastMailRecord));
      if (qr != 0) {
        SetField(header, kHdrPrevToRecipient, Field(q, kHdrNumber));
        SetField(header, kHdrNextToRecipient, 0);
        SetField(header, kHdrNextToRecipientRecord, 0);
        SetField(q, kHdrNextToRecipient, own);
        SetField(q, kHdrNextToRecipientRecord, r);
        WriteHeaderRecord(q, qr);
        SetField(m, kMemberLastMail, own);
        SetField(m, kMemberLastMailRecord, r);
        WriteMember(m, mr);
      }
    }
  }
}

void EndProgressLine(bool show) {
  if (show) HostText("\r\n");
}

// The text blocks StoreText will take at most (coding never makes a line longer).
int32_t TextBlocksNeeded(const MessageText& text) {
  int64_t bytes = 0;
  for (const std::string& l : text.Lines) bytes += static_cast<int64_t>(l.size()) + 1;
  const int64_t blocks = (bytes + kTextBlockBytes - 1) / kTextBlockBytes;
  return blocks > INT32_MAX ? INT32_MAX : static_cast<int32_t>(blocks);
}

// An error stop (a read or write that keeps failing ends the program) unwinding
// through a save drops what the save has not written yet, so that no unlock and no
// closing puts a link on disk to a record that never reached it; a base lock the save
// took as the outermost one is let go at once rather than at the program's end.
class UnfinishedSave {
 public:
  explicit UnfinishedSave(bool outermost)
      : outermost_(outermost), unwinding_(std::uncaught_exceptions()) {}
  ~UnfinishedSave();
  UnfinishedSave(const UnfinishedSave&) = delete;
  UnfinishedSave& operator=(const UnfinishedSave&) = delete;

 private:
  bool outermost_;
  int unwinding_;  // exceptions already in flight when the save began
};

UnfinishedSave::~UnfinishedSave() {
  if (std::uncaught_exceptions() == unwinding_) return;  // the save ended as it meant to
  DropUnwrittenSave();
  if (!outermost_) return;
  MessageBaseState& b = Base();
  // Nothing waits to be written any more: this lets go of the region locks only. An
  // unlock that fails too is left to the closing exit step.
  platform::AfterFailure([&b] {
    UnlockAll(b.member_file);
    UnlockAll(b.text_file);
    UnlockAll(b.header_file);
  });
}

// The sysop is told why a save refuses the base: the first fault the reader tool
// would name, else the one the save found, else that an index of it is damaged.
void ReportRefusedBase(BaseCheck found) {
  BaseCheck whole = CheckOpenBase();
  if (!whole.fault.empty()) found = std::move(whole);
  if (found.fault.empty()) {
    ReportDamagedIndex(Base().header_file);
    return;
  }
  const size_t cut =
      found.fault.rfind(found.fault_file + ": ", 0) == 0 ? found.fault_file.size() + 2 : 0;
  ReportDamagedFile("message base", found.fault_file, found.fault.substr(cut));
}

}  // namespace

bool CheckBaseForSave(const MessageText& text, const std::string& recipient) {
  const int before = DamageReports();
  // The recipient's member, found through the user and alias files, which the check
  // of the base does not read; its mail is checked where the message joins it.
  auto member = [&]() -> int32_t {
    if (recipient.empty()) return 0;
    uint8_t m[kMemberRecordSize];
    return FindRecipientMember(recipient, m);
  };
  // Every counter and link the save counts on, with the checker's own rules.
  BaseCheck check = CheckOpenBaseForSave(TextBlocksNeeded(text), member);
  if (!check.fault.empty()) {
    ReportRefusedBase(std::move(check));
    return false;
  }
  return DamageReports() == before;
}

void ResolveRecipient(const std::string& name) {
  const int before = DamageReports();
  std::string n = name;
  uint8_t buffer[kUserRecordMax];
  if (FindAlias(n, buffer) != 0) n = platform::GetPString(buffer + kAliasUserName, kNameFieldWidth);
  // Past a damaged file the name may stand for someone else: nobody is made a member.
  if (DamageReports() != before) return;
  uint8_t member[kMemberRecordSize];
  if (FindMember(n, member) != 0 || DamageReports() != before) return;
  if (FindUser(n, buffer) == 0) return;
  // A member count at its limit is reported by the insert, which then adds nobody.
  AddMember(buffer, member);  // the tree writes the new member before naming it
}

int32_t SaveMessage(MessageText& text, uint8_t* header, int32_t t, bool show, bool make_id,
                    bool notify) {
  MessageBaseState& b = Base();
  const bool outermost = !IsLocked(b.header_file);
  if (!LockBase(kSaveCacheRecords, false)) {
    // Whatever part of the base was locked is let go again.
    UnlockBase();
    return 0;
  }
  UnfinishedSave unfinished(outermost);
  if (!CheckBaseForSave(text, HeaderRecipient(header))) {
    UnlockBase();
    return 0;
  }
  if (show) HostText("Saving Message");
  SetField(header, kHdrNumber, InfoI32(kInfoHighestNumber) + 1);
  if (make_id) SetField(header, kHdrId, MakeMessageId(header));

  int32_t r = 0;
  if (RecordFileLocked locked{b.header_file, kSaveCacheRecords}) {
    // The keys are found before the text is stored: the search for a free identifier
    // may walk several chains, and one damaged on the way leaves every file as it was.
    HeaderPlace place;
    int32_t first = 0;
    if (SettleHeaderKeys(header, 0, place)) {
      first = StoreText(b.text_file, text, b.info[kInfoCompressText] != 0);
    } else {
      ReportRefusedBase(BaseCheck{});
    }
    SetField(header, kHdrFirstTextBlock, first);
    // Storing the text wrote nothing to the headers: the place found still holds.
    if (first != 0) r = InsertSettledHeader(header, 0, place);
  }
  if (r == 0) {
    EndProgressLine(show);
    UnlockBase();
    return 0;
  }
  NewHeaders().push_back(r);
  // The text, then the header, before anything else may reach the disk: the cache
  // may write back other records early when it fills up, and those may link to it.
  WriteWaitingInOrder(b.text_file, {});
  WriteWaitingInOrder(b.header_file, NewHeaders());

  LinkIntoThread(header, t);
  LinkIntoBaseOrder(header, r);
  if (notify) LinkIntoRecipientChain(header, r);
  WriteHeaderRecord(header, r);
  EndProgressLine(show);

  const int32_t own = Field(header, kHdrNumber);
  SetInfoI32(kInfoMessageCount, InfoI32(kInfoMessageCount) + 1);
  SetInfoI32(kInfoHighestNumber, own);
  if (InfoI32(kInfoFirstNumber) == 0) SetInfoI32(kInfoFirstNumber, own);
  SetInfoI32(kInfoLastNumber, own);
  SetInfoI32(kInfoLastHeaderRecord, r);
  WriteBaseInfo();
  if (outermost) CommitSave();
  UnlockBase();
  return r;
}

void CommitSave() {
  MessageBaseState& b = Base();
  // The lock is the caller's: it lets go of it.
  UnfinishedSave unfinished(false);
  WriteWaitingInOrder(b.text_file, {});
  WriteWaitingInOrder(b.header_file, NewHeaders());
  // The chain heads, then the info block.
  WriteWaitingAreas(b.header_file);
  WriteWaitingInOrder(b.member_file, {});
  NewHeaders().clear();
}

void DropUnwrittenSave() {
  MessageBaseState& b = Base();
  DropWaitingWrites(b.text_file);
  DropWaitingWrites(b.header_file);
  DropWaitingWrites(b.member_file);
  NewHeaders().clear();
}

}  // namespace hostbbs
