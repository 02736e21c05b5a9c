/*
 * Wraps the storing of an ad so that its text outlives a run-time error in the store.
 * SaveKeepingTheAd runs the callback and steps in only on a ProgramEnd of that kind; KeepInFile
 * then tries a new file, and the sysop's lines are the fallback. Both forms are built from
 * KeptAdLines, so they carry the same content. The exception is rethrown in each case, so the end
 * of the program is delayed, not cancelled.
 */
#include "ads/kept_ad.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "ads/ads_log.h"
#include "ads/rules.h"
#include "doorkit/console.h"
#include "doorkit/failure_notice.h"
#include "platform/clock.h"
#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "platform/file_status.h"
#include "platform/program_end.h"

namespace ads {
namespace {

constexpr int kNameTries = 100;

// Pads with zeros on the left: Digits(7, 2) gives "07". A value already wider than `width` comes
// back uncut.
std::string Digits(int v, int width) {
  std::string s = std::to_string(v);
  return std::string(s.size() < static_cast<size_t>(width) ? width - s.size() : 0, '0') + s;
}

std::vector<std::string> KeptAdLines(const AdRecord& ad, int16_t category) {
  const AdsRules& r = Rules();
  // Guards both table lookups: with a CategoryCount of 5, category 0 or 6 prints "?" for name and
  // file instead of being used as an index.
  const bool in_range = category >= 1 && category <= r.CategoryCount;
  std::vector<std::string> lines = {
      "Category: " + (in_range ? r.CategoryNames[category] : std::string("?")) + " (" +
          (in_range ? r.DataFileNames[category] : std::string("?")) + ")",
      "Poster: " + ad.PosterName + (ad.Anonymous == 1 ? " (anonymous)" : ""),
      "Date: " + std::to_string(ad.PostDate), "Heading: " + ad.Heading, ""};
  std::transform(ad.TextLines.begin(), ad.TextLines.end(), std::back_inserter(lines),
                 [](const std::string& l) { return "  " + l; });
  return lines;
}

// The ad in a file of its own in the door's directory; its name, or "" when none
// could be written.
std::string KeepInFile(const std::string& text) {
  platform::DateTime now = platform::Now();
  const std::string stem = "unsaved-ad-" + Digits(now.year, 4) + Digits(now.month, 2) +
                           Digits(now.day, 2) + "-" + Digits(now.hour, 2) + Digits(now.minute, 2) +
                           Digits(now.second, 2);
  // Ads kept within the same second share a stem, so later ones end in .1.txt up to .99.txt. Only
  // a name that exists leads to another try; a different error gives up at once.
  for (int n = 0; n < kNameTries; ++n) {
    std::string name = stem + (n == 0 ? "" : "." + std::to_string(n)) + ".txt";
    platform::DosFile f;
    int rc = platform::FileCreateNew(name, f);
    if (rc == platform::kDosFileExists) continue;
    if (rc != 0) return "";
    size_t done = 0;
    bool ok = platform::FileWrite(f, text.data(), text.size(), done) == 0 && done == text.size();
    // Commit and close stand left of the && so that they run even after a failed write; the file
    // is thus closed before the delete below.
    ok = platform::FileCommit(f) == 0 && ok;
    ok = platform::FileClose(f) == 0 && ok;
    if (ok) return name;
    (void)platform::FileDelete(name);  // half a copy helps nobody; the lines follow
    return "";
  }
  return "";
}

}  // namespace

std::string KeptAdText(const AdRecord& ad, int16_t category) {
  std::string text;
  for (const std::string& l : KeptAdLines(ad, category)) text += l + "\r\n";
  return text;
}

bool SaveKeepingTheAd(const AdRecord& ad, int16_t category, const std::function<bool()>& save) {
  try {
    return save();
  } catch (const platform::ProgramEnd& end) {
    if (end.kind != platform::EndKind::kRunTimeError) throw;
    // The log entry comes after the ad is stored: the ad is there already.
    if (end.file == kLogFileName) {
      doorkit::TellCallerOfFailure(std::string("Your ad was saved, but the door could not write ") +
                                   kLogFileName + " and has to end.");
      throw;
    }
    std::string kept = KeepInFile(KeptAdText(ad, category));
    // An empty name means that no file was written and is tested below, so it must stay empty.
    if (!kept.empty()) kept = platform::AbsolutePath(kept);
    const std::string failure = platform::RunTimeErrorReport(end);
    if (!kept.empty()) {
      doorkit::SysopLine("Ad of " + ad.PosterName + " not saved (" + failure + "); kept in " +
                         kept);
    } else {
      doorkit::SysopLine("Ad of " + ad.PosterName + " not saved (" + failure + "); its text:");
      for (const std::string& l : KeptAdLines(ad, category)) doorkit::SysopLine("  " + l);
    }
    // One row of the caller's screen; the sysop's line says which file failed.
    doorkit::TellCallerOfFailure(
        kept.empty() ? "Sorry, your ad could not be saved: the sysop has its text."
                     : "Sorry, your ad could not be saved: it has been kept for the sysop.");
    throw;
  }
}

}  // namespace ads
