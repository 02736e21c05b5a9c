#include "hostbbs/subboards.h"

#include <cstring>

#include "hostbbs/dates_and_names.h"
#include "hostbbs/host_config.h"
#include "hostbbs/index_tree.h"
#include "hostbbs/module_resets.h"
#include "hostbbs/shared_file.h"
#include "platform/bytes.h"
#include "platform/dos_error.h"
#include "platform/program_end.h"
#include "platform/text_file.h"

namespace hostbbs {
namespace {

constexpr uint16_t kSubboardRecordMin = kSubAttrSet + 4;

SubboardList& List(int list) { return Subboards().lists[list == 2 ? 1 : 0]; }

std::string ListFileName(int list) { return list == 2 ? "FILEDIR.SL2" : "SUBBOARD.SL2"; }
std::string IndexFileName(int list) {
  return DataDirectory() + (list == 2 ? "FILEDIR.SQX" : "SUBBOARD.SQX");
}

void EndOfProgramClose() {
  CloseSubboardList(1);
  CloseSubboardList(2);
}

[[noreturn]] void IndexFileFailure(int code, const std::string& path) {
  platform::RunTimeError(code, path);
}

// In-order walk of the list's tree with an explicit stack, so a degenerate tree of
// any depth is walked in constant stack space. At most `count` entries are taken and
// at most the file's record count of nodes visited; a damaged link ends the walk.
void BuildIndexFromTree(SubboardList& l) {
  RecordFile& rf = l.list_file;
  const int32_t records = RecordCount(rf);
  const size_t want = l.index.size();
  std::vector<uint8_t> rec(rf.record_size);
  std::vector<int32_t> stack;
  size_t taken = 0;
  int32_t visits = 0;
  bool damaged = false;
  int32_t node = TreeRoot(rf);
  while ((node != 0 || !stack.empty()) && taken < want) {
    while (node != 0) {
      if (node < 1 || node > records || ++visits > records) {
        damaged = true;
        break;
      }
      ReadRecord(rf, node, rec.data());
      if (rec[0] == 0xFF) {
        damaged = true;
        break;
      }
      stack.push_back(node);
      node = platform::GetI32(&rec[kNodeLeft]);
    }
    if (damaged || stack.empty()) break;
    node = stack.back();
    stack.pop_back();
    ReadRecord(rf, node, rec.data());
    SubboardIndexEntry& e = l.index[taken++];
    // An entry holds a 16-bit record number; an area beyond it cannot be named.
    e.record = node > 65535 ? 0 : static_cast<uint16_t>(node);
    e.name = platform::GetPString(&rec[kSubName], kSubNameWidth);
    e.attr = rec[kSubAttr];
    e.attr_set = platform::GetU32(&rec[kSubAttrSet]);
    node = platform::GetI32(&rec[kNodeRight]);
  }
  if (damaged) ReportDamagedIndex(rf);
}

// 16-byte file form of an index entry.
void EncodeIndexEntry(const SubboardIndexEntry& e, uint8_t out[kIndexEntrySize]) {
  std::memset(out, 0, kIndexEntrySize);
  platform::PutU16(out, e.record);
  platform::PutPString(out + 2, 9, e.name);
  out[11] = e.attr;
  platform::PutU32(out + 12, e.attr_set);
}

void WriteIndexFile(int list) {
  SubboardList& l = List(list);
  platform::DosFile f;
  const std::string path = IndexFileName(list);
  if (platform::FileCreate(path, f) != 0) return;  // then the index lives in memory only
  std::vector<uint8_t> bytes(l.index.size() * kIndexEntrySize);
  for (size_t i = 0; i < l.index.size(); ++i)
    EncodeIndexEntry(l.index[i], &bytes[i * kIndexEntrySize]);
  size_t done = 0;
  int rc = bytes.empty() ? 0 : platform::FileWriteAt(f, 0, bytes.data(), bytes.size(), done);
  if (rc == 0 && done < bytes.size()) rc = platform::kDosDiskWriteError;
  if (rc != 0) {
    // An index cut short (a full disk) is taken away, and the index lives in memory
    // only, as when it cannot be created: the next open builds it from the tree again.
    (void)platform::FileClose(f);
    (void)platform::FileDelete(path);
    return;
  }
  FlushFile(f);
  // A stamp not read only makes the close restamp the index, which is current.
  (void)platform::FileGetTime(f, l.index_time);
  (void)platform::FileClose(f);  // the writes were checked; a close has nothing to add
}

SubboardIndexEntry DecodeIndexEntry(const uint8_t in[kIndexEntrySize]) {
  SubboardIndexEntry e;
  e.record = platform::GetU16(in);
  e.name = platform::GetPString(in + 2, 9);
  e.attr = in[11];
  e.attr_set = platform::GetU32(in + 12);
  return e;
}

// False when the index file cannot be opened, is not this list's (its length is not
// 16 per area) or is being written anew by another node; the index is then built from the tree
// instead of being left empty, which would hide every area.
bool ReadIndexFile(int list) {
  SubboardList& l = List(list);
  platform::DosFile f;
  const std::string path = IndexFileName(list);
  if (SharedOpen(path, f) != 0) return false;
  int64_t size = 0;
  if (platform::FileSize(f, size) != 0 ||
      size != static_cast<int64_t>(l.index.size()) * kIndexEntrySize) {
    (void)platform::FileClose(f);  // only read
    return false;
  }
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  size_t done = 0;
  int rc = bytes.empty() ? 0 : platform::FileReadAt(f, 0, bytes.data(), bytes.size(), done);
  if (rc != 0) {
    (void)platform::FileClose(f);  // the failure is reported next
    IndexFileFailure(rc, path);
  }
  if (done < bytes.size()) {
    // Cut short since its size was read: another node is writing it anew. Its
    // content comes from the same tree, so this node builds its own.
    (void)platform::FileClose(f);  // only read
    return false;
  }
  for (size_t i = 0; i < l.index.size(); ++i)
    l.index[i] = DecodeIndexEntry(&bytes[i * kIndexEntrySize]);
  // A stamp not read only makes the close restamp the index, which is current.
  (void)platform::FileGetTime(f, l.index_time);
  (void)platform::FileClose(f);  // only read
  return true;
}

bool StartsWith(const std::string& s, const std::string& prefix) {
  return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

SubboardsState& Subboards() {
  static SubboardsState state;
  return state;
}

void SubboardsReset() {
  SubboardsState& s = Subboards();
  for (SubboardList& l : s.lists) {
    RecordFileInit(l.list_file);
    l.list_file.max_record_size = kSubboardRecordMax;
    l.list_file.min_record_size = kSubboardRecordMin;
    l.index.clear();
    l.index_time = 0;
    l.index_changed = false;
    l.from_list_file = false;
  }
  s.started = false;
  s.current_list = 0;
  s.current_position = 0;
  std::memset(s.current, 0, sizeof s.current);
}

std::string SubboardName(const uint8_t* record) {
  return platform::GetPString(record + kSubName, kSubNameWidth);
}
std::string MessageDirectory(const uint8_t* record) {
  return platform::GetPString(record + kSubMessageDirectory, kSubMessageDirectoryWidth);
}

namespace {

int IndexLookup(const std::string& name, int list) {
  SubboardList& l = List(list);
  if (l.from_list_file) {
    for (size_t i = 0; i < l.index.size(); ++i) {
      if (l.index[i].name == name) return static_cast<int>(i) + 1;
    }
    return 0;
  }
  int lo = 1, hi = static_cast<int>(l.index.size());
  while (lo <= hi) {
    int mid = (lo + hi) / 2;
    int c = CompareNames(l.index[mid - 1].name, name);
    if (c == 0) return mid;
    if (c < 0) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
  }
  return 0;
}

void LoadListFile(const std::string& file_name, int list) {
  platform::TextFile tf;
  if (platform::TextOpenRead(file_name, tf) != 0) return;
  SubboardList& l = List(list);
  std::vector<SubboardIndexEntry> added;
  auto add = [&](const std::string& name) {
    int p = IndexLookup(name, list);
    if (p == 0 || l.index[p - 1].record == 0) return;
    added.push_back(l.index[p - 1]);
    l.index[p - 1].record = 0;
  };
  if (list == 1) {
    add("MAIL");
    add("BULLETIN");
  }
  std::string line;
  while (platform::TextPeek(tf) >= 0) {
    platform::TextReadLine(tf, line);
    UpcaseName(line);
    TrimSpaces(line);
    if (line.empty() || line[0] == '#') continue;
    add(line);
  }
  if (platform::TextClose(tf) != 0) {
    // Not read whole: the index stays as it was, as when the file cannot be opened.
    for (const SubboardIndexEntry& e : added)
      l.index[IndexLookup(e.name, list) - 1].record = e.record;
    return;
  }
  if (!added.empty()) {
    l.index = std::move(added);
    l.from_list_file = true;
  }
}
}  // namespace

bool OpenSubboardList(int list, const std::string& list_file_name) {
  SubboardsState& s = Subboards();
  if (!s.started) {
    SubboardsReset();
    s.started = true;
    platform::InstallExitStep(&EndOfProgramClose);
  }
  CloseSubboardList(list);
  SubboardList& l = List(list);
  l.list_file.path = DataDirectory() + ListFileName(list);
  if (!RecordFileOpen(l.list_file)) return false;
  int32_t count = TreeCount(l.list_file);
  // The index can name no more areas than the file has records (entries hold 16-bit
  // record numbers, so no more than 65535 either).
  int32_t records = RecordCount(l.list_file);
  if (count < 0) count = 0;
  if (count > records) count = records;
  if (count > 65535) count = 65535;
  l.index.assign(static_cast<size_t>(count), SubboardIndexEntry{});
  uint32_t list_time = 0;
  // A list whose stamp cannot be read may be newer than any index: rebuild.
  const bool list_time_known = RecordFileTime(l.list_file, list_time) == 0;
  platform::FoundFile found;
  const bool have_index =
      platform::FindFile(IndexFileName(list), platform::kAttrReadOnly | platform::kAttrArchive,
                         found) == 0;
  if (!have_index || !list_time_known || list_time > found.dos_time || !ReadIndexFile(list)) {
    l.index.assign(static_cast<size_t>(count), SubboardIndexEntry{});
    BuildIndexFromTree(l);
    WriteIndexFile(list);
  }
  if (!list_file_name.empty()) LoadListFile(list_file_name, list);
  return true;
}

void CloseSubboardList(int list) {
  SubboardsState& s = Subboards();
  SubboardList& l = List(list);
  if (l.list_file.open) {
    CommitRecordFile(l.list_file);
    // A stamp not read or not set leaves the index looking old: rebuilt at the next open.
    uint32_t t = 0;
    (void)RecordFileTime(l.list_file, t);
    RecordFileClose(l.list_file);
    if (t > l.index_time && !l.index_changed && !l.from_list_file) {
      platform::DosFile f;
      if (SharedOpen(IndexFileName(list), f) == 0) {
        (void)platform::FileSetTime(f, t);
        (void)platform::FileClose(f);  // only stamped
      }
    }
  }
  if (l.index_changed && !l.from_list_file) WriteIndexFile(list);
  l.index.clear();
  l.index_changed = false;
  l.from_list_file = false;
  s.current_list = 0;
}

const uint8_t* FindSubboard(const std::string& name, int list) {
  SubboardsState& s = Subboards();
  if (list == s.current_list && name == SubboardName(s.current)) return s.current;
  SubboardList& l = List(list);
  int p = l.from_list_file ? 0 : IndexLookup(name, list);
  if (p == 0) {
    for (size_t i = 0; i < l.index.size(); ++i) {
      const SubboardIndexEntry& e = l.index[i];
      if (e.record == 0 || !StartsWith(e.name, name)) continue;
      if (p == 0) p = static_cast<int>(i) + 1;
      if (e.name.size() == name.size()) {
        p = static_cast<int>(i) + 1;
        break;
      }
    }
  }
  if (p == 0) {
    for (size_t i = 0; i < l.index.size(); ++i) {
      const SubboardIndexEntry& e = l.index[i];
      if (e.record != 0 && e.name.find(name) != std::string::npos) {
        p = static_cast<int>(i) + 1;
        break;
      }
    }
  }
  if (p == 0) return nullptr;
  const uint16_t record = l.index[p - 1].record;
  // An index entry that names no record of the list (a stale or damaged index file)
  // finds nothing rather than a read past the end.
  if (record == 0 || !l.list_file.open || record > RecordCount(l.list_file)) return nullptr;
  uint8_t rec[kSubboardRecordMax] = {};
  ReadRecord(l.list_file, record, rec);
  std::memcpy(s.current, rec, sizeof rec);
  s.current_list = list;
  s.current_position = p;
  return s.current;
}

void UpdateSubboardEntry(const std::string& name, const uint8_t source[6]) {
  SubboardsState& s = Subboards();
  SubboardList& l = List(1);
  int p = IndexLookup(name, 1);
  if (p != 0) {
    l.index[p - 1].attr = source[0];
    l.index[p - 1].attr_set = platform::GetU32(source + 2);
    if (p == s.current_position && s.current_list == 1) {
      s.current_list = 0;
      s.current_position = 0;
    }
  }
  l.index_changed = true;
}

}  // namespace hostbbs
