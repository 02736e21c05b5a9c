#include "ads/rules.h"

#include "ads/ads_file.h"
#include "ads/module_resets.h"
#include "doorkit/access_report.h"
#include "doorkit/console.h"
#include "doorkit/door_init.h"
#include "doorkit/text.h"
#include "platform/dos_error.h"
#include "platform/file_status.h"
#include "platform/program_end.h"
#include "platform/text_file.h"

namespace ads {
namespace {

constexpr const char* kRulesFileName = "rules.dat";
constexpr size_t kShortLine = 75;

// Where rules.dat is, or would be: the door's directory is the current one, which a
// sysop cannot see from the message alone.
std::string ShownRulesPath(const platform::FileStatus& s) {
  return platform::AbsolutePath(s.native_path);
}

std::string DoorDirectory() { return platform::AbsolutePath("."); }

// rules.dat cannot be read: the sysop is told where the door looked and what to do,
// then the run-time error stop as for any ads file.
[[noreturn]] void Unreadable(int err) {
  const platform::FileStatus s = platform::StatusOf(kRulesFileName);
  if (!s.exists) {
    doorkit::SysopLine("rules.dat not found in " + DoorDirectory() +
                       " (the door's directory): copy " ZORVIK_EXAMPLES_DIR
                       "/rules.dat there and edit it");
  } else if (!s.readable) {
    doorkit::SysopLine(doorkit::AccessReport(ShownRulesPath(s), s, doorkit::AccessNeed::kRead));
  }
  platform::RunTimeError(err, kRulesFileName);
}

// One line of rules.dat as read, and whether the file still had it.
struct RulesLine {
  int number = 0;
  bool present = false;
  std::string text;
};

std::string WhatItHolds(const RulesLine& l) {
  if (!l.present) return "is missing";
  if (l.text.empty()) return "is empty";
  return "holds '" + l.text + "'";
}

// The message of the rules, then the file, the line, what it holds and what it should.
[[noreturn]] void Invalid(const char* message, const RulesLine& l, int highest) {
  doorkit::SysopLine(doorkit::Cut255(
      std::string(message) + " " + ShownRulesPath(platform::StatusOf(kRulesFileName)) + " line " +
      std::to_string(l.number) + " " + WhatItHolds(l) + "; it must be a whole number from 1 to " +
      std::to_string(highest) + "."));
  platform::EndProgram(0);
}

}  // namespace

AdsRules& Rules() {
  static AdsRules rules;
  return rules;
}

void ResetRules() { Rules() = AdsRules{}; }

std::string DataFileNameFor(std::string_view category_name) {
  std::string stem(category_name.substr(0, kShortLine));
  for (char& c : stem) {
    if (c == ' ') c = '_';
  }
  if (stem.size() > 8) stem.resize(8);
  // Characters that cannot stand in a file name here become "_" too: a NUL would
  // end the name early, a slash or backslash would name a directory, and a letter
  // with a colon in front would name a drive. Every name that gave a usable file
  // name before gives the same one now, so stored ads stay where they are.
  for (char& c : stem) {
    if (c == '\0' || c == '/' || c == '\\') c = '_';
  }
  if (stem.size() >= 2 && stem[1] == ':' &&
      ((stem[0] >= 'A' && stem[0] <= 'Z') || (stem[0] >= 'a' && stem[0] <= 'z'))) {
    stem[1] = '_';
  }
  return stem + ".DAT";
}

std::string BackupFileName(std::string_view data_file_name) {
  size_t dot = data_file_name.find_last_of('.');
  std::string stem(dot == std::string_view::npos ? data_file_name : data_file_name.substr(0, dot));
  return stem + ".BAK";
}

void ReadRules() {
  AdsRules& r = Rules();
  platform::TextFile tf;
  if (int err = platform::TextOpenRead(kRulesFileName, tf)) Unreadable(err);
  platform::TextCloser closer(tf);
  RulesLine line;
  auto read = [&](size_t keep) {
    ++line.number;
    line.present = platform::TextPeek(tf) >= 0;
    platform::TextReadLine(tf, line.text);
    if (line.text.size() > keep) line.text.resize(keep);
    CheckFile(tf.error, kRulesFileName);
  };

  read(kShortLine);
  r.AnonymousAllowed = line.text == "Y" || line.text == "y";

  int32_t v = 0;
  read(kShortLine);
  if (!doorkit::ParseNumberAfterBlanks(line.text, v) || v < 1 || v > 12) {
    Invalid("An invalid number of months for retention has been input.", line, 12);
  }
  r.RetentionMonths = static_cast<int16_t>(v);

  read(kShortLine);
  if (!doorkit::ParseNumberAfterBlanks(line.text, v) || v < 1 || v > kMaxCategories) {
    Invalid("An invalid number of categories has been input.", line, kMaxCategories);
  }
  r.CategoryCount = static_cast<int16_t>(v);

  for (int i = 1; i <= r.CategoryCount; ++i) {
    read(doorkit::kMaxText);
    // A name the file does not have would become a nameless category whose files
    // (".DAT", ".BAK") are hidden from a directory listing.
    if (!line.present) {
      doorkit::SysopLine(doorkit::Cut255(
          ShownRulesPath(platform::StatusOf(kRulesFileName)) + " has no line " +
          std::to_string(line.number) + ": line 3 gives " + std::to_string(r.CategoryCount) +
          (r.CategoryCount == 1 ? " category" : " categories") + ", but the file ends after " +
          std::to_string(i - 1) + " of their names."));
      platform::EndProgram(0);
    }
    r.CategoryNames[i] = line.text;
    r.DataFileNames[i] = DataFileNameFor(line.text);
  }
  CheckFile(platform::TextClose(tf), kRulesFileName);
}

void CreateCategoryFiles() {
  const AdsRules& r = Rules();
  for (int i = 1; i <= r.CategoryCount; ++i) CreateDataFilesIfMissing(r.DataFileNames[i]);
}

void LoadRules() {
  ReadRules();
  CreateCategoryFiles();
}

}  // namespace ads
