#include "hostbbs/base_check.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <utility>

#include "hostbbs/dates_and_names.h"
#include "hostbbs/index_tree.h"
#include "hostbbs/members.h"
#include "hostbbs/message_base.h"
#include "hostbbs/message_header.h"
#include "hostbbs/message_text.h"
#include "hostbbs/record_file.h"
#include "platform/bytes.h"
#include "platform/dos_file.h"

namespace hostbbs {
namespace {

// Where the header records may start: after the info block and both hash tables.
constexpr int32_t kBeforeHeaders = kHashTablesPos + kHashTablesBytes;

// A record file in memory: the whole of it, or (with `live`) the bytes before its
// records, the records read one by one under the lock as they are asked for.
struct Image {
  std::string path;
  std::vector<uint8_t> bytes;
  uint16_t record_size = 0;
  int32_t data_offset = 0;
  int32_t count = 0;
  RecordFile* live = nullptr;
  mutable std::map<int32_t, std::vector<uint8_t>> read;
  // 1 <= n <= count.
  const uint8_t* Record(int32_t n) const {
    if (live == nullptr) {
      return bytes.data() + data_offset + static_cast<size_t>(n - 1) * record_size;
    }
    std::vector<uint8_t>& r = read[n];
    if (r.empty()) {
      r.resize(record_size);
      // Past the cache: a read that filled it could push a waiting write out early.
      ReadRecordPart(*live, n, 0, record_size, r.data());
    }
    return r.data();
  }
};

// Takes `bytes` as the record file at `path`, `size` bytes long; a message naming what
// is wrong, or empty.
std::string Describe(const std::string& path, uint16_t want_size, std::vector<uint8_t> bytes,
                     Image& img, int64_t size = -1) {
  img.path = path;
  img.bytes = std::move(bytes);
  if (size < 0) size = static_cast<int64_t>(img.bytes.size());
  if (size < kRecordFileHeaderSize || img.bytes.size() < kRecordFileHeaderSize) {
    return path + ": shorter than its 12-byte header";
  }
  img.record_size = platform::GetU16(&img.bytes[kRfRecordSize]);
  img.data_offset = platform::GetI32(&img.bytes[kRfDataOffset]);
  if (img.record_size != want_size) {
    return path + ": record size " + std::to_string(img.record_size) + ", expected " +
           std::to_string(want_size);
  }
  if (img.data_offset < kRecordFileHeaderSize || img.data_offset > size) {
    return path + ": data offset " + std::to_string(img.data_offset) + " outside the file";
  }
  img.count = static_cast<int32_t>((size - img.data_offset) / img.record_size);
  return "";
}

// Loads a record file; a message naming what is wrong, or empty.
std::string Load(const std::string& path, uint16_t want_size, Image& img) {
  img.path = path;
  platform::DosFile f;
  if (int rc = platform::FileOpen(path, platform::FileAccess::kRead, f)) {
    return path + ": cannot open (DOS error " + std::to_string(rc) + ")";
  }
  int64_t size = 0;
  int rc = platform::FileSize(f, size);
  std::vector<uint8_t> bytes(rc == 0 ? static_cast<size_t>(size) : 0);
  size_t done = 0;
  if (rc == 0 && size > 0) rc = platform::FileReadAt(f, 0, bytes.data(), bytes.size(), done);
  (void)platform::FileClose(f);  // only read
  if (rc != 0) return path + ": cannot read (DOS error " + std::to_string(rc) + ")";
  if (done < bytes.size()) return path + ": short read";
  return Describe(path, want_size, std::move(bytes), img);
}

// From the head, at most `records` records of it.
std::string CheckFreeChain(const Image& img, std::set<int32_t>& free_records,
                           int32_t records = INT32_MAX) {
  int32_t r = platform::GetI32(&img.bytes[kRfFreeHead]);
  for (int32_t seen = 0; r != 0 && seen < records; ++seen) {
    if (r < 1 || r > img.count) {
      return img.path + ": free chain leads to record " + std::to_string(r) + " outside the file";
    }
    if (!free_records.insert(r).second) {
      return img.path + ": free chain loops at record " + std::to_string(r);
    }
    const uint8_t* rec = img.Record(r);
    if (rec[0] != kFreeMark || rec[1] != 0x00) {
      return img.path + ": free chain names record " + std::to_string(r) +
             ", which is not marked free";
    }
    r = platform::GetI32(rec + kFreeNext);
  }
  return "";
}

// Prints byte 1, byte 2, then byte 0: stored bytes 99, 12, 31 come out as 12-31-99. Three values
// of 255 make 11 characters, which still fit the buffer.
std::string Date(const uint8_t* d) {
  char buf[16];
  snprintf(buf, sizeof buf, "%02u-%02u-%02u", d[1], d[2], d[0]);
  return buf;
}

// Chain k of bucket b from its head, at most `records` headers of it; `seen` counts
// the visits of each record.
std::string CheckBucket(const Image& hdr, int k, int b, std::map<int32_t, int>& seen,
                        int32_t records = INT32_MAX) {
  int32_t r = platform::GetI32(&hdr.bytes[ChainHeadPos(k, b)]);
  bool first = true;
  int32_t prev = 0;
  const std::string where = "chain " + std::to_string(k) + " bucket " + std::to_string(b);
  for (int32_t n = 0; r != 0 && n < records; ++n) {
    if (r < 1 || r > hdr.count)
      return where + ": link to record " + std::to_string(r) + " outside the file";
    if (seen[r]++ > 0)
      return where + ": record " + std::to_string(r) + " is in more than one place (loop)";
    const uint8_t* h = hdr.Record(r);
    if (h[0] != 0) return where + ": record " + std::to_string(r) + " is not a live header";
    const int32_t key = platform::GetI32(h + kHdrChainKey[k]);
    if (key < 0 || key % kHashBuckets != b) {
      return where + ": key " + std::to_string(key) + " of record " + std::to_string(r) +
             " belongs elsewhere";
    }
    if (!first && key >= prev) {
      return where + ": key " + std::to_string(key) + " after " + std::to_string(prev) +
             " (not in descending order, or repeated)";
    }
    first = false;
    prev = key;
    r = platform::GetI32(h + kHdrChainNext[k]);
  }
  return "";
}

std::string CheckChains(const Image& hdr) {
  for (int k = 0; k < 2; ++k) {
    std::map<int32_t, int> seen;
    for (int b = 0; b < kHashBuckets; ++b) {
      if (std::string e = CheckBucket(hdr, k, b, seen); !e.empty()) return e;
    }
    for (int32_t n = 1; n <= hdr.count; ++n) {
      if (hdr.Record(n)[0] == 0 && seen.count(n) == 0) {
        return "live header " + std::to_string(n) + " is in no chain of key " + std::to_string(k);
      }
    }
  }
  return "";
}

// In-order walk of the member tree, bounded by the record count: names in strictly
// ascending order, every link inside the file and live, the count as the header says.
std::string CheckMemberTree(const Image& mbr, std::vector<std::string>& listing,
                            std::vector<int32_t>& members) {
  std::vector<int32_t> stack;
  std::vector<bool> visited(static_cast<size_t>(mbr.count) + 1, false);
  int32_t node = platform::GetI32(&mbr.bytes[kTreeHeaderPos]);
  int32_t reached = 0;
  std::string prev_name;
  bool have_prev = false;
  while (node != 0 || !stack.empty()) {
    while (node != 0) {
      if (node < 1 || node > mbr.count || visited[node] || mbr.Record(node)[0] == kFreeMark) {
        return mbr.path + ": member tree link to record " + std::to_string(node) +
               " is outside the file, free or a loop";
      }
      visited[node] = true;
      stack.push_back(node);
      node = platform::GetI32(mbr.Record(node) + kNodeLeft);
    }
    node = stack.back();
    stack.pop_back();
    const uint8_t* m = mbr.Record(node);
    if (m[kMemberName] > kMemberNameWidth - 1) {
      return mbr.path + ": member record " + std::to_string(node) + ": name length " +
             std::to_string(m[kMemberName]) + " in a field of " +
             std::to_string(kMemberNameWidth - 1);
    }
    std::string member = platform::GetPString(m + kMemberName, kMemberNameWidth);
    if (have_prev && member <= prev_name) {
      return mbr.path + ": member \"" + member + "\" out of order after \"" + prev_name + "\"";
    }
    have_prev = true;
    prev_name = member;
    ++reached;
    members.push_back(node);
    listing.push_back("  member \"" + member + "\" record " + std::to_string(node) +
                      " first mail " + std::to_string(platform::GetI32(m + kMemberFirstMail)) +
                      " last " + std::to_string(platform::GetI32(m + kMemberLastMail)) +
                      " (record " + std::to_string(platform::GetI32(m + kMemberLastMailRecord)) +
                      ")");
    node = platform::GetI32(m + kNodeRight);
  }
  const int32_t tree_count = platform::GetI32(&mbr.bytes[kTreeHeaderPos + kTreeCount]);
  if (tree_count != reached) {
    return mbr.path + ": tree count " + std::to_string(tree_count) + " but " +
           std::to_string(reached) + " members in the tree";
  }
  return "";
}

// Follows one message's chain of text blocks; every block belongs to one message.
std::string ReadText(const Image& msg, int32_t first, std::vector<int>& owner, int32_t message,
                     std::string& stream) {
  int32_t r = first;
  while (r != 0) {
    if (r < 1 || r > msg.count) {
      return "text of message record " + std::to_string(message) + " leads to block " +
             std::to_string(r) + " outside the file";
    }
    // The owner table is shared by the texts of all messages. 0 means unclaimed, which is clear
    // because message records start at 1; an entry equal to this message shows a loop, another
    // value a block used by two messages.
    if (owner[r] != 0) {
      return "text block " + std::to_string(r) + " of message record " + std::to_string(message) +
             (owner[r] == message ? " is reached twice (loop)"
                                  : " also belongs to message record " + std::to_string(owner[r]));
    }
    owner[r] = message;
    const uint8_t* b = msg.Record(r);
    // Byte 1 is the number of text bytes used, starting at byte 2. It is tested before the append
    // so that a bad length cannot copy more than a block's text.
    if (b[0] != kTextBlockKind || b[1] > kTextBlockBytes) {
      return "block " + std::to_string(r) + " in the text of message record " +
             std::to_string(message) + " is not a text block";
    }
    // A line may run on from one block to the next, so the bytes are only joined here;
    // ListMessages splits them into lines.
    stream.append(reinterpret_cast<const char*>(b + 2), b[1]);
    r = platform::GetI32(b + kTextBlockNext);
  }
  return "";
}

// A member record's name, as the checker's lines give it, and the ends of its chain of
// mail.
struct MailEnds {
  std::string who;
  int32_t first, last, last_record;
};
MailEnds MailEndsOf(const uint8_t* m) {
  return {"member \"" + platform::GetPString(m + kMemberName, kMemberNameWidth) + "\"",
          platform::GetI32(m + kMemberFirstMail), platform::GetI32(m + kMemberLastMail),
          platform::GetI32(m + kMemberLastMailRecord)};
}

// Each member's mail, from its first message along the links to the same recipient,
// back links matching, ending at the member's last mail.
// The numbers of the chain's messages are added to `in_chain`, with the member's record.
std::string CheckMailChain(const Image& hdr, const Image& mbr, int32_t member,
                           const std::multimap<int32_t, int32_t>& by_number,
                           std::map<int32_t, int32_t>& in_chain,
                           std::vector<std::string>& listing) {
  const auto [who, first, last, last_record] = MailEndsOf(mbr.Record(member));
  if (first == 0 && last == 0) return "";
  auto it = by_number.find(first);
  if (first == 0 || it == by_number.end()) {
    return who + ": first mail #" + std::to_string(first) + " is no message";
  }
  int32_t r = it->second;
  int32_t prev_number = 0;
  std::string mail = "    mail:";
  for (int32_t steps = 0;; ++steps) {
    const uint8_t* h = hdr.Record(r);
    const int32_t number = platform::GetI32(h + kHdrNumber);
    if (steps > static_cast<int32_t>(by_number.size())) return who + ": mail chain loops";
    if (steps > 0 && platform::GetI32(h + kHdrPrevToRecipient) != prev_number) {
      return who + ": #" + std::to_string(number) + " links back to #" +
             std::to_string(platform::GetI32(h + kHdrPrevToRecipient)) + ", not #" +
             std::to_string(prev_number);
    }
    mail += " #" + std::to_string(number);
    in_chain.emplace(number, member);
    const int32_t next = platform::GetI32(h + kHdrNextToRecipient);
    if (next == 0) {
      if (number != last || r != last_record) {
        return who + ": mail chain ends at #" + std::to_string(number) + " (record " +
               std::to_string(r) + "), not at last mail #" + std::to_string(last) + " (record " +
               std::to_string(last_record) + ")";
      }
      break;
    }
    const int32_t nr = platform::GetI32(h + kHdrNextToRecipientRecord);
    if (nr < 1 || nr > hdr.count || hdr.Record(nr)[0] != 0 ||
        platform::GetI32(hdr.Record(nr) + kHdrNumber) != next) {
      return who + ": #" + std::to_string(number) + " names next mail #" + std::to_string(next) +
             " at record " + std::to_string(nr) + ", which is not that message";
    }
    prev_number = number;
    r = nr;
  }
  listing.push_back(mail);
  return "";
}

// A link by number and record (the next message saved, the next to the recipient)
// names a live header of that number.
std::string CheckLinkPairs(const Image& hdr) {
  // Goes through all live headers, so it also tests links in messages that no member's mail chain
  // reaches.
  const struct {
    int number, record;
    const char* what;
  } kPairs[] = {{kHdrNextSaved, kHdrNextSavedRecord, "next message saved"},
                {kHdrNextToRecipient, kHdrNextToRecipientRecord, "next message to the recipient"}};
  for (int32_t n = 1; n <= hdr.count; ++n) {
    const uint8_t* h = hdr.Record(n);
    if (h[0] != 0) continue;
    for (const auto& p : kPairs) {
      const int32_t r = platform::GetI32(h + p.record);
      // Record 0 means there is no such link; the number stored beside it is then not looked at.
      if (r == 0) continue;
      if (r < 1 || r > hdr.count || hdr.Record(r)[0] != 0 ||
          platform::GetI32(hdr.Record(r) + kHdrNumber) != platform::GetI32(h + p.number)) {
        return "header " + std::to_string(n) + ": " + p.what + " #" +
               std::to_string(platform::GetI32(h + p.number)) + " at record " + std::to_string(r) +
               " is not that message";
      }
    }
  }
  return "";
}

// The counters of the info block.
struct BaseInfo {
  int32_t message_count = 0;
  int32_t highest = 0;
  int32_t first_number = 0;
  int32_t last_number = 0;
  int32_t last_record = 0;
  bool coded = false;  // the text is coded, not plain
};

// Does not check that the block is inside the file, so it must run after the data-offset test in
// CheckMessageBase.
BaseInfo ReadInfo(const Image& hdr) {
  const uint8_t* info = &hdr.bytes[kBaseInfoPos];
  // The values are matched to the fields of BaseInfo by position. The first five have the same
  // type, so a changed order in either place would compile and mix up the counters.
  return {
      platform::GetI32(info + kInfoMessageCount),     platform::GetI32(info + kInfoHighestNumber),
      platform::GetI32(info + kInfoFirstNumber),      platform::GetI32(info + kInfoLastNumber),
      platform::GetI32(info + kInfoLastHeaderRecord), info[kInfoCompressText] != 0};
}

void ListInfo(const std::string& name, const Image& hdr, const BaseInfo& info,
              std::vector<std::string>& listing) {
  const uint8_t* block = &hdr.bytes[kBaseInfoPos];
  listing.push_back("Base " + name + ": " + std::to_string(hdr.count) + " header records");
  listing.push_back("  messages " + std::to_string(info.message_count) + ", highest number " +
                    std::to_string(info.highest) + ", first " + std::to_string(info.first_number) +
                    ", last " + std::to_string(info.last_number) + " (record " +
                    std::to_string(info.last_record) + ")");
  // The flags are shown as the raw byte values: a compress byte of 2 is listed as 2, although
  // ReadInfo takes any value but 0 as coded.
  listing.push_back("  compress text " + std::to_string(block[kInfoCompressText]) +
                    ", resolve aliases " + std::to_string(block[kInfoResolveAliases]) +
                    ", word-sum flag " + std::to_string(block[kInfoWordSumFlag]));
}

// The live headers by message number (record numbers), their count and the highest
// number among them: all of them, or (not `whole`) only those a save's check read.
struct LiveHeaders {
  std::multimap<int32_t, int32_t> by_number;
  int32_t count = 0;
  int32_t max_number = 0;
  bool whole = true;
};

// Looks at the records themselves and not at chains or counters, so the result can serve to test
// those.
LiveHeaders FindLiveHeaders(const Image& hdr) {
  LiveHeaders live;
  for (int32_t n = 1; n <= hdr.count; ++n) {
    const uint8_t* h = hdr.Record(n);
    if (h[0] != 0) continue;
    ++live.count;
    live.max_number = std::max(live.max_number, platform::GetI32(h + kHdrNumber));
    live.by_number.emplace(platform::GetI32(h + kHdrNumber), n);
  }
  return live;
}

// What the text file's check needs from the listing of the messages.
struct TextChains {
  std::vector<int> block_owner;  // the message record each text block belongs to, or 0
  std::string fault;             // the first broken text chain or unended last line
};

// Lists every live header in number order, with its text when `msg` could be loaded
// (nullptr when it could not), and follows the text chains.
// Without `list` the texts are followed but nothing is listed.
TextChains ListMessages(const Image& hdr, const Image* msg, bool coded, const LiveHeaders& live,
                        bool list, std::vector<std::string>& listing) {
  TextChains text;
  text.block_owner.assign(msg != nullptr ? static_cast<size_t>(msg->count) + 1 : 0, 0);
  for (const auto& [number, n] : live.by_number) {
    const uint8_t* h = hdr.Record(n);
    if (list)
      listing.push_back(
          "  #" + std::to_string(number) + " id " + std::to_string(platform::GetI32(h + kHdrId)) +
          " record " + std::to_string(n) + " " + Date(h + kHdrDate) + " from \"" + HeaderSender(h) +
          "\" to \"" + HeaderRecipient(h) + "\" subject \"" + HeaderSubject(h) + "\" text " +
          std::to_string(platform::GetI32(h + kHdrFirstTextBlock)));
    if (msg == nullptr || platform::GetI32(h + kHdrFirstTextBlock) == 0) continue;
    std::string stream;
    std::string e =
        ReadText(*msg, platform::GetI32(h + kHdrFirstTextBlock), text.block_owner, n, stream);
    if (!e.empty()) {
      if (text.fault.empty()) text.fault = msg->path + ": " + e;
      continue;
    }
    for (size_t at = 0, cr; list && (cr = stream.find('\r', at)) != std::string::npos;
         at = cr + 1) {
      const std::string line = stream.substr(at, cr - at);
      listing.push_back("    | " + (coded ? DecodeLine(line) : line));
    }
    if (!stream.empty() && stream.back() != '\r' && text.fault.empty()) {
      text.fault = msg->path + ": text of message record " + std::to_string(n) +
                   " does not end its last line";
    }
  }
  return text;
}

// The info block's counters against the live headers; against the headers read and
// the file's record count when not all of them were read.
std::string CheckCounters(const Image& hdr, const BaseInfo& info, const LiveHeaders& live) {
  if (live.whole && info.message_count != live.count) {
    return "message count " + std::to_string(info.message_count) + " but " +
           std::to_string(live.count) + " live headers";
  }
  const bool has_last = info.last_number != 0;
  if (!live.whole && (info.message_count < (has_last ? 1 : 0) || info.message_count > hdr.count ||
                      (!has_last && info.first_number == 0 && info.message_count != 0))) {
    return "message count " + std::to_string(info.message_count) + " in " +
           std::to_string(hdr.count) + " header records, with " + (has_last ? "a" : "no") +
           " last message";
  }
  // A negative highest number gives the next message a number of 0 or below.
  if (info.highest < 0) {
    return "highest number " + std::to_string(info.highest) + " is negative";
  }
  if (info.highest < live.max_number) {
    return "highest number " + std::to_string(info.highest) + " below message " +
           std::to_string(live.max_number);
  }
  // A counter at its limit leaves the next save no value to count on to.
  if (info.highest == INT32_MAX) {
    return "highest number " + std::to_string(info.highest) + " leaves no number for a message";
  }
  // Without every header read, a base with neither number is taken for an empty one.
  const bool empty = live.whole ? live.count == 0 : info.first_number == 0 && info.last_number == 0;
  if (empty && (info.first_number != 0 || info.last_number != 0)) {
    return "first or last number set in a base without messages";
  }
  if (!empty && (info.first_number == 0 || info.last_number == 0)) {
    return "first or last number not set in a base with messages";
  }
  // Not looked up by a save's check, which never follows it: above the highest number
  // it names no message.
  if (info.first_number != 0 && (live.whole ? live.by_number.count(info.first_number) == 0
                                            : info.first_number > info.highest)) {
    return "first number " + std::to_string(info.first_number) + " names no message";
  }
  const int32_t r = info.last_record;
  if (info.last_number != 0 && (r < 1 || r > hdr.count || hdr.Record(r)[0] != 0 ||
                                platform::GetI32(hdr.Record(r) + kHdrNumber) != info.last_number)) {
    return "last header record " + std::to_string(r) + " is not message " +
           std::to_string(info.last_number);
  }
  return "";
}

// The base's order of messages: from the first number along the links to the next
// message saved, each linking back to the one before, ending at the last number, with
// every live message on the way.
std::string CheckBaseOrder(const Image& hdr, const BaseInfo& info, const LiveHeaders& live) {
  if (live.count == 0) return "";
  std::set<int32_t> reached;
  int32_t number = info.first_number;
  int32_t prev_number = 0;
  for (;;) {
    auto it = live.by_number.find(number);
    if (it == live.by_number.end()) {
      return "base order: #" + std::to_string(prev_number) + " names next message #" +
             std::to_string(number) + ", which is no message";
    }
    if (!reached.insert(number).second) {
      return "base order loops at #" + std::to_string(number);
    }
    const uint8_t* h = hdr.Record(it->second);
    if (prev_number != 0 && platform::GetI32(h + kHdrPrevLatest) != prev_number) {
      return "base order: #" + std::to_string(number) + " links back to #" +
             std::to_string(platform::GetI32(h + kHdrPrevLatest)) + ", not #" +
             std::to_string(prev_number);
    }
    const int32_t next = platform::GetI32(h + kHdrNextSaved);
    if (next == 0) break;
    prev_number = number;
    number = next;
  }
  if (number != info.last_number) {
    return "base order ends at #" + std::to_string(number) + ", not at last number #" +
           std::to_string(info.last_number);
  }
  for (const auto& [n, r] : live.by_number) {
    if (reached.count(n) == 0) {
      return "message #" + std::to_string(n) + " (record " + std::to_string(r) +
             ") is not in the base order";
    }
  }
  return "";
}

// A length byte that says more than its field holds.
std::string CheckTextFields(const Image& hdr, const LiveHeaders& live) {
  const struct {
    int offset, width;
    const char* what;
  } kFields[] = {{kHdrSender, kHdrNameWidth, "sender"},
                 {kHdrRecipient, kHdrNameWidth, "recipient"},
                 {kHdrSubject, kHdrSubjectWidth, "subject"}};
  for (const auto& [number, r] : live.by_number) {
    for (const auto& f : kFields) {
      const int length = hdr.Record(r)[f.offset];
      if (length > f.width - 1) {
        return "message #" + std::to_string(number) + ": " + f.what + " length " +
               std::to_string(length) + " in a field of " + std::to_string(f.width - 1);
      }
    }
  }
  return "";
}

// The header file: its free chain, hash chains, links, text fields, counters and order.
std::string CheckHeaders(const Image& hdr, const BaseInfo& info, const LiveHeaders& live) {
  std::set<int32_t> free_headers;
  if (std::string e = CheckFreeChain(hdr, free_headers); !e.empty()) return e;
  for (auto* check : {CheckChains, CheckLinkPairs}) {
    if (std::string e = check(hdr); !e.empty()) return hdr.path + ": " + e;
  }
  if (std::string e = CheckTextFields(hdr, live); !e.empty()) return hdr.path + ": " + e;
  for (auto* check : {CheckCounters, CheckBaseOrder}) {
    if (std::string e = check(hdr, info, live); !e.empty()) return hdr.path + ": " + e;
  }
  return "";
}

// The text file: its free chain, the text chains, and no free block in a text.
std::string CheckTextFile(const Image& msg, const TextChains& text) {
  std::set<int32_t> free_blocks;
  if (std::string e = CheckFreeChain(msg, free_blocks); !e.empty()) return e;
  if (!text.fault.empty()) return text.fault;
  // ListMessages has already noted the owner of each block, so comparing the two needs no second
  // walk. If block 7 is free and block_owner[7] is 12, the fault names message record 12.
  for (int32_t r : free_blocks) {
    if (r < static_cast<int32_t>(text.block_owner.size()) && text.block_owner[r] != 0) {
      return msg.path + ": free block " + std::to_string(r) + " is in the text of message record " +
             std::to_string(text.block_owner[r]);
    }
  }
  return "";
}

// A live message to a member, by the name a save looks the member up by, numbered
// from the member's first mail to the last, is in that member's chain of mail (one
// saved before the person became a member never entered it).
std::string CheckEveryMailChained(const Image& hdr, const Image& mbr, const LiveHeaders& live,
                                  const std::map<std::string, int32_t>& by_name,
                                  const std::map<int32_t, int32_t>& in_chain) {
  for (const auto& [number, r] : live.by_number) {
    std::string key = HeaderRecipient(hdr.Record(r)).substr(0, kMaxNameKey);
    UpcaseName(key);
    auto member = by_name.find(key);
    if (key.empty() || member == by_name.end()) continue;
    const uint8_t* m = mbr.Record(member->second);
    const int32_t first = platform::GetI32(m + kMemberFirstMail);
    const int32_t last = platform::GetI32(m + kMemberLastMail);
    if (first == 0 || number < first || number > last) continue;
    auto chained = in_chain.find(number);
    if (chained == in_chain.end() || chained->second != member->second) {
      return mbr.path + ": message #" + std::to_string(number) + " to member \"" + key +
             "\" is not in the member's chain of mail";
    }
  }
  return "";
}

// The member file: its free chain, the member tree and each member's mail chain. The
// members are listed as far as the tree could be walked.
std::string CheckMembers(const Image& mbr, const Image& hdr, const LiveHeaders& live,
                         std::vector<std::string>& listing) {
  std::set<int32_t> free_members;
  if (std::string e = CheckFreeChain(mbr, free_members); !e.empty()) return e;
  std::vector<int32_t> members;
  std::vector<std::string> member_lines;
  if (std::string e = CheckMemberTree(mbr, member_lines, members); !e.empty()) {
    listing.insert(listing.end(), member_lines.begin(), member_lines.end());
    return e;
  }
  std::string fault;
  std::map<int32_t, int32_t> in_chain;  // message number: the member whose chain has it
  std::map<std::string, int32_t> by_name;
  for (size_t i = 0; i < members.size(); ++i) {
    listing.push_back(member_lines[i]);
    by_name.emplace(platform::GetPString(mbr.Record(members[i]) + kMemberName, kMemberNameWidth),
                    members[i]);
    std::string e = CheckMailChain(hdr, mbr, members[i], live.by_number, in_chain, listing);
    if (!e.empty() && fault.empty()) fault = mbr.path + ": " + e;
  }
  if (!fault.empty()) return fault;
  return CheckEveryMailChained(hdr, mbr, live, by_name, in_chain);
}

// The three files of a base, each with the reason it could not be taken, if any.
struct BaseImages {
  std::string name;
  Image hdr, msg, mbr;
  std::string msg_error, mbr_error;
  bool with_members = true;  // false: the base was opened without its member file
};

// The faults are looked for file by file: headers, then text, then members; the first
// one found is the one reported, but the listing is made whole first where it can be.
void CheckImages(const BaseImages& b, bool list, BaseCheck& out) {
  const Image& hdr = b.hdr;
  out.fault_file = hdr.path;
  if (hdr.data_offset < kBeforeHeaders) {
    out.fault = hdr.path + ": data offset leaves no room for the info block and hash tables";
    return;
  }
  const BaseInfo info = ReadInfo(hdr);
  if (list) ListInfo(b.name, hdr, info, out.listing);
  const LiveHeaders live = FindLiveHeaders(hdr);
  const TextChains text = ListMessages(hdr, b.msg_error.empty() ? &b.msg : nullptr, info.coded,
                                       live, list, out.listing);
  out.fault = CheckHeaders(hdr, info, live);
  if (!out.fault.empty()) return;
  out.fault_file = b.msg.path;
  out.fault = b.msg_error.empty() ? CheckTextFile(b.msg, text) : b.msg_error;
  if (!out.fault.empty() || !b.with_members) return;
  out.fault_file = b.mbr.path;
  out.fault = b.mbr_error.empty() ? CheckMembers(b.mbr, hdr, live, out.listing) : b.mbr_error;
}

// The base's own file under the lock, as the unlock would leave it.
std::string ImageOfLocked(RecordFile& rf, uint16_t record_size, Image& img) {
  return Describe(rf.path, record_size, ReadFileImage(rf), img);
}

// A file of the base under the lock, as the unlock would leave it: its first `prefix`
// bytes, and its records read as they are asked for.
std::string LiveImageOfLocked(RecordFile& rf, uint16_t record_size, size_t prefix, Image& img) {
  const int32_t count = RecordCount(rf);
  const int64_t size = static_cast<int64_t>(rf.data_offset) +
                       static_cast<int64_t>(count) * std::max<uint16_t>(rf.record_size, 1);
  std::string e = Describe(rf.path, record_size, ReadFileImage(rf, prefix), img,
                           std::max<int64_t>(size, kRecordFileHeaderSize));
  img.live = &rf;
  img.count = count;
  return e;
}

// The info block as this node has it now (the chain heads waiting are in the image).
void OverlayHeldInfo(MessageBaseState& base, Image& hdr) {
  if (hdr.data_offset < kBeforeHeaders || hdr.bytes.size() < static_cast<size_t>(kBeforeHeaders)) {
    return;
  }
  std::memcpy(&hdr.bytes[kBaseInfoPos], base.info, kBaseInfoSize);
}

// Header r, when it lies in the file and is live, among the headers a save's check read.
void NoteLive(const Image& hdr, int32_t r, LiveHeaders& live) {
  if (r < 1 || r > hdr.count || hdr.Record(r)[0] != 0) return;
  const int32_t number = platform::GetI32(hdr.Record(r) + kHdrNumber);
  live.by_number.emplace(number, r);
  live.max_number = std::max(live.max_number, number);
}

// The end of the base's order, which a save links its message after: the last message
// names no next one.
std::string CheckBaseOrderEnd(const Image& hdr, const BaseInfo& info) {
  if (info.last_number == 0) return "";
  const int32_t next = platform::GetI32(hdr.Record(info.last_record) + kHdrNextSaved);
  if (next == 0) return "";
  return "base order: last message #" + std::to_string(info.last_number) + " names next message #" +
         std::to_string(next);
}

// The end of a member's chain of mail, which a save links its message after: the last
// mail is a live header of that number at that record, naming no next mail, and both
// ends are numbers the base has given out.
std::string CheckMailChainEnd(const Image& hdr, const Image& mbr, const BaseInfo& info,
                              int32_t member) {
  const auto [who, first, last, r] = MailEndsOf(mbr.Record(member));
  if (first == 0 && last == 0) return "";
  if (first <= 0 || first > info.highest) {
    return who + ": first mail #" + std::to_string(first) + " is no message";
  }
  if (last <= 0 || last > info.highest || r < 1 || r > hdr.count || hdr.Record(r)[0] != 0 ||
      platform::GetI32(hdr.Record(r) + kHdrNumber) != last) {
    return who + ": last mail #" + std::to_string(last) + " is not the message at record " +
           std::to_string(r);
  }
  const int32_t next = platform::GetI32(hdr.Record(r) + kHdrNextToRecipient);
  if (next != 0) {
    return who + ": last mail #" + std::to_string(last) + " names next mail #" +
           std::to_string(next);
  }
  return "";
}

// The member file as a save relies on it: the free records it may take, the tree it
// searches and inserts into with its count, and the end of the recipient's mail.
std::string CheckMembersForSave(const Image& mbr, const Image& hdr, const BaseInfo& info,
                                const std::function<int32_t()>& recipient_member) {
  std::set<int32_t> free_members;
  // A save adds at most one member: the record taken and the head it leaves.
  if (std::string e = CheckFreeChain(mbr, free_members, 2); !e.empty()) return e;
  std::vector<int32_t> members;
  std::vector<std::string> unlisted;
  if (std::string e = CheckMemberTree(mbr, unlisted, members); !e.empty()) return e;
  const int32_t member = recipient_member ? recipient_member() : 0;
  if (member < 1 || member > mbr.count) return "";
  if (std::string e = CheckMailChainEnd(hdr, mbr, info, member); !e.empty()) {
    return mbr.path + ": " + e;
  }
  return "";
}

}  // namespace

BaseCheck CheckMessageBase(const std::string& prefix, const std::string& name) {
  BaseCheck out;
  BaseImages b;
  b.name = name;
  out.fault = Load(prefix + name + ".HDR", kHeaderRecordSize, b.hdr);
  out.fault_file = b.hdr.path;
  if (!out.fault.empty()) return out;
  b.msg_error = Load(prefix + name + ".MSG", kTextBlockSize, b.msg);
  b.mbr_error = Load(prefix + name + ".MBR", kMemberRecordSize, b.mbr);
  CheckImages(b, true, out);
  return out;
}

BaseCheck CheckOpenBase() {
  MessageBaseState& base = Base();
  BaseCheck out;
  BaseImages b;
  b.name = base.base_name;
  out.fault = ImageOfLocked(base.header_file, kHeaderRecordSize, b.hdr);
  out.fault_file = b.hdr.path;
  if (!out.fault.empty()) return out;
  OverlayHeldInfo(base, b.hdr);
  b.msg_error = ImageOfLocked(base.text_file, kTextBlockSize, b.msg);
  b.with_members = base.member_file.open;
  if (b.with_members) b.mbr_error = ImageOfLocked(base.member_file, kMemberRecordSize, b.mbr);
  CheckImages(b, false, out);
  return out;
}

BaseCheck CheckOpenBaseForSave(int32_t text_blocks,
                               const std::function<int32_t()>& recipient_member) {
  MessageBaseState& base = Base();
  BaseCheck out;
  Image hdr;
  out.fault_file = base.header_file.path;
  auto fault = [&out](const std::string& path, std::string e) {
    out.fault_file = path;
    out.fault = e.rfind(path + ": ", 0) == 0 ? std::move(e) : path + ": " + e;
    return out;
  };
  if (std::string e = LiveImageOfLocked(base.header_file, kHeaderRecordSize, kBeforeHeaders, hdr);
      !e.empty()) {
    return fault(hdr.path, e);
  }
  if (hdr.data_offset < kBeforeHeaders) {
    return fault(hdr.path, "data offset leaves no room for the info block and hash tables");
  }
  OverlayHeldInfo(base, hdr);
  const BaseInfo info = ReadInfo(hdr);
  std::set<int32_t> free_records;
  // One header taken, and the head it leaves.
  if (std::string e = CheckFreeChain(hdr, free_records, 2); !e.empty()) return fault(hdr.path, e);
  // The chain the new number goes into: it heads the chain, in front of the key there.
  LiveHeaders live;
  live.whole = false;
  if (info.highest >= 0 && info.highest < INT32_MAX) {
    std::map<int32_t, int> seen;
    const int bucket = static_cast<int>((info.highest + 1) % kHashBuckets);
    if (std::string e = CheckBucket(hdr, 0, bucket, seen, 1); !e.empty()) {
      return fault(hdr.path, e);
    }
    if (!seen.empty()) NoteLive(hdr, seen.begin()->first, live);
  }
  NoteLive(hdr, info.last_record, live);
  if (std::string e = CheckCounters(hdr, info, live); !e.empty()) return fault(hdr.path, e);
  if (std::string e = CheckBaseOrderEnd(hdr, info); !e.empty()) return fault(hdr.path, e);

  Image msg;
  if (std::string e = LiveImageOfLocked(base.text_file, kTextBlockSize, kRecordFileHeaderSize, msg);
      !e.empty()) {
    return fault(msg.path, e);
  }
  free_records.clear();
  // The blocks the text takes, and the head they leave.
  const int32_t blocks = text_blocks < INT32_MAX ? text_blocks + 1 : INT32_MAX;
  if (std::string e = CheckFreeChain(msg, free_records, blocks); !e.empty()) {
    return fault(msg.path, e);
  }
  if (!base.member_file.open) return out;
  Image mbr;
  std::string e = ImageOfLocked(base.member_file, kMemberRecordSize, mbr);
  if (e.empty()) e = CheckMembersForSave(mbr, hdr, info, recipient_member);
  if (!e.empty()) return fault(mbr.path, e);
  return out;
}

}  // namespace hostbbs
