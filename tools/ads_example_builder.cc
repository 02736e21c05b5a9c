// Lays out the ads files of the example door directory: rules.dat with three
// categories, and their data files holding a few ads, byte for byte as the door
// writes them.
//
//   ads_example_builder DIR
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "ads/ad_record.h"
#include "ads/rules.h"

namespace {

struct Ad {
  const char* poster;
  int32_t date;
  uint8_t anonymous;
  const char* heading;
  std::vector<std::string> lines;
};

// A path that cannot be opened leaves the stream failed, so the write does nothing and the result
// is false.
bool WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(f);
}

// Ads are packed back to back, so ad n starts at (n - 1) * kAdRecordSize. An empty list gives an
// empty string, hence a data file of zero bytes.
std::string Records(const std::vector<Ad>& list) {
  std::string out;
  for (const Ad& a : list) {
    ads::AdRecord r;
    r.PosterName = a.poster;
    r.PostDate = a.date;
    r.Anonymous = a.anonymous;
    r.Heading = a.heading;
    // A list shorter than five leaves the remaining TextLines as the new record has them.
    for (size_t k = 0; k < a.lines.size() && k < 5; ++k) r.TextLines[k] = a.lines[k];
    uint8_t buf[ads::kAdRecordSize];
    ads::EncodeAdRecord(r, buf);
    out.append(reinterpret_cast<char*>(buf), sizeof buf);
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 2;
  }
  std::string dir = argv[1];
  const std::vector<std::string> categories = {"For Sale", "Computer Equipment", "Wanted"};
  // Entry i belongs to categories[i]; a category added above needs its own entry here, even an
  // empty one, or the loop below reads past the end.
  const std::vector<std::vector<Ad>> ads_of = {
      {{"JANE ROE",
        20261201,
        0,
        "Mountain bike, 21 gears",
        {"Red mountain bike, hardly used, new tyres last spring.", "Comes with a lock and a pump.",
         "", "Asking 120, or best offer.", "Leave me a reply here."}},
       {"SAM SPADE",
        20261205,
        1,
        "Sofa, three seats",
        {"Grey three-seat sofa, no stains, from a home without pets.",
         "You fetch it; it does not fit in my car.", "", "", "Free to a good home."}}},
      {{"JANE ROE",
        20261210,
        0,
        "2400 baud modem",
        {"External 2400 baud modem with its power supply and cable.",
         "Works with every BBS I tried.", "", "", "20 or a swap for a 9600."}}},
      {},
  };
  // The count line comes from the list itself, so it matches the names that follow: here Y, 12, 3,
  // then three names, each ended by CR LF.
  std::string rules = "Y\r\n12\r\n" + std::to_string(categories.size()) + "\r\n";
  for (const std::string& c : categories) rules += c + "\r\n";
  // DIR must exist already, since an ofstream creates files but not directories.
  bool ok = WriteFile(dir + "/rules.dat", rules);
  for (size_t i = 0; i < categories.size(); ++i) {
    std::string data = ads::DataFileNameFor(categories[i]);
    // After the first failure the remaining files are skipped; those already written stay.
    ok = ok && WriteFile(dir + "/" + data, Records(ads_of[i]));
    // The backup starts out empty but must exist, because deleting an ad ends with a run-time
    // error without it.
    ok = ok && WriteFile(dir + "/" + ads::BackupFileName(data), "");
  }
  if (!ok) {
    std::fprintf(stderr, "%s: cannot write the files in %s\n", argv[0], dir.c_str());
    return 1;
  }
  return 0;
}
