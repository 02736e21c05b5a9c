/*
 * Builds the host's files as byte images in memory and writes each one out whole. Record files
 * start from a shared empty header image; tree files add linked nodes to it, and the message
 * header file adds hash chains, links between headers and an info block. Links are record numbers
 * counted from 1, with 0 for none, so an image must know the numbers of its records before it can
 * be linked. Functions that write return 0 or the first error code, and files written before an
 * error stay on disk.
 */
#include "hostbbs/host_layout.h"

#include <algorithm>
#include <map>

#include "hostbbs/host_config.h"
#include "hostbbs/index_tree.h"
#include "hostbbs/members.h"
#include "hostbbs/message_base.h"
#include "hostbbs/record_file.h"
#include "hostbbs/subboards.h"
#include "hostbbs/users.h"
#include "platform/bytes.h"
#include "platform/dos_file.h"

namespace hostbbs {

namespace {

// The buffer is first made large enough for every field, then cut or kept at the requested size. A
// file_size of 100 keeps the version at offset 61 but loses the data directory at 155, and zero or
// less gives an empty file. HostConfigOpen refuses any size but kConfigFileSize.
std::vector<uint8_t> ConfigBytes(const ConfigLayout& layout) {
  const size_t size = layout.file_size > 0 ? static_cast<size_t>(layout.file_size) : 0;
  std::vector<uint8_t> b(size > kConfigFileSize ? size : kConfigFileSize, 0);
  platform::PutI16(&b[kCfgHostNodeNumber], layout.host_node);
  platform::PutI16(&b[kCfgNodeCount], layout.node_count);
  platform::PutI16(&b[kCfgConfigVersion], layout.version);
  platform::PutPString(&b[kCfgDataDirectory], kCfgDataDirectoryWidth, layout.data_directory);
  // The width of 256 lets the length byte take its full range. The field then ends before byte
  // 457, clear of the pause method at 816.
  platform::PutPString(&b[kCfgChatDirectory], 256, layout.chat_directory);
  b[kCfgPauseMethod] = layout.pause_method;
  b.resize(size);
  return b;
}

// A record file with no records: header (record size, data offset, free head 0),
// zero bytes up to the data offset.
std::vector<uint8_t> EmptyRecordFileBytes(uint16_t record_size, int32_t data_offset) {
  // An offset smaller than the header still gets a whole header, so the three fields below fit;
  // the offset itself is stored as given.
  const int32_t size = std::max(data_offset, kRecordFileHeaderSize);
  std::vector<uint8_t> b(static_cast<size_t>(size), 0);
  platform::PutU16(&b[kRfRecordSize], record_size);
  platform::PutI32(&b[kRfDataOffset], data_offset);
  platform::PutI32(&b[kRfFreeHead], 0);
  return b;
}

}  // namespace

// The file is closed even when the write fails, and the write's error wins over the close's. Empty
// input leaves a file of zero length.
int WriteWholeFile(const std::string& dos_path, const std::vector<uint8_t>& bytes) {
  platform::DosFile f;
  if (int rc = platform::FileCreate(dos_path, f)) return rc;
  size_t done = 0;
  int rc = bytes.empty() ? 0 : platform::FileWriteAt(f, 0, bytes.data(), bytes.size(), done);
  int rc2 = platform::FileClose(f);
  return rc != 0 ? rc : rc2;
}

int LayOutConfig(const std::string& dir, const ConfigLayout& layout) {
  return WriteWholeFile(dir + "CONFIG.SL2", ConfigBytes(layout));
}

int LayOutPlainRecords(const std::string& dos_path, int32_t record_size, int32_t count) {
  return WriteWholeFile(dos_path,
                        std::vector<uint8_t>(static_cast<size_t>(record_size) * count, 0));
}

int LayOutEmptyRecordFile(const std::string& dos_path, uint16_t record_size, int32_t data_offset) {
  return WriteWholeFile(dos_path, EmptyRecordFileBytes(record_size, data_offset));
}

// Records are numbered in input order and the first becomes the root, so the order of the input
// shapes the tree. Keys M, C, T, P give M as root, C on its left, T on its right, and P on the
// left of T, because M's right side is taken.
std::vector<uint8_t> TreeFileBytes(uint16_t record_size,
                                   const std::vector<std::vector<uint8_t>>& records,
                                   int key_offset) {
  // The parent of a new key in an unbalanced tree is its nearest existing neighbour
  // below (when that one has no right child) or above: found through a sorted map,
  // so even a degenerate tree of many nodes is laid out quickly.
  std::vector<uint8_t> b = EmptyRecordFileBytes(record_size, kTreeFileDataOffset);
  // Maps each key to its record number.
  std::map<std::string, int32_t> keys;
  // Slot 0 is a filler, so that the vectors can be indexed by record number.
  std::vector<int32_t> left(1, 0), right(1, 0);
  int32_t root = 0, count = 0;
  for (const std::vector<uint8_t>& src : records) {
    std::vector<uint8_t> rec(record_size, 0);
    std::copy(src.begin(), src.begin() + std::min<size_t>(src.size(), record_size), rec.begin());
    std::string key = platform::GetPString(&rec[key_offset], record_size - key_offset);
    // The first record with a key is kept; a later one is dropped and uses up no number.
    if (keys.count(key)) continue;
    const int32_t n = ++count;
    left.push_back(0);
    right.push_back(0);
    auto above = keys.upper_bound(key);
    if (keys.empty()) {
      root = n;
    } else if (above != keys.begin() && right[std::prev(above)->second] == 0) {
      // The nearest smaller key has no right child, so the new key goes directly there. A key
      // beyond all others also lands here, since the greatest key has nothing on its right.
      right[std::prev(above)->second] = n;
    } else {
      // Here above is a real entry: either the key is smaller than all others, or its lower
      // neighbour has a right child and so a greater key exists.
      left[above->second] = n;
    }
    keys.emplace(key, n);
    rec[0] = 0;
    b.insert(b.end(), rec.begin(), rec.end());
  }
  // The links need a second pass, because a node's children come after it in the input and are
  // unknown when its bytes are appended.
  for (int32_t n = 1; n <= count; ++n) {
    uint8_t* rec = &b[kTreeFileDataOffset + static_cast<size_t>(n - 1) * record_size];
    platform::PutI32(rec + kNodeLeft, left[n]);
    platform::PutI32(rec + kNodeRight, right[n]);
  }
  platform::PutI32(&b[kTreeHeaderPos + kTreeRoot], root);
  platform::PutI32(&b[kTreeHeaderPos + kTreeCount], count);
  return b;
}

std::vector<uint8_t> UserRecordBytes(const std::string& name) {
  std::vector<uint8_t> r(kUserRecordMax, 0);
  platform::PutPString(&r[kUserRecName], kNameFieldWidth, name);
  return r;
}

namespace {

std::vector<uint8_t> AliasRecordBytes(const std::string& user, const std::string& alias) {
  std::vector<uint8_t> r(kUserRecordMax, 0);
  platform::PutPString(&r[kAliasUserName], kNameFieldWidth, user);
  platform::PutPString(&r[kAliasName], kNameFieldWidth, alias);
  return r;
}

}  // namespace

std::vector<uint8_t> SubboardRecordBytes(const std::string& name,
                                         const std::string& message_directory, uint8_t attr,
                                         uint32_t attr_set) {
  std::vector<uint8_t> r(kSubboardRecordMax, 0);
  platform::PutPString(&r[kSubName], kSubNameWidth, name);
  platform::PutPString(&r[kSubMessageDirectory], kSubMessageDirectoryWidth, message_directory);
  r[kSubAttr] = attr;
  platform::PutU32(&r[kSubAttrSet], attr_set);
  return r;
}

std::vector<uint8_t> MemberRecordBytes(const std::string& name) {
  std::vector<uint8_t> r(kMemberRecordSize, 0);
  platform::PutPString(&r[kMemberName], kMemberNameWidth, name);
  return r;
}

// The first name becomes record 1, and a repeated name is left out by the tree builder.
int LayOutUsers(const std::string& dir, const std::vector<std::string>& names) {
  std::vector<std::vector<uint8_t>> recs;
  for (const std::string& n : names) recs.push_back(UserRecordBytes(n));
  return WriteWholeFile(dir + "USER.SL2",
                        TreeFileBytes(kUserRecordMax, recs, kCompareByName.offset));
}

// The tree is keyed by alias, so a user may have several aliases, but of two entries with the same
// alias only the first is kept.
int LayOutAliases(const std::string& dir,
                  const std::vector<std::pair<std::string, std::string>>& aliases) {
  std::vector<std::vector<uint8_t>> recs;
  for (const auto& [user, alias] : aliases) recs.push_back(AliasRecordBytes(user, alias));
  return WriteWholeFile(dir + "ALIAS.SL2",
                        TreeFileBytes(kUserRecordMax, recs, kCompareByAlias.offset));
}

int LayOutAreas(const std::string& dir, const std::string& list_file,
                const std::vector<AreaLayout>& areas) {
  std::vector<std::vector<uint8_t>> recs;
  for (const AreaLayout& a : areas)
    recs.push_back(SubboardRecordBytes(a.name, a.message_directory));
  return WriteWholeFile(dir + list_file,
                        TreeFileBytes(kSubboardRecordMax, recs, kCompareByName.offset));
}

// Header records start behind the hash tables, whose zero bytes mean that every chain is empty.
// Text blocks start right after the plain header.
int LayOutEmptyBase(const std::string& dir, const std::string& name) {
  const int32_t header_data = kHashTablesPos + kHashTablesBytes;
  if (int rc = LayOutEmptyRecordFile(dir + name + ".HDR", kHeaderRecordSize, header_data))
    return rc;
  if (int rc = LayOutEmptyRecordFile(dir + name + ".MSG", kTextBlockSize, kRecordFileHeaderSize))
    return rc;
  return WriteWholeFile(dir + name + ".MBR",
                        TreeFileBytes(kMemberRecordSize, {}, kCompareByName.offset));
}

// Writes the empty base first and then replaces its header file, leaving the text and member files
// empty. The caller supplies the message numbers and chain keys; status and links are overwritten
// here, in this function's own copy of the headers. Input order is taken as the order of saving.
int LayOutSavedHeaders(const std::string& dir, const std::string& name,
                       std::vector<std::vector<uint8_t>> headers) {
  if (int rc = LayOutEmptyBase(dir, name)) return rc;
  const size_t data = static_cast<size_t>(kHashTablesPos + kHashTablesBytes);
  std::vector<uint8_t> img = EmptyRecordFileBytes(kHeaderRecordSize, static_cast<int32_t>(data));
  img.resize(data + headers.size() * kHeaderRecordSize, 0);
  const int32_t count = static_cast<int32_t>(headers.size());
  // Each chain: (key, record) in descending key order, linked from its bucket's head.
  std::vector<std::vector<std::pair<int32_t, int32_t>>> chains[2];
  for (auto& c : chains) c.resize(kHashBuckets);
  for (int32_t r = 1; r <= count; ++r) {
    std::vector<uint8_t>& h = headers[static_cast<size_t>(r - 1)];
    h.resize(kHeaderRecordSize, 0);
    h[kHdrStatus] = 0;
    for (int k = 0; k < 2; ++k) {
      // Chain keys must not be negative, since the remainder is used as a bucket index.
      const int32_t key = platform::GetI32(&h[kHdrChainKey[k]]);
      chains[k][static_cast<size_t>(key % kHashBuckets)].push_back({key, r});
    }
    const bool last = r == count;
    // For numbers 5, 8, 9 the second header gets 5 as previous, 9 as next and record 3 as next
    // record. The outer ends get 0.
    platform::PutI32(&h[kHdrPrevLatest], r > 1 ? platform::GetI32(&headers[r - 2][kHdrNumber]) : 0);
    platform::PutI32(&h[kHdrNextSaved], last ? 0 : platform::GetI32(&headers[r][kHdrNumber]));
    platform::PutI32(&h[kHdrNextSavedRecord], last ? 0 : r + 1);
  }
  for (int k = 0; k < 2; ++k) {
    for (int32_t b = 0; b < kHashBuckets; ++b) {
      auto& chain = chains[k][static_cast<size_t>(b)];
      // Sorting the pairs in reverse also settles equal keys: with one key in records 1 and 3, the
      // chain starts at 3 and leads on to 1.
      std::sort(chain.rbegin(), chain.rend());
      platform::PutI32(&img[ChainHeadPos(k, b)], chain.empty() ? 0 : chain.front().second);
      for (size_t i = 0; i < chain.size(); ++i) {
        platform::PutI32(&headers[static_cast<size_t>(chain[i].second - 1)][kHdrChainNext[k]],
                         i + 1 < chain.size() ? chain[i + 1].second : 0);
      }
    }
  }
  // The copy waits until here because the chain links above were written into the headers, not
  // into the image.
  for (int32_t r = 1; r <= count; ++r) {
    std::copy(headers[r - 1].begin(), headers[r - 1].end(),
              img.begin() + static_cast<ptrdiff_t>(data + (r - 1) * kHeaderRecordSize));
  }
  uint8_t* info = &img[kBaseInfoPos];
  platform::PutI32(info + kInfoMessageCount, count);
  int32_t highest = 0;
  // Numbers need not rise with the records: 5, 9, 7 give highest 9, first 5 and last 7. With no
  // headers all of these stay 0.
  for (const auto& h : headers) highest = std::max(highest, platform::GetI32(&h[kHdrNumber]));
  platform::PutI32(info + kInfoHighestNumber, highest);
  platform::PutI32(info + kInfoFirstNumber,
                   count > 0 ? platform::GetI32(&headers.front()[kHdrNumber]) : 0);
  platform::PutI32(info + kInfoLastNumber,
                   count > 0 ? platform::GetI32(&headers.back()[kHdrNumber]) : 0);
  platform::PutI32(info + kInfoLastHeaderRecord, count);
  return WriteWholeFile(dir + name + ".HDR", img);
}

}  // namespace hostbbs
