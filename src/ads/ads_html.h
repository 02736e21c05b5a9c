// The ads as a static web site: an index of the categories and one page per category,
// for the board's web server to serve.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ads/remote_ads.h"

namespace ads {

// The environment variable that makes the door write the site after every post, edit
// and delete: the directory of the pages (unset or empty: it does not).
constexpr const char* kHtmlDirVariable = "ZORVIK_HTML_DIR";

// One category as the index shows it.
struct SiteCategory {
  int number = 0;
  std::string name;  // CP437
  int count = 0;
  int32_t newest = 0;  // the latest PostDate of its ads that is a date (0: none)
};

// The name of category n's page: "category-n.html".
std::string CategoryPageName(int n);
// The pages, UTF-8 HTML5. `board` (UTF-8) is the board's name, shown when not empty;
// `made` says when the pages were written. `records` are the category's whole records;
// those `remote` names show the board they came from.
std::string IndexPage(const std::vector<SiteCategory>& categories, std::string_view board,
                      std::string_view made);
std::string CategoryPage(const SiteCategory& c, const std::vector<uint8_t>& records,
                         std::string_view board, std::string_view made,
                         const RemoteAds& remote = {});

// Writes the site of the loaded rules into `out_dir` (made when missing, one level):
// each category read under the AdsLock, each page written under a temporary name and
// then moved onto its own, so a web server never serves part of a page; the index
// last. Pages of categories beyond the rules' last are removed. 0, or the DOS error
// of the first file operation that failed, with that file in `failed_file`; a failing
// read of a data file ends the program.
int WriteAdsSite(const std::string& out_dir, std::string_view board, std::string& failed_file);

// The door's setting: when kHtmlDirVariable names a directory, the site written there
// with the BBS's name; a failure is told on the sysop's screen and nothing else.
void RefreshAdsSiteIfSet();

}  // namespace ads
