/*
 * Builds the web pages as strings and writes them to disk, one category after another. A
 * category's records are read in one locked step, counted, scanned for the newest date and turned
 * into a page; that summary is kept, and the index is made from the summaries at the end, so its
 * counts agree with the pages. Text out of the ads is CP437 and goes through Html, while the
 * board's name is already UTF-8 and is only escaped. The first file error stops the run and is
 * handed back with the name it concerns.
 */
#include "ads/ads_html.h"

#include <algorithm>
#include <cstdio>

#include "ads/ad_record.h"
#include "ads/ads_export.h"
#include "ads/ads_file.h"
#include "ads/date_number.h"
#include "ads/rules.h"
#include "ads/temp_files.h"
#include "doorkit/console.h"
#include "doorkit/door_session.h"
#include "doorkit/key_input.h"
#include "platform/bytes.h"
#include "platform/clock.h"
#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "platform/file_link.h"
#include "platform/program_end.h"
#include "platform/system.h"

namespace ads {
namespace {

// The door's own colours: light cyan names, light green labels, light red keys, white
// on blue headings, blue rulers; darker shades of them on the light page.
constexpr const char* kStyle =
    ":root{color-scheme:light dark;--bg:#f3f1ea;--fg:#1b1b1b;--panel:#fffdf6;--rule:#2a3fb0;"
    "--key:#b3001b;--label:#0b6b1f;--name:#006a73;--head-bg:#0000aa;--head-fg:#fff;"
    "--muted:#555}\n"
    "@media (prefers-color-scheme:dark){:root{--bg:#000;--fg:#e4e4e4;--panel:#0a0a16;"
    "--rule:#5c5cff;--key:#ff5c5c;--label:#5cff5c;--name:#5cffff;--muted:#aaa}}\n"
    "*{box-sizing:border-box}\n"
    "body{margin:0;background:var(--bg);color:var(--fg);"
    "font:16px/1.5 ui-monospace,\"DejaVu Sans Mono\",\"Cascadia Mono\",Menlo,Consolas,"
    "monospace}\n"
    ".page{max-width:50rem;margin:0 auto;padding:1rem}\n"
    "header{border-bottom:4px double var(--rule);margin-bottom:1.25rem;padding-bottom:.5rem}\n"
    ".board{color:var(--label);margin:0;overflow-wrap:anywhere}\n"
    "h1{color:var(--name);font-size:1.5rem;margin:.25rem 0;overflow-wrap:anywhere}\n"
    "a{color:var(--name)}\n"
    "nav{margin:0 0 1rem}\n"
    ".key{color:var(--key)}\n"
    ".areas{list-style:none;margin:0;padding:0}\n"
    ".areas li{display:flex;flex-wrap:wrap;gap:0 1.5ch;padding:.5rem 0;"
    "border-bottom:1px dashed var(--rule)}\n"
    ".areas a{overflow-wrap:anywhere}\n"
    ".count,.newest{color:var(--label)}\n"
    ".ad{background:var(--panel);border:1px solid var(--rule);padding:.75rem;"
    "margin:0 0 1rem}\n"
    ".ad h2{display:inline-block;max-width:100%;margin:0 0 .5rem;padding:0 1ch;"
    "font-size:1.1rem;background:var(--head-bg);color:var(--head-fg);"
    "overflow-wrap:anywhere}\n"
    ".meta{color:var(--label);margin:0 0 .5rem}\n"
    ".meta b{color:var(--name);font-weight:normal;overflow-wrap:anywhere}\n"
    "time{white-space:nowrap}\n"
    ".lines{margin:0;padding-top:.5rem;border-top:2px solid var(--rule);font:inherit;"
    "white-space:pre-wrap;overflow-wrap:anywhere}\n"
    ".none{color:var(--key)}\n"
    "footer{color:var(--muted);font-size:.85rem;margin-top:2rem}\n";

// Text for HTML content and attribute values.
std::string Escaped(std::string_view utf8) {
  // One pass over the input, so the & of an entity just added is not escaped again. The bytes of a
  // multi-byte UTF-8 character are all above 127, match no case and are copied unchanged. Both
  // kinds of quote are replaced, which lets the result stand inside an attribute.
  std::string out;
  out.reserve(utf8.size());
  for (char c : utf8) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// The conversion must come first: the pages declare UTF-8, and raw CP437 bytes would break that.
std::string Html(std::string_view cp437) { return Escaped(TextAsUtf8(cp437)); }

// A date as the door shows it, marked up with its ISO form when it is a date.
std::string DateHtml(int32_t d) {
  // An empty iso means the number is no date; it is then shown without a time element, which would
  // have no valid datetime value.
  std::string iso = IsoDate(d);
  std::string shown = Escaped(FormatDateNumber(d));
  if (iso.empty()) return shown;
  return "<time datetime=\"" + iso + "\">" + shown + "</time>";
}

// The title and the board are escaped here, but the heading goes in as it stands, so the caller
// must escape it first. PageFoot has to follow, as it closes the elements left open here.
std::string PageHead(std::string_view title, std::string_view board, std::string_view heading) {
  std::string full(title);
  if (!board.empty()) full += " - " + std::string(board);
  std::string out =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<meta name=\"color-scheme\" content=\"light dark\">\n<title>" +
      Escaped(full) + "</title>\n<style>\n" + kStyle + "</style>\n</head>\n<body>\n" +
      "<div class=\"page\">\n<header>\n";
  if (!board.empty()) out += "<p class=\"board\">" + Escaped(board) + "</p>\n";
  out += "<h1>" + std::string(heading) + "</h1>\n</header>\n<main>\n";
  return out;
}

std::string PageFoot(std::string_view made) {
  return "</main>\n<footer>Updated " + Escaped(made) + "</footer>\n</div>\n</body>\n</html>\n";
}

std::string AdsCount(int n) { return std::to_string(n) + (n == 1 ? " ad" : " ads"); }

// The number also makes the anchor, so ad 3 has the id ad-3. It is a position and not a lasting
// identity: when an earlier ad is removed, the next writing of the page gives this one a lower
// number.
void AppendAd(const AdRecord& ad, int number, const EchoAdEntry* remote, std::string& out) {
  out += "<article class=\"ad\" id=\"ad-" + std::to_string(number) + "\">\n<h2><span>#" +
         std::to_string(number) + "</span> " + Html(ad.Heading) + "</h2>\n";
  // For an anonymous ad the stored name is replaced before PosterAtBoard sees it, so that call
  // cannot show it.
  out += "<p class=\"meta\">Posted by <b>" +
         Html(PosterAtBoard(ad.Anonymous == 1 ? std::string("Anonymous") : ad.PosterName, remote)) +
         "</b> on " + DateHtml(ad.PostDate) + "</p>\n";
  // The lines as typed, without the empty ones at the end.
  size_t last = ad.TextLines.size();
  while (last > 0 && ad.TextLines[last - 1].empty()) --last;
  // Lines "a", "", "b", "", "" give last = 3: the empty line in the middle stays and the two at
  // the end go. If all are empty, last is 0 and the block is empty.
  out += "<pre class=\"lines\">";
  for (size_t k = 0; k < last; ++k) {
    if (k > 0) out += '\n';
    out += Html(ad.TextLines[k]);
  }
  out += "</pre>\n</article>\n";
}

// Writes `bytes` to `path` by way of a temporary name beside it.
int WritePage(const std::string& path, const std::string& bytes, std::string& failed_file) {
  std::string temp = ProcessTempName(path);
  // Any error below, that of the move included, is reported under the temporary name; only success
  // clears it.
  failed_file = temp;
  // Listed before the file is made and struck off only after it has been moved or its deletion
  // tried, so an end of the program in between finds it on the list.
  TempFileBegun(temp);
  platform::DosFile f;
  platform::FileCloser f_closer(f);
  int e = platform::FileCreate(temp, f);
  if (e == 0) {
    size_t done = 0;
    e = platform::FileWrite(f, bytes.data(), bytes.size(), done);
  }
  // Closed before the move, and after a failed write too. An error of the close counts only when
  // nothing failed before it.
  if (f.IsOpen()) {
    int c = platform::FileClose(f);
    if (e == 0) e = c;
  }
  // Reached with e at 0 only when the content is written and the file closed; in every other case
  // the old page keeps its place.
  if (e == 0) e = platform::FileReplace(temp, path);
  if (e != 0) (void)platform::FileDelete(temp);  // the error is what is reported
  TempFileDone(temp);
  if (e == 0) failed_file.clear();
  return e;
}

std::string Now() {
  platform::DateTime t = platform::Now();
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d", t.year, t.month, t.day, t.hour,
                t.minute);
  return buf;
}

}  // namespace

std::string CategoryPageName(int n) { return "category-" + std::to_string(n) + ".html"; }

std::string IndexPage(const std::vector<SiteCategory>& categories, std::string_view board,
                      std::string_view made) {
  std::string out = PageHead("Classified Ads", board, "Classified Ads");
  out += "<ul class=\"areas\">\n";
  for (const SiteCategory& c : categories) {
    out += "<li><span><span class=\"key\">[" + std::to_string(c.number) + "]</span> <a href=\"" +
           CategoryPageName(c.number) + "\">" + Html(c.name) + "</a></span><span class=\"count\">" +
           AdsCount(c.count) + "</span>";
    // A category with no ads, or none with a valid date, has newest at 0 and gets no date.
    if (c.newest != 0) out += "<span class=\"newest\">newest " + DateHtml(c.newest) + "</span>";
    out += "</li>\n";
  }
  out += "</ul>\n" + PageFoot(made);
  return out;
}

std::string CategoryPage(const SiteCategory& c, const std::vector<uint8_t>& records,
                         std::string_view board, std::string_view made, const RemoteAds& remote) {
  // The name goes plain into the title, which PageHead escapes, and escaped into the heading,
  // which it does not.
  std::string name = TextAsUtf8(c.name);
  std::string out = PageHead(name + " - Classified Ads", board, Escaped(name));
  // The count is taken from c and not worked out from the records, so the caller must set it
  // first.
  out += "<nav><a href=\"index.html\">All categories</a> <span class=\"count\">" +
         AdsCount(c.count) + "</span></nav>\n";
  if (records.empty()) out += "<p class=\"none\">There are no ads in this category.</p>\n";
  out.reserve(out.size() + records.size() * 2);
  // The bound keeps DecodeAdRecord from reading past the end if the last record is not whole.
  for (size_t off = 0, n = 1; off + kAdRecordSize <= records.size(); off += kAdRecordSize, ++n) {
    const AdRecord ad = DecodeAdRecord(records.data() + off);
    AppendAd(ad, static_cast<int>(n), FindRemoteAd(remote, c.number, ad), out);
  }
  out += PageFoot(made);
  return out;
}

int WriteAdsSite(const std::string& out_dir, std::string_view board, std::string& failed_file) {
  const AdsRules& r = Rules();
  // Set before the call, so that a failure to make the directory names the directory. One that
  // exists already is no failure.
  failed_file = out_dir;
  int mkdir = platform::MakeDirectory(out_dir);
  if (mkdir != 0 && mkdir != platform::kDosFileExists) return mkdir;
  // Taken once, so every page of a run shows the same time.
  const std::string made = Now();
  auto path = [&](const std::string& name) { return out_dir + "/" + name; };
  std::vector<SiteCategory> categories;
  const RemoteAds remote = LoadRemoteAds();
  for (int i = 1; i <= r.CategoryCount; ++i) {
    doorkit::DoorEndIfCallOver();  // between pages: none is left half written
    SiteCategory c{i, r.CategoryNames[i], 0, 0};
    // The lock is held for the read alone; building and writing the page keep no other node
    // waiting. Each category is thus its own snapshot, and two of them may differ by a change made
    // in between.
    std::vector<uint8_t> records = ReadAllRecordsLocked(r.DataFileNames[i]);
    c.count = static_cast<int>(records.size() / kAdRecordSize);
    for (size_t off = 0; off < records.size(); off += kAdRecordSize) {
      // A stored number that is no date is not taken for the newest.
      const int32_t d = platform::GetI32(records.data() + off + kPostDateOffset);
      if (!IsoDate(d).empty()) c.newest = std::max(c.newest, d);
    }
    // The count and newest date are complete by now, as the page uses the count; c is moved from
    // only afterwards.
    if (int e = WritePage(path(CategoryPageName(i)), CategoryPage(c, records, board, made, remote),
                          failed_file)) {
      return e;
    }
    categories.push_back(std::move(c));
  }
  // With 9 categories this starts at category-10.html. A page that was never there is the usual
  // case and no error.
  for (int i = r.CategoryCount + 1; i <= kMaxCategories; ++i) {
    failed_file = path(CategoryPageName(i));
    int e = platform::FileDelete(failed_file);
    if (e != 0 && e != platform::kDosFileNotFound) return e;
  }
  // Written last, so its links lead to pages already in place.
  return WritePage(path("index.html"), IndexPage(categories, board, made), failed_file);
}

void RefreshAdsSiteIfSet() {
  std::optional<std::string> dir = platform::GetEnv(kHtmlDirVariable);
  if (!dir || dir->empty()) return;
  std::string failed;
  // The error is put into words by the run-time error report but does not end the program, so the
  // door goes on without fresh pages.
  if (int e = WriteAdsSite(*dir, TextAsUtf8(doorkit::Session().BbsName), failed)) {
    doorkit::SysopLine("Web pages not written: " +
                       platform::RunTimeErrorReport({e, platform::EndKind::kRunTimeError, failed}));
  }
}

}  // namespace ads
