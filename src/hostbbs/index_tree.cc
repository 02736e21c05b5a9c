#include "hostbbs/index_tree.h"

#include <climits>
#include <cstring>
#include <vector>

#include "hostbbs/shared_file.h"
#include "platform/bytes.h"

namespace hostbbs {
namespace {

constexpr int kInsertCacheRecords = 15;

size_t NameLength(const uint8_t* rec, int offset, size_t record_size) {
  if (static_cast<size_t>(offset) >= record_size) return 0;
  size_t n = rec[offset];
  size_t room = record_size - static_cast<size_t>(offset) - 1;
  return n < room ? n : room;
}

void ReadTreeHeader(RecordFile& rf, uint8_t th[kTreeHeaderSize]) {
  ReadArea(rf, kTreeHeaderPos, th, kTreeHeaderSize);
}

// 0 when the key record sorts before the node record, 1 when equal, 2 after. Names are
// read within `record_size` bytes of each record.
int CompareTreeKeys(TreeCompare compare, const uint8_t* key, const uint8_t* node,
                    size_t record_size) {
  size_t a = NameLength(key, compare.offset, record_size);
  size_t b = NameLength(node, compare.offset, record_size);
  const uint8_t* x = key + compare.offset + 1;
  const uint8_t* y = node + compare.offset + 1;
  size_t n = a < b ? a : b;
  for (size_t i = 0; i < n; ++i) {
    if (x[i] != y[i]) return x[i] < y[i] ? kTreeLeft : kTreeRight;
  }
  if (a == b) return kTreeFound;
  return a < b ? kTreeLeft : kTreeRight;
}

}  // namespace

int32_t TreeRoot(RecordFile& rf) {
  uint8_t th[kTreeHeaderSize];
  ReadTreeHeader(rf, th);
  return platform::GetI32(th + kTreeRoot);
}

int32_t TreeCount(RecordFile& rf) {
  uint8_t th[kTreeHeaderSize];
  ReadTreeHeader(rf, th);
  return platform::GetI32(th + kTreeCount);
}

namespace {

// True when n may be followed as a link of this file: 1..count and not a free record.
bool TreeLinkUsable(RecordFile& rf, int32_t n, int32_t count, const uint8_t* node) {
  if (n < 1 || n > count) return false;
  return node == nullptr || node[0] != kFreeMark;
}

}  // namespace

void ReportDamagedIndex(const RecordFile& rf) { ReportDamagedFile("index", rf.path); }

TreeSearchResult TreeSearch(RecordFile& rf, uint8_t* key, TreeCompare compare) {
  TreeSearchResult out;
  // The tree header lies between the record-file header and record 1; with a data
  // offset inside it, record 1 and the header would be the same bytes.
  if (rf.data_offset < kTreeHeaderPos + kTreeHeaderSize) {
    ReportDamagedIndex(rf);
    return TreeSearchResult{0, 0, kTreeLeft, true};
  }
  const size_t rs = rf.record_size;
  std::vector<uint8_t> scratch(rs);
  const int32_t count = RecordCount(rf);
  int32_t node = TreeRoot(rf);
  int32_t last = 0;
  int result = kTreeLeft;
  int32_t steps = 0;
  while (node != 0) {
    // A tree of `count` records has no path longer than `count` nodes.
    if (!TreeLinkUsable(rf, node, count, nullptr) || ++steps > count) {
      out.damaged = true;
      break;
    }
    ReadRecord(rf, node, scratch.data());
    if (scratch[0] == kFreeMark) {
      out.damaged = true;
      break;
    }
    result = CompareTreeKeys(compare, key, scratch.data(), rs);
    last = node;
    if (result == kTreeLeft) {
      node = platform::GetI32(&scratch[kNodeLeft]);
    } else if (result == kTreeRight) {
      node = platform::GetI32(&scratch[kNodeRight]);
    } else {
      node = 0;
    }
    if (result != kTreeFound) out.parent = last;
  }
  if (out.damaged) {
    ReportDamagedIndex(rf);
    return TreeSearchResult{0, 0, kTreeLeft, true};
  }
  out.found = last;
  out.result = result;
  if (result == kTreeFound) std::memcpy(key, scratch.data(), rs);
  return out;
}

int32_t TreeInsert(RecordFile& rf, uint8_t* record, TreeCompare compare, int32_t n) {
  RecordFileLocked locked{rf, kInsertCacheRecords};
  if (!locked) return 0;
  uint8_t th[kTreeHeaderSize];
  ReadTreeHeader(rf, th);
  TreeSearchResult at = TreeSearch(rf, record, compare);
  if (at.result == kTreeFound || at.damaged) return 0;
  // A count that cannot grow is damage too: no node is added that it would not count.
  if (platform::GetI32(th + kTreeCount) == INT32_MAX) {
    ReportDamagedIndex(rf);
    return 0;
  }
  platform::PutI32(record + kNodeLeft, 0);
  platform::PutI32(record + kNodeRight, 0);
  if (n == 0) n = AllocateRecord(rf);
  WriteRecord(rf, n, record);
  // The new node on the disk first, then the tree's header that counts it (and names it
  // as the root of an empty tree), then the parent's link to it: at no moment does the
  // file lead to a node that is not there, whatever lock is held around this.
  WriteWaitingInOrder(rf, {n});
  std::vector<uint8_t> parent;
  if (at.parent != 0) {
    parent.resize(rf.record_size);
    ReadRecord(rf, at.parent, parent.data());
    platform::PutI32(&parent[at.result == kTreeLeft ? kNodeLeft : kNodeRight], n);
  } else {
    platform::PutI32(th + kTreeRoot, n);
  }
  platform::PutI32(th + kTreeCount, platform::GetI32(th + kTreeCount) + 1);
  WriteArea(rf, kTreeHeaderPos, th, kTreeHeaderSize);
  WriteWaitingAreas(rf);
  if (at.parent != 0) {
    WriteRecord(rf, at.parent, parent.data());
    WriteWaitingInOrder(rf, {at.parent});
  }
  return n;
}

}  // namespace hostbbs
