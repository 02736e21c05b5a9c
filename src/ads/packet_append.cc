#include "ads/packet_append.h"

#include "ads/whole_file.h"
#include "platform/bytes.h"
#include "platform/dos_error.h"
#include "platform/dos_file.h"

namespace ads {

namespace {

constexpr size_t kEndMarkerSize = 2;
constexpr size_t kMarkSize = 8;

std::string Failed(const std::string& what, int code) {
  return what + (code != 0 ? ": " + platform::DosErrorMeaning(code) : std::string());
}

// The size the mark remembers, or -1.
int64_t MarkedSize(const std::string& mark) {
  std::string bytes;
  if (!platform::FileExistsAnyAttr(mark) || !ReadWholeFile(mark, bytes) ||
      bytes.size() != kMarkSize) {
    return -1;
  }
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  return static_cast<int64_t>(uint64_t{platform::GetU32(p)} | uint64_t{platform::GetU32(p + 4)}
                                                                  << 32);
}

// The mark is a hint only: one lost or left stale costs the next add a whole read.
void SetMark(const std::string& mark, int64_t size) {
  std::string bytes(kMarkSize, '\0');
  auto* p = reinterpret_cast<uint8_t*>(bytes.data());
  platform::PutU32(p, static_cast<uint32_t>(size));
  platform::PutU32(p + 4, static_cast<uint32_t>(static_cast<uint64_t>(size) >> 32));
  platform::DosFile f;
  if (platform::FileCreate(mark, f) != platform::kDosOk) return;
  size_t done = 0;
  (void)platform::FileWriteAt(f, 0, bytes.data(), bytes.size(), done);
  (void)platform::FileClose(f);
}

// Where the packet's end marker is, when the mark vouches for it: the packet has the
// size the last add left and still ends in an end marker. -1 otherwise.
int64_t MarkedEnd(const std::string& path, const std::string& mark) {
  const int64_t marked = MarkedSize(mark);
  if (marked < static_cast<int64_t>(kPacketHeaderSize + kEndMarkerSize)) return -1;
  platform::DosFile f;
  if (platform::FileOpen(path, platform::FileAccess::kRead, f) != platform::kDosOk) return -1;
  platform::FileCloser closer(f);
  int64_t size = 0;
  uint8_t tail[kEndMarkerSize] = {1, 1};
  size_t done = 0;
  if (platform::FileSize(f, size) != platform::kDosOk || size != marked ||
      platform::FileReadAt(f, size - 2, tail, sizeof tail, done) != platform::kDosOk ||
      done != sizeof tail || tail[0] != 0 || tail[1] != 0) {
    return -1;
  }
  return size - static_cast<int64_t>(kEndMarkerSize);
}

}  // namespace

bool AppendToPacket(const std::string& path, const std::string& mark, const PacketHeader& header,
                    const std::vector<PackedMessage>& messages, std::string& error) {
  SettleReplacement(path);
  if (!platform::FileExistsAnyAttr(path)) {
    const std::string bytes = EncodePacket(header, messages);
    if (int e = ReplaceFileWhole(path, bytes)) {
      error = Failed("cannot write " + path, e);
      return false;
    }
    SetMark(mark, static_cast<int64_t>(bytes.size()));
    return true;
  }
  int64_t end = MarkedEnd(path, mark);
  if (end < 0) {
    std::string old;
    if (!ReadWholeFile(path, old)) {
      error = "cannot read " + path;
      return false;
    }
    const ReadPacket r = DecodePacket(old, kGatheredPacketLimits);
    if (!r.complete) {
      error = path + " is damaged (" + r.error + "): left as it is";
      return false;
    }
    end = static_cast<int64_t>(r.message_ends.empty() ? kPacketHeaderSize : r.message_ends.back());
    if (old.size() != static_cast<size_t>(end) + kEndMarkerSize) {
      // Bytes after its end marker: the packet is replaced whole without them.
      const std::string bytes = PacketWithMessagesAdded(old, r, messages);
      if (int e = ReplaceFileWhole(path, bytes)) {
        error = Failed("cannot write " + path, e);
        return false;
      }
      SetMark(mark, static_cast<int64_t>(bytes.size()));
      return true;
    }
  }
  // The new messages and an end marker over the old one: a stop half-way leaves the
  // earlier messages whole, and a reader takes those before the cut.
  const std::string added = EncodePacket(header, messages).substr(kPacketHeaderSize);
  if (int e = WriteInPlaceCommitted(path, end, added)) {
    (void)platform::FileDelete(mark);
    error = Failed("cannot write " + path, e);
    return false;
  }
  SetMark(mark, end + static_cast<int64_t>(added.size()));
  return true;
}

}  // namespace ads
