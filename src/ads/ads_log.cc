/*
 * Formats log entries and appends them to the end of the log. The three public functions differ
 * only in the title line and in whose lines they pass on; LogEntry lays out the text and
 * AppendToLog writes it.
 */
#include "ads/ads_log.h"

#include "ads/ads_file.h"
#include "ads/ads_lock.h"
#include "ads/date_number.h"
#include "ads/rules.h"
#include "doorkit/door_session.h"
#include "doorkit/text.h"
#include "platform/dos_file.h"

namespace ads {
namespace {

void AppendToLog(const std::string& entry) {
  // Held from before the size is read until the file is closed: two nodes that read the same size
  // would write over each other's entry. CheckFile ends the program at the first failure.
  AdsLockScope lock;
  platform::DosFile f;
  platform::FileCloser f_closer(f);
  CheckFile(platform::FileOpen(kLogFileName, platform::FileAccess::kWrite, f), kLogFileName);
  int64_t size = 0;
  CheckFile(platform::FileSize(f, size), kLogFileName);
  size_t done = 0;
  // One write for the whole entry.
  CheckFile(platform::FileWriteAt(f, size, entry.data(), entry.size(), done), kLogFileName);
  CheckFile(platform::FileClose(f), kLogFileName);
}

// The bytes of one entry: an empty line, the title line (cut to 255), the ruler, the
// five lines indented by two blanks, the ruler; each line ended by CR LF.
std::string LogEntry(const std::string& title, const std::vector<std::string>& lines) {
  std::string ruler = std::string("  ") + kRuler70;
  std::string out = "\r\n" + doorkit::Cut255(title) + "\r\n" + ruler + "\r\n";
  for (const std::string& l : lines) out += "  " + l + "\r\n";
  out += ruler + "\r\n";
  return out;
}

}  // namespace

// The title carries the session's UserName even when the ad is anonymous, so the log still tells
// who posted. The category must be a valid index into CategoryNames.
void AppendPostEntry(const AdRecord& ad, int category) {
  std::string title = "P " + std::to_string(TodayDateNumber()) + " " + doorkit::Session().UserName +
                      " - " + Rules().CategoryNames[category];
  AppendToLog(LogEntry(title, {ad.TextLines.begin(), ad.TextLines.end()}));
}

void AppendReplyEntry(const std::string& replier, const AdRecord& ad, const ReplyDraft& reply) {
  // The poster's name is cut to kReplyNameWidth characters; a shorter one is kept whole.
  std::string title = "R " + std::to_string(TodayDateNumber()) + " " + replier + " replied to " +
                      ad.PosterName.substr(0, kReplyNameWidth);
  AppendToLog(LogEntry(title, {reply.ReplyLines.begin(), reply.ReplyLines.end()}));
}

void AppendDeleteEntry(const AdRecord& ad, int category) {
  std::string title = "D " + std::to_string(TodayDateNumber()) + " " + doorkit::Session().UserName +
                      " deleted an ad of " + ad.PosterName.substr(0, kReplyNameWidth) + " - " +
                      Rules().CategoryNames[category];
  AppendToLog(LogEntry(title, {ad.TextLines.begin(), ad.TextLines.end()}));
}

}  // namespace ads
