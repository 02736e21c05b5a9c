/*
 * Checks how the door reads rules.dat and prepares the data and backup file of each category. Most
 * tests write a rules file, run LoadRules inside the door harness, and compare the loaded rules,
 * the files on disk, or the exit code and the sysop's line. The loaded rules outlive a single run,
 * so tables of cases call SetUpDoor before each load to imitate a new start. Run gives -1 when the
 * loader returned; bad contents end the program with code 0, while file errors end it as run-time
 * errors.
 */
#include "ads/rules.h"

#include <filesystem>

#include "ads/ads_file.h"
#include "ads_fixture.h"

namespace adstest {
namespace {

using RulesTest = AdsTest;

TEST_F(RulesTest, NumbersAreValidatedWithTheirMessages) {
  const char* kMonths = "An invalid number of months for retention has been input.";
  const char* kCategories = "An invalid number of categories has been input.";
  // Numbers follow Pascal's Val: leading blanks, leading zeros and hexadecimal with "$" are
  // accepted, so "$C" is 12 months, while a trailing blank or letter is an error. Months run from
  // 1 to 12, categories from 1 to 9.
  struct Case {
    const char* months;
    const char* count;
    const char* message;  // nullptr: accepted
  } cases[] = {
      {"6", "1", nullptr},      {"06", "1", nullptr},    {" 6", "1", nullptr},
      {"$C", "1", nullptr},     {"12", "9", nullptr},    {"1", "1", nullptr},
      {"6 ", "1", kMonths},     {"six", "1", kMonths},   {"0", "1", kMonths},
      {"13", "1", kMonths},     {"", "1", kMonths},      {"-1", "1", kMonths},
      {"6", "10", kCategories}, {"6", "0", kCategories}, {"6", "", kCategories},
      {"6", "1x", kCategories},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("months '") + c.months + "' count '" + c.count + "'");
    SetUpDoor();  // a new start
    // Nine names are always present, enough for the largest valid count, so a refusal can come
    // only from the number under test.
    dir_.Write("rules.dat", std::string("Y\r\n") + c.months + "\r\n" + c.count +
                                "\r\nA\r\nB\r\nC\r\nD\r\nE\r\nF\r\nG\r\nH\r\nI\r\n");
    int code = Run([] { ads::LoadRules(); });
    if (c.message == nullptr) {
      EXPECT_EQ(code, -1);
    } else {
      // The file, the line, what it holds and what it should follow the message.
      const bool months = c.message == kMonths;
      const std::string text = months ? c.months : c.count;
      EXPECT_EQ(code, 0);
      EXPECT_EQ(doorkit::LastSysopLine(),
                std::string(c.message) + " " + dir_.File("rules.dat") + " line " +
                    (months ? "2 " : "3 ") +
                    (text.empty() ? std::string("is empty") : "holds '" + text + "'") +
                    "; it must be a whole number from 1 to " + (months ? "12." : "9."));
      EXPECT_TRUE(ScreenHas(c.message));
    }
  }
}

TEST_F(RulesTest, AnonymityOnlyForAYAlone) {
  // The line must be a single Y in either case; it is not trimmed, so " Y" means no, like any
  // other text.
  struct Case {
    const char* line;
    bool allowed;
  } cases[] = {{"Y", true}, {"y", true}, {"N", false}, {"YES", false}, {" Y", false}, {"", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    SetUpDoor();  // a new start
    WriteRules({"Cars"}, c.line);
    RunOk([] { ads::LoadRules(); });
    EXPECT_EQ(ads::Rules().AnonymousAllowed, c.allowed);
  }
}

TEST_F(RulesTest, DataFileNamesAndCreatedFiles) {
  WriteRules({"For Sale", "Computer Equipment", "Cars", " Boats", "Very.Long.Name"});
  RunOk([] { ads::LoadRules(); });
  const ads::AdsRules& r = ads::Rules();
  ASSERT_EQ(r.CategoryCount, 5);
  EXPECT_EQ(r.CategoryNames[4], " Boats");
  // Index 0 is unused, as categories count from 1. Blanks become underscores, also in front, and
  // the name is cut to eight characters: "Very.Long.Name" keeps "Very.Lon", its first dot
  // included.
  const char* expected[] = {"",         "For_Sale.DAT", "Computer.DAT",
                            "Cars.DAT", "_Boats.DAT",   "Very.Lon.DAT"};
  for (int i = 1; i <= 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(r.DataFileNames[i], expected[i]);
    EXPECT_TRUE(dir_.Exists(expected[i]));
    EXPECT_TRUE(dir_.Exists(ads::BackupFileName(expected[i])));
    EXPECT_EQ(dir_.Read(expected[i]), "");
  }
  EXPECT_EQ(ads::BackupFileName("For_Sale.DAT"), "For_Sale.BAK");
}

TEST_F(RulesTest, ExistingFilesAreNeverTruncatedWhateverTheirSpelling) {
  std::string two_ads = AdsBytes({{"A", 19940301, "one"}, {"B", 19940302, "two"}});
  // Both names differ in case from the derived For_Sale.DAT and For_Sale.BAK. The loader has to
  // recognise them as the same files; creating its own spelling would leave the existing ads
  // unseen.
  dir_.Write("for_sale.dat", two_ads);
  dir_.Write("FOR_SALE.bak", "x");
  WriteRules({"For Sale"});
  RunOk([] { ads::LoadRules(); });
  EXPECT_EQ(dir_.Read("for_sale.dat"), two_ads);
  EXPECT_EQ(dir_.Read("FOR_SALE.bak"), "x");
  EXPECT_FALSE(dir_.Exists("For_Sale.DAT"));
}

// A file that ends before its last category name would give a nameless category
// whose files are hidden: the door does not start. An empty line is a name.
TEST_F(RulesTest, AMissingCategoryLineStopsTheStart) {
  struct Case {
    const char* rules;
    const char* line;  // nullptr: accepted
  } cases[] = {
      {"N\r\n3\r\n2\r\nOnly one\r\n",
       "has no line 5: line 3 gives 2 categories, but the file "
       "ends after 1 of their names."},
      {"Y\r\n12\r\n3\r\nA\r\nB",
       "has no line 6: line 3 gives 3 categories, but the file ends "
       "after 2 of their names."},
      {"Y\r\n12\r\n1",
       "has no line 4: line 3 gives 1 category, but the file ends after 0 of "
       "their names."},
      {"N\r\n3\r\n2\r\nOnly one\r\n\r\n", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rules);
    SetUpDoor();  // a new start
    // A category without a name would get the file ".DAT". Any left by an earlier case is removed,
    // so that the check at the end speaks for this case alone; a missing file is no error here.
    std::filesystem::remove(dir_.File(".DAT"));
    dir_.Write("rules.dat", c.rules);
    int code = Run([] { ads::LoadRules(); });
    if (c.line == nullptr) {
      EXPECT_EQ(code, -1);
      EXPECT_EQ(ads::Rules().CategoryNames[2], "");
      continue;
    }
    EXPECT_EQ(code, 0);
    EXPECT_EQ(doorkit::LastSysopLine(), dir_.File("rules.dat") + " " + c.line);
    EXPECT_FALSE(dir_.Exists(".DAT"));
  }
}

TEST_F(RulesTest, FileErrorsAreRunTimeErrorsNamingTheFile) {
  // No rules file has been written yet, so opening it fails with error 2, file not found.
  platform::ProgramEnd end = RunExpectingEnd([] { ads::LoadRules(); });
  EXPECT_EQ(end.kind, platform::EndKind::kRunTimeError);
  EXPECT_EQ(end.code, 2);
  EXPECT_EQ(end.file, "rules.dat");
  // The sysop hears where the door looked and where the example is.
  EXPECT_EQ(doorkit::LastSysopLine(), "rules.dat not found in " + dir_.path() +
                                          " (the door's directory): copy " ZORVIK_EXAMPLES_DIR
                                          "/rules.dat there and edit it");

  // A data file that cannot be created.
  WriteRules({"Cars", "Buy Sell"});
  // Only the second category's file fails, with error 5. The first one's has been created by then
  // and stays, as the last check shows.
  platform::FileHooksForTest().fail = [](platform::FileOp op, const std::string& path) {
    return op == platform::FileOp::kCreate && path == "Buy_Sell.DAT" ? 5 : 0;
  };
  end = RunExpectingEnd([] { ads::LoadRules(); });
  EXPECT_EQ(end.kind, platform::EndKind::kRunTimeError);
  EXPECT_EQ(end.code, 5);
  EXPECT_EQ(end.file, "Buy_Sell.DAT");
  EXPECT_TRUE(dir_.Exists("Cars.DAT"));
}

TEST_F(RulesTest, RulesDatIsClosedOnEveryWayOut) {
  // Each entry in /proc/self/fd is an open descriptor. The one used for the listing is counted
  // too, but in both counts, so the comparison holds.
  auto open_files = [] {
    int n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
  };
  const int before = open_files();
  struct Case {
    const char* what;
    std::string rules;
    const char* uncreatable;  // a data file whose create fails, or nullptr
  } cases[] = {
      {"accepted", "Y\r\n6\r\n1\r\nCars\r\n", nullptr},
      {"invalid months", "Y\r\n13\r\n1\r\nCars\r\n", nullptr},
      {"invalid count", "Y\r\n6\r\n10\r\nCars\r\n", nullptr},
      {"a data file that cannot be created", "Y\r\n6\r\n1\r\nBoats\r\n", "Boats.DAT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUpDoor();  // a new start
    dir_.Write("rules.dat", c.rules);
    // Empty when nothing is to fail, which matches no file that is created. The hook keeps its own
    // copy of the name.
    const std::string bad = c.uncreatable ? c.uncreatable : "";
    platform::FileHooksForTest().fail = [bad](platform::FileOp op, const std::string& path) {
      return op == platform::FileOp::kCreate && path == bad ? 5 : 0;
    };
    // The result is ignored, since the cases end in different ways; only the number of descriptors
    // left open matters.
    Run([] { ads::LoadRules(); });
    platform::FileHooksForTest().fail = nullptr;
    EXPECT_EQ(before, open_files());
  }
}

TEST_F(RulesTest, CharactersNoFileNameMayHoldBecomeUnderscores) {
  // Slash, backslash, NUL and a colon in second place, as after a drive letter, are replaced; a
  // colon further on stays, as in "ab:cd". The string with the NUL is built with its length, 5, as
  // it would otherwise end after "Ca".
  struct Case {
    std::string name;
    std::string data;
  } cases[] = {
      {"Cars/Trucks", "Cars_Tru.DAT"},
      {"A\\B", "A_B.DAT"},
      {std::string("Ca\0rs", 5), "Ca_rs.DAT"},
      {"C:Stuff", "C_Stuff.DAT"},
      // Names that gave a usable file before keep it.
      {"Re: Cars", "Re:_Cars.DAT"},
      {"+*?<>|\"", "+*?<>|\".DAT"},
      {"ab:cd", "ab:cd.DAT"},
      {"Tools\x1b", "Tools\x1b.DAT"},
  };
  std::string two_ads = AdsBytes({{"A", 19940301, "one"}, {"B", 19940302, "two"}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data);
    SetUpDoor();  // a new start
    WriteRules({c.name});
    RunOk([] { ads::LoadRules(); });
    EXPECT_EQ(ads::Rules().CategoryNames[1], c.name);
    EXPECT_EQ(ads::Rules().DataFileNames[1], c.data);
    // Data and backup are two files in the door's directory.
    std::string backup = ads::BackupFileName(c.data);
    ASSERT_TRUE(dir_.Exists(c.data));
    ASSERT_TRUE(dir_.Exists(backup));
    // Ads written to the data file must not show up in the backup: the two names have to lead to
    // different files.
    dir_.Write(c.data, two_ads);
    EXPECT_EQ(dir_.Read(backup), "");
    // And the ads in it are found again at the next start.
    SetUpDoor();  // a new start
    RunOk([] { ads::LoadRules(); });
    ads::Ads().CurrentCategory = 1;
    int16_t n = 0;
    RunOk([&] { n = ads::CountAds(ads::CurrentDataFile()); });
    EXPECT_EQ(n, 2);
  }
}

}  // namespace
}  // namespace adstest
