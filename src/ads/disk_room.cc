#include "ads/disk_room.h"

#include <cstdint>
#include <string>

#include "ads/ads_session.h"
#include "doorkit/console.h"
#include "platform/dos_file.h"
#include "platform/system.h"

namespace ads {
namespace {

// What one post writes: its 422-byte ad and a log entry of nine lines. Less free
// than that is a full disk (in practice: not one free block).
constexpr int64_t kRoomForAPost = 2048;

}  // namespace

void CheckRoomAtLogon(bool files_not_made) {
  int64_t free_bytes = 0;
  // A disk that cannot say how full it is is taken to have room: a post then fails,
  // or not, on its own.
  bool full = files_not_made ||
              (platform::DiskFreeBytes(".", free_bytes) == 0 && free_bytes < kRoomForAPost);
  Ads().NoRoomAtLogon = full;
  if (!full) return;
  std::string dir;
  if (platform::GetCurrentDir(dir) != 0) dir.assign(1, '.');  // not `= "."`: GCC 12 warns falsely
  doorkit::SysopLine("The disk is full (" + dir +
                     "): callers can read ads, but posts and replies cannot be saved");
}

}  // namespace ads
