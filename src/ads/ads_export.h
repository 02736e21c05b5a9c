// The ads as other programs read them: texts in UTF-8, dates in ISO form, and the
// records of JSON and CSV exports.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "ads/ad_record.h"
#include "ads/echo_ads.h"

namespace ads {

// A CP437 text in UTF-8, every byte as the glyph the PC shows for it, control bytes
// included: no stored text can carry a control code into a terminal or a parser.
std::string TextAsUtf8(std::string_view cp437);
// "1994-03-07"; empty when the number is no calendar date (month 1-12, day 1-31).
std::string IsoDate(int32_t date_number);

// One ad of an export: the category by number and name, its ad number there.
struct ExportedAd {
  int category = 0;
  std::string_view category_name;  // CP437, as in rules.dat
  int number = 0;
  const AdRecord* ad = nullptr;
  const EchoAdEntry* remote = nullptr;  // the ad's entry when it came from another board
};

// JSON: one array of objects, each with the fields
//   "category" (number), "category_name", "number" (the ad number), "date" (ISO, or
//   null when the stored date is no date), "date_number" (as stored, 19940307),
//   "poster" (also for an anonymous ad), "anonymous" (true/false), "heading",
//   "lines" (the five text lines); an ad from another board also has "board" (the
//   board of origin's name) and "origin" (its FTN address).
// Open and close the array around the objects; each object is one line.
constexpr const char* kJsonOpen = "[\n";
constexpr const char* kJsonClose = "]\n";
void AppendJsonAd(const ExportedAd& e, bool first, std::string& out);

// CSV (RFC 4180, CR LF records): a header record, then one record per ad with the
// same fields, "anonymous" as true/false and the lines as line1 .. line5; the poster of
// an ad from another board is "NAME @ BOARD".
void AppendCsvHeader(std::string& out);
void AppendCsvAd(const ExportedAd& e, std::string& out);

}  // namespace ads
