#include "ads/rules.h"

#include "ads/ads_file.h"
#include "doorkit/console.h"
#include "doorkit/door_init.h"
#include "doorkit/text.h"
#include "platform/program_end.h"
#include "platform/text_file.h"

namespace ads {
namespace {

constexpr const char* kRulesFileName = "rules.dat";
constexpr size_t kShortLine = 75;

[[noreturn]] void Invalid(const char* message) {
  doorkit::SysopLine(message);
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

void LoadRules() {
  AdsRules& r = Rules();
  platform::TextFile tf;
  CheckFile(platform::TextOpenRead(kRulesFileName, tf), kRulesFileName);
  // Closed on every way out: an end on bad content or on a file that cannot be
  // created leaves no handle behind.
  struct Closer {
    platform::TextFile& tf;
    ~Closer() { (void)platform::TextClose(tf); }  // closed already, or the program is ending
  } closer{tf};
  std::string line;
  auto read_short = [&] {
    platform::TextReadLine(tf, line);
    if (line.size() > kShortLine) line.resize(kShortLine);
    CheckFile(tf.error, kRulesFileName);
  };

  read_short();
  r.AnonymousAllowed = line == "Y" || line == "y";

  int32_t v = 0;
  read_short();
  if (!doorkit::ParseNumberAfterBlanks(line, v) || v < 1 || v > 12) {
    Invalid("An invalid number of months for retention has been input.");
  }
  r.RetentionMonths = static_cast<int16_t>(v);

  read_short();
  if (!doorkit::ParseNumberAfterBlanks(line, v) || v < 1 || v > kMaxCategories) {
    Invalid("An invalid number of categories has been input.");
  }
  r.CategoryCount = static_cast<int16_t>(v);

  for (int i = 1; i <= r.CategoryCount; ++i) {
    platform::TextReadLine(tf, line);
    CheckFile(tf.error, kRulesFileName);
    r.CategoryNames[i] = line;
    r.DataFileNames[i] = DataFileNameFor(line);
    CreateDataFilesIfMissing(r.DataFileNames[i]);
  }
  CheckFile(platform::TextClose(tf), kRulesFileName);
}

}  // namespace ads
