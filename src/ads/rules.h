// rules.dat: anonymity, retention and the categories, read once at start-up.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace ads {

constexpr int kMaxCategories = 9;

struct AdsRules {
  bool AnonymousAllowed = false;
  int16_t RetentionMonths = 0;
  int16_t CategoryCount = 0;
  // Indexed 1..9 (slot 0 unused), as the menus number them.
  std::array<std::string, kMaxCategories + 1> CategoryNames;
  std::array<std::string, kMaxCategories + 1> DataFileNames;
};

// The rules in memory for the whole call.
AdsRules& Rules();

// Reads rules.dat into Rules(), and creates the data and backup files of every
// category that are missing. Ends the program on invalid content (with a message on
// the local screen that names the file, the line, what it holds and what it should)
// and on a file that cannot be read or created (run-time error).
void LoadRules();
// LoadRules in its two steps, so that start-up can look at what it may write between
// them: reading and checking rules.dat, then creating the missing files.
void ReadRules();
void CreateCategoryFiles();

// "For Sale" -> "For_Sale.DAT": blanks become "_", at most 8 characters, ".DAT".
// Characters no file name may hold (NUL, "/", "\", a drive's "X:") become "_" as well.
std::string DataFileNameFor(std::string_view category_name);
// The backup of a data file: the same stem with the extension BAK.
std::string BackupFileName(std::string_view data_file_name);

}  // namespace ads
