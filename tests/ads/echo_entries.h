// echo-ads.dat entries for the tests: an ad's entry as an export or an import makes it.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "ads/echo_ads.h"
#include "ads/echo_reply.h"
#include "ads_fixture.h"

namespace adstest {

// The entry of the ad `s` of `category`, from the board `board` at `origin`.
inline ads::EchoAdEntry EchoEntry(int category, const AdSpec& s, const std::string& origin,
                                  const std::string& board, const std::string& ad_id = "") {
  ads::EchoAdEntry e;
  e.category = static_cast<uint8_t>(category);
  e.post_date = s.date;
  e.crc = ads::AdTextsCrc(MakeAd(s));
  e.ad_id = ad_id.empty() ? origin + " 00000001" : ad_id;
  e.board = board;
  e.origin = origin;
  return e;
}

inline std::string EchoEntryBytes(const ads::EchoAdEntry& e) {
  uint8_t b[ads::kEchoAdEntrySize];
  ads::EncodeEchoAdEntry(e, b);
  return std::string(reinterpret_cast<const char*>(b), sizeof b);
}

// ads-echo.cfg for this board, 2:250/1 ("Board A"), with one link, 2:250/2; binkd's
// directories under `dir`, and `extra` lines after the rest.
inline std::string EchoSettingsText(const std::string& dir, const std::string& extra = "") {
  return "Area ZORVIK.ADS\nAddress 2:250/1\nBoard Board A\nLink 2:250/2\nInbound " + dir +
         "/inbound\nOutbound " + dir + "/outbound\n" + extra;
}

// The netmail that Board B, 2:250/2, sends for JOHN DOE's reply (`lines`) to JANE ROE's
// ad `ad_id` of the board `to`.
inline ads::PackedMessage NetmailReplyFromB(
    const std::string& ad_id, const std::string& to,
    const std::array<std::string, ads::kTextLineCount>& lines = {"one", "two", "three", "four",
                                                                 "five"}) {
  ads::EchoSettings b;
  b.address = {2, 250, 2, 0};
  b.board = "Board B";
  ads::EchoAdEntry ad;
  ad.origin = to;
  ad.ad_id = ad_id;
  ads::ReplyDraft r;
  r.ReplyTo = "JANE ROE";
  r.ReplyFrom = "JOHN DOE";
  r.ReplyLines = lines;
  ads::PackedMessage m;
  EXPECT_TRUE(ads::MakeNetmailReply(b, ad, r, "2:250/2 00000007", "07 Mar 94  10:00:00", m));
  return m;
}

}  // namespace adstest
