// Answering the ad on the screen with a letter to its poster.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "ads/echo_ads.h"
#include "ads/mail_reply.h"

namespace ads {

// Takes five lines from the caller; on save writes the letter file and delivers it.
// A delivered letter's file is deleted and the reply logged; one that could not be
// delivered is kept for the sysop (the caller is told, nothing is logged). Returns to
// the screen it was called from.
void ReplyToAd();

// Writes the letter of `reply` and delivers it: into the host's mail (or through the
// sysop's command), or as netmail to the board of origin when `remote` names the ad's
// entry. A delivered letter's file is deleted and the reply logged as `replier`'s; one
// not delivered is kept for the sysop, and with `tell_caller` the caller is told.
// Without it (a reply with no caller behind it) nothing is written on a caller's
// screen. True when delivered.
bool SendReplyLetter(const ReplyLetter& reply, const EchoAdEntry* remote,
                     const std::string& replier, bool tell_caller);

// The reply of `from` to the poster of `ad`, with `lines`: the names and the heading
// cut to the widths a draft holds.
ReplyLetter LetterTo(const AdRecord& ad, const std::string& from,
                     const std::array<std::string, kTextLineCount>& lines);

// At start-up: each letter file a node left when it ended before its letter was
// delivered (its process gone, the file unchanged for a minute) is kept for the sysop
// as an unsent-reply file, with its addressee when the letter names one, and named on
// the sysop's screen. Nothing is mailed and nothing unread is removed.
void KeepOrphanedLetters();

// "answer." + the node number (at most 3 digits), the whole at most 12 characters:
// the letter file's name while no other process on this node has one of that name.
std::string ReplyLetterFileName();
// The lines of the letter for the draft `r` (the anonymous form when `anonymous`).
std::vector<std::string> ReplyLetterLines(const ReplyDraft& r, bool anonymous);

}  // namespace ads
