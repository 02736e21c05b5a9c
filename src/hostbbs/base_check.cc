#include "hostbbs/base_check.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>

#include "hostbbs/bytes.h"
#include "hostbbs/index_tree.h"
#include "hostbbs/members.h"
#include "hostbbs/message_base.h"
#include "platform/dos_file.h"

namespace hostbbs {
namespace {

struct Image {
  std::string path;
  std::vector<uint8_t> bytes;
  uint16_t record_size = 0;
  int32_t data_offset = 0;
  int32_t count = 0;
  const uint8_t* Record(int32_t n) const {
    return bytes.data() + data_offset + static_cast<size_t>(n - 1) * record_size;
  }
};

// Loads a record file; a message naming what is wrong, or empty.
std::string Load(const std::string& path, uint16_t want_size, Image& img) {
  img.path = path;
  platform::DosFile f;
  if (int rc = platform::FileOpen(path, platform::FileAccess::kRead, f)) {
    return path + ": cannot open (DOS error " + std::to_string(rc) + ")";
  }
  int64_t size = 0;
  platform::FileSize(f, size);
  img.bytes.resize(static_cast<size_t>(size));
  size_t done = 0;
  if (size > 0) platform::FileReadAt(f, 0, img.bytes.data(), img.bytes.size(), done);
  platform::FileClose(f);
  if (done < img.bytes.size()) return path + ": short read";
  if (size < 12) return path + ": shorter than its 12-byte header";
  img.record_size = GetU16(&img.bytes[2]);
  img.data_offset = GetI32(&img.bytes[4]);
  if (img.record_size != want_size) {
    return path + ": record size " + std::to_string(img.record_size) + ", expected " +
           std::to_string(want_size);
  }
  if (img.data_offset < 12 || img.data_offset > size) {
    return path + ": data offset " + std::to_string(img.data_offset) + " outside the file";
  }
  img.count = static_cast<int32_t>((size - img.data_offset) / img.record_size);
  return "";
}

std::string CheckFreeChain(const Image& img, std::set<int32_t>& free_records) {
  int32_t r = GetI32(&img.bytes[8]);
  while (r != 0) {
    if (r < 1 || r > img.count) {
      return img.path + ": free chain leads to record " + std::to_string(r) + " outside the file";
    }
    if (!free_records.insert(r).second) {
      return img.path + ": free chain loops at record " + std::to_string(r);
    }
    const uint8_t* rec = img.Record(r);
    if (rec[0] != 0xFF || rec[1] != 0x00) {
      return img.path + ": free chain names record " + std::to_string(r) +
             ", which is not marked free";
    }
    r = GetI32(rec + 2);
  }
  return "";
}

std::string Date(const uint8_t* d) {
  char buf[16];
  snprintf(buf, sizeof buf, "%02u-%02u-%02u", d[1], d[2], d[0]);
  return buf;
}

std::string CheckChains(const Image& hdr) {
  const int kKey[2] = {kHdrNumber, kHdrId};
  const int kLink[2] = {kHdrNextByNumber, kHdrNextById};
  for (int k = 0; k < 2; ++k) {
    std::vector<int> seen(static_cast<size_t>(hdr.count) + 1, 0);
    for (int b = 0; b < kHashBuckets; ++b) {
      int32_t r = GetI32(&hdr.bytes[kHashTablesPos + k * kHashTableBytes + 4 * b]);
      bool first = true;
      int32_t prev = 0;
      const std::string where = "chain " + std::to_string(k) + " bucket " + std::to_string(b);
      while (r != 0) {
        if (r < 1 || r > hdr.count)
          return where + ": link to record " + std::to_string(r) + " outside the file";
        if (seen[r]++ > 0)
          return where + ": record " + std::to_string(r) + " is in more than one place (loop)";
        const uint8_t* h = hdr.Record(r);
        if (h[0] != 0) return where + ": record " + std::to_string(r) + " is not a live header";
        const int32_t key = GetI32(h + kKey[k]);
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
        r = GetI32(h + kLink[k]);
      }
    }
    for (int32_t n = 1; n <= hdr.count; ++n) {
      if (hdr.Record(n)[0] == 0 && seen[n] == 0) {
        return "live header " + std::to_string(n) + " is in no chain of key " + std::to_string(k);
      }
    }
  }
  return "";
}

// In-order walk of the member tree, bounded by the record count: names in strictly
// ascending order, every link inside the file and live, the count as the header says.
std::string CheckMemberTree(const Image& mbr, std::vector<std::string>& listing) {
  std::vector<int32_t> stack;
  std::vector<bool> visited(static_cast<size_t>(mbr.count) + 1, false);
  int32_t node = GetI32(&mbr.bytes[kTreeHeaderPos]);
  int32_t reached = 0;
  std::string prev_name;
  bool have_prev = false;
  while (node != 0 || !stack.empty()) {
    while (node != 0) {
      if (node < 1 || node > mbr.count || visited[node] || mbr.Record(node)[0] == 0xFF) {
        return mbr.path + ": member tree link to record " + std::to_string(node) +
               " is outside the file, free or a loop";
      }
      visited[node] = true;
      stack.push_back(node);
      node = GetI32(mbr.Record(node) + kNodeLeft);
    }
    node = stack.back();
    stack.pop_back();
    const uint8_t* m = mbr.Record(node);
    std::string member = GetPString(m + kMemberName, kMemberNameWidth);
    if (have_prev && member <= prev_name) {
      return mbr.path + ": member \"" + member + "\" out of order after \"" + prev_name + "\"";
    }
    have_prev = true;
    prev_name = member;
    ++reached;
    listing.push_back("  member \"" + member + "\" record " + std::to_string(node) +
                      " first mail " + std::to_string(GetI32(m + kMemberFirstMail)) + " last " +
                      std::to_string(GetI32(m + kMemberLastMail)) + " (record " +
                      std::to_string(GetI32(m + kMemberLastMailRecord)) + ")");
    node = GetI32(m + kNodeRight);
  }
  const int32_t tree_count = GetI32(&mbr.bytes[kTreeHeaderPos + 8]);
  if (tree_count != reached) {
    return mbr.path + ": tree count " + std::to_string(tree_count) + " but " +
           std::to_string(reached) + " members in the tree";
  }
  return "";
}

}  // namespace

BaseCheck CheckMessageBase(const std::string& prefix, const std::string& name) {
  BaseCheck out;
  Image hdr, msg, mbr;
  if (std::string e = Load(prefix + name + ".HDR", kHeaderRecordSize, hdr); !e.empty()) {
    out.fault = e;
    return out;
  }
  if (hdr.data_offset < kHashTablesPos + kHashTablesBytes) {
    out.fault = hdr.path + ": data offset leaves no room for the info block and hash tables";
    return out;
  }
  const uint8_t* info = &hdr.bytes[kBaseInfoPos];
  const int32_t message_count = GetI32(info + kInfoMessageCount);
  const int32_t highest = GetI32(info + kInfoHighestNumber);
  const int32_t first_number = GetI32(info + kInfoFirstNumber);
  const int32_t last_number = GetI32(info + kInfoLastNumber);
  const int32_t last_record = GetI32(info + kInfoLastHeaderRecord);
  out.listing.push_back("Base " + name + ": " + std::to_string(hdr.count) + " header records");
  out.listing.push_back("  messages " + std::to_string(message_count) + ", highest number " +
                        std::to_string(highest) + ", first " + std::to_string(first_number) +
                        ", last " + std::to_string(last_number) + " (record " +
                        std::to_string(last_record) + ")");
  out.listing.push_back("  compress text " + std::to_string(info[kInfoCompressText]) +
                        ", resolve aliases " + std::to_string(info[kInfoResolveAliases]) +
                        ", word-sum flag " + std::to_string(info[kInfoWordSumFlag]));

  std::multimap<int32_t, int32_t> by_number;
  int32_t live = 0;
  int32_t max_number = 0;
  for (int32_t n = 1; n <= hdr.count; ++n) {
    const uint8_t* h = hdr.Record(n);
    if (h[0] != 0) continue;
    ++live;
    max_number = std::max(max_number, GetI32(h + kHdrNumber));
    by_number.emplace(GetI32(h + kHdrNumber), n);
  }
  for (const auto& [number, n] : by_number) {
    const uint8_t* h = hdr.Record(n);
    out.listing.push_back("  #" + std::to_string(number) + " id " +
                          std::to_string(GetI32(h + kHdrId)) + " record " + std::to_string(n) +
                          " " + Date(h + kHdrDate) + " from \"" + GetPString(h + kHdrSender, 26) +
                          "\" to \"" + GetPString(h + kHdrRecipient, 26) + "\" subject \"" +
                          GetPString(h + kHdrSubject, 41) + "\" text " +
                          std::to_string(GetI32(h + kHdrFirstTextBlock)));
  }

  std::set<int32_t> free_headers;
  if (std::string e = CheckFreeChain(hdr, free_headers); !e.empty()) {
    out.fault = e;
    return out;
  }
  if (std::string e = CheckChains(hdr); !e.empty()) {
    out.fault = hdr.path + ": " + e;
    return out;
  }
  if (message_count != live) {
    out.fault = "message count " + std::to_string(message_count) + " but " + std::to_string(live) +
                " live headers";
    return out;
  }
  if (highest < max_number) {
    out.fault = "highest number " + std::to_string(highest) + " below message " +
                std::to_string(max_number);
    return out;
  }
  if (live == 0 && (first_number != 0 || last_number != 0)) {
    out.fault = "first or last number set in a base without messages";
    return out;
  }
  if (last_number != 0) {
    if (last_record < 1 || last_record > hdr.count || hdr.Record(last_record)[0] != 0 ||
        GetI32(hdr.Record(last_record) + kHdrNumber) != last_number) {
      out.fault = "last header record " + std::to_string(last_record) + " is not message " +
                  std::to_string(last_number);
      return out;
    }
  }

  if (std::string e = Load(prefix + name + ".MSG", kTextBlockSize, msg); !e.empty()) {
    out.fault = e;
    return out;
  }
  std::set<int32_t> free_blocks;
  if (std::string e = CheckFreeChain(msg, free_blocks); !e.empty()) {
    out.fault = e;
    return out;
  }

  if (std::string e = Load(prefix + name + ".MBR", kMemberRecordSize, mbr); !e.empty()) {
    out.fault = e;
    return out;
  }
  std::set<int32_t> free_members;
  if (std::string e = CheckFreeChain(mbr, free_members); !e.empty()) {
    out.fault = e;
    return out;
  }
  out.fault = CheckMemberTree(mbr, out.listing);
  return out;
}

}  // namespace hostbbs
