/*
 * Tells ads from other boards apart from local ones and builds the poster text for both. Loading
 * drops this board's own entries and sorts the rest by Key; the lookup binary-searches them by the
 * same Key, so both must keep one ordering. The entry found, or null, then decides the poster
 * text.
 */
#include "ads/remote_ads.h"

#include <algorithm>
#include <iterator>
#include <tuple>

#include "ads/ads_lock.h"
#include "ads/echo_settings.h"
#include "doorkit/text.h"

namespace ads {
namespace {

auto Key(const EchoAdEntry& e) { return std::make_tuple(e.category, e.post_date, e.crc); }

}  // namespace

RemoteAds LoadRemoteAds() {
  RemoteAds r;
  EchoSettings s;
  if (!LoadEchoSettings(s, "remote ads are not told apart")) return r;
  EchoAdsFile f;
  {
    AdsLockScope lock;
    if (!ReadEchoAds(f)) {
      TellEcho(std::string("cannot read ") + kEchoAdsFile + ": remote ads are not told apart");
      return r;
    }
  }
  const std::string own = FtnAddressText(s.address);
  std::copy_if(f.entries.begin(), f.entries.end(), std::back_inserter(r.entries),
               [&](const EchoAdEntry& e) { return e.origin != own; });
  // Among equal keys the entry earliest in the file stays first, and lower_bound finds that one.
  std::stable_sort(r.entries.begin(), r.entries.end(),
                   [](const EchoAdEntry& a, const EchoAdEntry& b) { return Key(a) < Key(b); });
  return r;
}

const EchoAdEntry* FindRemoteAd(const RemoteAds& remote, int category, const AdRecord& ad) {
  // Checked before the narrowing to a byte, where 257 would become 1 and match another category.
  if (remote.entries.empty() || category < 1 || category > 255) return nullptr;
  EchoAdEntry probe;
  probe.category = static_cast<uint8_t>(category);
  probe.post_date = ad.PostDate;
  probe.crc = AdTextsCrc(ad);
  const auto it =
      std::lower_bound(remote.entries.begin(), remote.entries.end(), probe,
                       [](const EchoAdEntry& a, const EchoAdEntry& b) { return Key(a) < Key(b); });
  // The pointer leads into `remote`, which must outlive it unchanged.
  return it != remote.entries.end() && Key(*it) == Key(probe) ? &*it : nullptr;
}

std::string PosterAtBoard(const std::string& name, const EchoAdEntry* remote, size_t width) {
  if (remote == nullptr) return width == 0 ? name : name.substr(0, width);
  const std::string at = " @ ";
  // The board's name comes from the network: no control byte reaches a screen.
  std::string board = doorkit::WithoutControlBytes(remote->board);
  if (width != 0) {
    // Width 58 and a 25-character name leave 58 - 25 - 3 = 30; comparing first keeps the unsigned
    // subtraction from wrapping.
    const size_t room = width > name.size() + at.size() ? width - name.size() - at.size() : 0;
    board.resize(std::min(board.size(), room));
  }
  std::string out = name + at + board;
  return width == 0 ? out : out.substr(0, width);
}

}  // namespace ads
