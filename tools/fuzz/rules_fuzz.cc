// rules.dat on arbitrary content, read in an empty door directory.
//
// Whatever the bytes, LoadRules either accepts the rules (retention 1-12 months, 1-9
// categories, each with its data and backup file present and its data file name as
// DataFileNameFor gives it) or ends the program: invalid content with a message and
// exit code 0, a file it cannot read or create with a run-time error. rules.dat
// itself never changes.
#include <cstdint>
#include <string_view>

#include "ads/rules.h"
#include "fuzz_support.h"
#include "platform/dos_file.h"
#include "platform/program_end.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::ResetCommonState();
  fuzz::ClearWorkDir();
  ads::Rules() = ads::AdsRules{};
  std::string_view rules = fuzz::AsText(data, size);
  fuzz::WriteWorkFile("rules.dat", rules);
  try {
    ads::LoadRules();
    const ads::AdsRules& r = ads::Rules();
    FUZZ_CHECK(r.RetentionMonths >= 1 && r.RetentionMonths <= 12);
    FUZZ_CHECK(r.CategoryCount >= 1 && r.CategoryCount <= ads::kMaxCategories);
    for (int i = 1; i <= r.CategoryCount; ++i) {
      FUZZ_CHECK(r.CategoryNames[i].size() <= 255);
      FUZZ_CHECK(r.DataFileNames[i] == ads::DataFileNameFor(r.CategoryNames[i]));
      FUZZ_CHECK(platform::FileExistsAnyAttr(r.DataFileNames[i]));
      FUZZ_CHECK(platform::FileExistsAnyAttr(ads::BackupFileName(r.DataFileNames[i])));
    }
  } catch (const platform::ProgramEnd& end) {
    FUZZ_CHECK(end.kind == platform::EndKind::kRunTimeError ||
               (end.kind == platform::EndKind::kNormal && end.code == 0));
  }
  FUZZ_CHECK(fuzz::ReadWorkFile("rules.dat") == rules);
  return 0;
}
