// Which ads here came from another board of the echo area, as echo-ads.dat says:
// read once for a screen or a listing, then asked about each record of it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "ads/ad_record.h"
#include "ads/echo_ads.h"

namespace ads {

struct RemoteAds {
  // The entries whose origin is not this board's address, in the order of their
  // category, post date and CRC.
  std::vector<EchoAdEntry> entries;
};

// The remote ads named in echo-ads.dat, read under the AdsLock. Without ads-echo.cfg
// nothing is read and no ad is remote; settings or an echo-ads.dat that cannot be
// read are told on the sysop's lines, and no ad is remote then either.
RemoteAds LoadRemoteAds();

// The entry of record `ad` of `category` when the ad came from another board; null
// when it is this board's own.
const EchoAdEntry* FindRemoteAd(const RemoteAds& remote, int category, const AdRecord& ad);

// `name` as the poster is shown: "NAME @ BOARD" for a remote ad, `name` alone for one
// of this board. With a `width`, the whole is cut to it, the board's name first.
std::string PosterAtBoard(const std::string& name, const EchoAdEntry* remote, size_t width = 0);

}  // namespace ads
