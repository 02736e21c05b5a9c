// The per-call state of the ads application: one caller per process, one thread, so
// it is a plain object without locks (see doorkit/door_session.h).
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "ads/ad_record.h"

namespace ads {

enum class AdsMode { kRead, kPost, kEdit };

constexpr int kReplyNameWidth = 25;

// A reply being written to the poster of the current ad.
struct ReplyDraft {
  std::string ReplyTo;                                 // the ad's poster, at most 25
  std::string ReplyFrom;                               // the caller, at most 25
  std::string ReplyHeading;                            // the ad's heading, at most 30
  std::array<std::string, kTextLineCount> ReplyLines;  // at most 70 each
};

struct AdsSession {
  AdsMode MenuMode = AdsMode::kRead;
  int16_t CurrentCategory = 0;
  int16_t CategoryAdCount = 0;
  int16_t CurrentAdNumber = 0;
  bool QuitRequested = false;
  AdRecord CurrentAd;  // the one ad buffer
  // The current ad as it was read from the file, so that a change can make sure it
  // is still the same ad at that position before writing over it.
  AdRecord FetchedAd;
  ReplyDraft Reply;
  // The door's directory had no room at logon: the main menu says that posts and
  // replies cannot be saved now.
  bool NoRoomAtLogon = false;
};

AdsSession& Ads();

// The data file of the current category.
const std::string& CurrentDataFile();
// An ad just read from or stored in the current category becomes the current ad, and
// the fetched ad that a change is checked against; with its number, the current ad
// number too.
void MakeCurrent(const AdRecord& ad);
void MakeCurrent(const AdRecord& ad, int16_t number);

}  // namespace ads
