// zorvik-ads html: the pages written from a real door directory, checked as files
// (escaping, no half-written or stale files, HTML Tidy finds nothing) and in headless
// Firefox (texts, a hostile ad shown as text, no console message or page error, local
// links, 375 and 1280 px, light and dark; screenshots kept in the build tree).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/ads_command_fixture.h"
#include "support/door_harness.h"

namespace {

using e2etest::AdsCommand;
using e2etest::Ran;

// What each page must show, as the browser's visible text has it.
constexpr const char* kExpectedTexts = R"({
"index.html": ["Board <&> \"One\"", "Classified Ads", "[1] For Sale", "2 ads",
               "newest 2026-Dec-5", "M\u00f6bel", "newest 2026-Nov-30", "Wanted", "0 ads"],
"category-1.html": ["For Sale", "All categories", "#1 Mountain bike",
                    "Posted by JANE ROE on 2026-Dec-1", "Red bike, hardly used.",
                    "#2 Sofa <b>&amp;</b> chair", "Posted by Anonymous on 2026-Dec-5",
                    "<script>alert(1)</script>", "\"quoted\", with commas",
                    "\u2190[2J escape"],
"category-2.html": ["M\u00f6bel \u2550 Tisch", "Posted by J\u00fcRGEN on 2026-Nov-30",
                    "Eiche, 2\u00b0 warm", "Backslash \\ and\u25cbtab", "Bad date",
                    "2026-???-99"],
"category-3.html": ["Wanted", "There are no ads in this category."]
}
)";

TEST(AdsWebPages, ASiteOfEscapedPagesThatFirefoxShowsAsText) {
  testsupport::TempDir dir;
  e2etest::WriteSampleDoor(dir);
  const std::string site = dir.File("site");
  Ran r = AdsCommand(dir, {"html", site, "--title", "Board <&> \"One\""});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out + r.err, "");

  const std::set<std::string> pages = {"index.html", "category-1.html", "category-2.html",
                                       "category-3.html"};
  EXPECT_EQ(e2etest::FilesIn(site), std::vector<std::string>(pages.begin(), pages.end()));

  const std::string hostile = testsupport::ReadWholeFile(site + "/category-1.html");
  EXPECT_NE(hostile.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
  EXPECT_NE(hostile.find("Sofa &lt;b&gt;&amp;amp;&lt;/b&gt; chair"), std::string::npos);
  EXPECT_EQ(hostile.find("<script"), std::string::npos);
  EXPECT_EQ(hostile.find("SAM SPADE"), std::string::npos) << "an anonymous poster named";
  EXPECT_NE(
      testsupport::ReadWholeFile(site + "/index.html").find("Board &lt;&amp;&gt; &quot;One&quot;"),
      std::string::npos);

  for (const std::string& page : pages) {
    SCOPED_TRACE(page);
    const std::string file = site + "/";
    Ran tidy = e2etest::StartProgram("/usr/bin/tidy", {"-q", "-e", file + page}, "/").Wait();
    EXPECT_EQ(tidy.code, 0) << tidy.out << tidy.err;
    EXPECT_EQ(tidy.out + tidy.err, "");
  }

  dir.Write("expected.json", kExpectedTexts);
  const std::string script = std::string(ZORVIK_SOURCE_DIR) + "/tests/web/check_site.mjs";
  const std::string shots = std::string(ZORVIK_TOOLS_DIR) + "/web-pages-screenshots";
  Ran browser = e2etest::StartProgram("/usr/bin/env",
                                      {"node", script, site, shots, dir.File("expected.json")}, "/")
                    .Wait();
  EXPECT_EQ(browser.code, 0) << browser.out << browser.err;
  EXPECT_EQ(browser.out, "16 pages checked\n") << browser.err;

  // Fewer categories: the pages of those gone are removed, the others rewritten.
  dir.Write("rules.dat",
            "Y\r\n2\r\n2\r\nFor Sale\r\n  M\x94"
            "bel\r\n");
  r = AdsCommand(dir, {"html", site});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(e2etest::FilesIn(site),
            (std::vector<std::string>{"category-1.html", "category-2.html", "index.html"}));
  EXPECT_EQ(testsupport::ReadWholeFile(site + "/index.html").find("Board"), std::string::npos);
}

// A relative OUTDIR is where the command was started, not in the door directory.
TEST(AdsWebPages, ARelativeOutputDirectoryIsTakenFromWhereTheCommandRuns) {
  testsupport::TempDir door;
  e2etest::WriteSampleDoor(door);
  testsupport::TempDir here;
  Ran r = e2etest::StartProgram(e2etest::kAdsCommandBin, {"-d", door.path(), "html", "site"},
                                here.path())
              .Wait();
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(here.Exists("site/index.html"));
  EXPECT_FALSE(door.Exists("site"));
}

TEST(AdsWebPages, AnOutputDirectoryThatCannotBeMadeExitsWith2) {
  testsupport::TempDir dir;
  e2etest::WriteSampleDoor(dir);
  Ran r = AdsCommand(dir, {"html", dir.File("no/such/dir")});
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find("not found (" + dir.File("no/such/dir") + ")"), std::string::npos) << r.err;
}

}  // namespace
