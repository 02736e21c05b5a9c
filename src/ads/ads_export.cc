/*
 * Turns ads into JSON objects and CSV records, appended to a string that the caller passes in.
 * Stored texts go through TextAsUtf8 before they are quoted, so the quoting helpers work on UTF-8
 * and look only for ASCII characters. Nothing is remembered between calls: the caller says which
 * JSON object is the first and puts the CSV header before the ads.
 */
#include "ads/ads_export.h"

#include <cstdio>

#include "ads/remote_ads.h"
#include "platform/cp437.h"

namespace ads {
namespace {

void AppendJsonString(std::string_view utf8, std::string& out) {
  out += '"';
  for (char c : utf8) {
    // Where char is signed, the bytes of a multi-byte character are negative and would pass for
    // control characters below.
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04x", u);
      out += esc;
    } else {
      out += c;
    }
  }
  out += '"';
}

void AppendCsvField(std::string_view utf8, std::string& out) {
  if (utf8.find_first_of(",\"\r\n") == std::string_view::npos) {
    out += utf8;
    return;
  }
  out += '"';
  for (char c : utf8) {
    // A quote inside a quoted field is doubled: 3" disk becomes "3"" disk".
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

}  // namespace

std::string TextAsUtf8(std::string_view cp437) {
  std::string out;
  // Only a first guess: some glyphs take three bytes, and the string then grows.
  out.reserve(cp437.size() + cp437.size() / 2);
  for (char c : cp437) platform::AppendGlyphUtf8(static_cast<uint8_t>(c), out);
  return out;
}

std::string IsoDate(int32_t d) {
  // 19940307 gives 1994, then 199403 % 100 = 3, then 7.
  const int32_t year = d / 10000, month = d / 100 % 100, day = d % 100;
  if (d < 0 || year > 9999 || month < 1 || month > 12 || day < 1 || day > 31) return "";
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", static_cast<int>(year), static_cast<int>(month),
                static_cast<int>(day));
  return buf;
}

void AppendJsonAd(const ExportedAd& e, bool first, std::string& out) {
  const AdRecord& ad = *e.ad;
  // The comma leads each later object, so no call needs to know whether it is the last.
  out += first ? " {" : ",{";
  out += "\"category\":" + std::to_string(e.category) + ",\"category_name\":";
  AppendJsonString(TextAsUtf8(e.category_name), out);
  out += ",\"number\":" + std::to_string(e.number) + ",\"date\":";
  std::string date = IsoDate(ad.PostDate);
  if (date.empty()) {
    out += "null";
  } else {
    AppendJsonString(date, out);
  }
  out += ",\"date_number\":" + std::to_string(ad.PostDate) + ",\"poster\":";
  AppendJsonString(TextAsUtf8(ad.PosterName), out);
  out += ad.Anonymous == 1 ? ",\"anonymous\":true" : ",\"anonymous\":false";
  if (e.remote != nullptr) {
    out += ",\"board\":";
    AppendJsonString(TextAsUtf8(e.remote->board), out);
    out += ",\"origin\":";
    AppendJsonString(TextAsUtf8(e.remote->origin), out);
  }
  out += ",\"heading\":";
  AppendJsonString(TextAsUtf8(ad.Heading), out);
  out += ",\"lines\":[";
  for (size_t k = 0; k < ad.TextLines.size(); ++k) {
    if (k > 0) out += ',';
    AppendJsonString(TextAsUtf8(ad.TextLines[k]), out);
  }
  out += "]}\n";
}

void AppendCsvHeader(std::string& out) {
  // The column order must match the order in which AppendCsvAd writes its fields.
  out +=
      "category,category_name,number,date,date_number,poster,anonymous,heading,"
      "line1,line2,line3,line4,line5\r\n";
}

void AppendCsvAd(const ExportedAd& e, std::string& out) {
  const AdRecord& ad = *e.ad;
  out += std::to_string(e.category) + ',';
  AppendCsvField(TextAsUtf8(e.category_name), out);
  // A number that is no date leaves the date field empty; date_number still carries it.
  out += ',' + std::to_string(e.number) + ',' + IsoDate(ad.PostDate) + ',' +
         std::to_string(ad.PostDate) + ',';
  AppendCsvField(TextAsUtf8(PosterAtBoard(ad.PosterName, e.remote)), out);
  out += ad.Anonymous == 1 ? ",true," : ",false,";
  AppendCsvField(TextAsUtf8(ad.Heading), out);
  // One column per text line, so five are needed to fill line1 to line5.
  for (const std::string& line : ad.TextLines) {
    out += ',';
    AppendCsvField(TextAsUtf8(line), out);
  }
  out += "\r\n";
}

}  // namespace ads
