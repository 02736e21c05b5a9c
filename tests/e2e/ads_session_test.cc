// The built door driven as a caller would drive it, through the sysop's pty in a
// local session: posting, reading, the new-ad scan, editing, deleting and the sysop's
// functions, with the screens and the files checked afterwards.
#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "ads/ad_record.h"
#include "ads/ads_log.h"
#include "e2e/local_door.h"

namespace {

using namespace e2e;

// The local date as one number, year * 10000 + month * 100 + day: 7 March 1994 is 19940307.
int32_t Today() {
  time_t t = time(nullptr);
  struct tm tm;
  localtime_r(&t, &tm);
  return (tm.tm_year + 1900) * 10000 + (tm.tm_mon + 1) * 100 + tm.tm_mday;
}

// The date as the screens show it. For 19940307 that is 1994, then 307 / 100 - 1 = 2 for Mar, then
// 7, giving 1994-Mar-7 with no leading zero on the day.
std::string TodayText() {
  static const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  int32_t d = Today();
  return std::to_string(d / 10000) + "-" + kMonths[(d % 10000) / 100 - 1] + "-" +
         std::to_string(d % 100);
}

using Door = e2e::LocalDoor;

// Seven characters for i from 0 to 999, such as word009. The expected line wraps count on this
// width.
std::string Word(int i) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "word%03d", i);
  return buf;
}

// n counts from 1, like the ad numbers on the screens, so ad 3 starts after two records.
ads::AdRecord RecordAt(const std::string& bytes, int n) {
  EXPECT_GE(bytes.size(), static_cast<size_t>(n) * ads::kAdRecordSize);
  return ads::DecodeAdRecord(reinterpret_cast<const uint8_t*>(bytes.data()) +
                             (n - 1) * ads::kAdRecordSize);
}

// The stages build on each other and cannot be reordered freely: the ad posted as number 3 is the
// one then read, found by the scan, edited and deleted.
TEST(AdsSession, PostReadScanEditAndDelete) {
  TempDir dir;
  testsupport::CopyExamples(dir.path());
  // Kept to show that posting leaves the old records alone and that deleting the new ad brings
  // back the same bytes.
  const std::string examples_sale = ReadWholeFile(dir.File("For_Sale.DAT"));
  ASSERT_EQ(examples_sale.size(), 2u * ads::kAdRecordSize);
  Door door(dir, "John Doe");

  // Post: 36 words of seven letters typed without Enter wrap into 8 words a line.
  door.Step("p", "In which area would you like to post your ad?");
  EXPECT_EQ(door.Row(5), "          [1] For Sale");
  EXPECT_EQ(door.Attr(12, 5), 0x0C);
  EXPECT_FALSE(DumpHas(door.Screen(), "[N] New ads"));
  door.Step("1", "Do you wish to remain anonymous? [Y or N]: ");
  door.Step("n", "HEADING: ");
  door.Step("Red bicycle\r", "Line 1: ");
  std::string text;
  // Eight words with their spaces make 64 characters, and a ninth would make 71, one more than a
  // line holds. So 36 words fill four lines and put four words on the fifth.
  for (int i = 1; i <= 36; ++i) text += Word(i) + (i < 36 ? " " : "");
  door.Step(text + "\r", "Do you wish to save or abort this ad? [S or A]: ");
  std::string screen = door.Screen();
  EXPECT_TRUE(DumpHas(screen, "Line 2: word009"));
  EXPECT_TRUE(DumpHas(screen, "Line 5: word033 word034 word035 word036"));
  door.Step("s", "In which area would you like to post your ad?");

  std::string sale = ReadWholeFile(dir.File("For_Sale.DAT"));
  ASSERT_EQ(sale.size(), 3u * ads::kAdRecordSize);
  EXPECT_EQ(sale.substr(0, examples_sale.size()), examples_sale);
  // The raw bytes are checked besides the decoded record, because an encoder and decoder that were
  // wrong in the same way would still agree with each other.
  std::string rec = sale.substr(2 * ads::kAdRecordSize);
  EXPECT_EQ(rec.substr(0, 9), std::string("\x08John Doe", 9));
  ads::AdRecord posted = RecordAt(sale, 3);
  EXPECT_EQ(posted.PostDate, Today());
  EXPECT_EQ(rec[35], 0);
  EXPECT_EQ(rec.substr(36, 12), std::string("\x0bRed bicycle", 12));
  std::vector<std::string> lines(5);
  for (int k = 0; k < 5; ++k) {
    // A wrapped line keeps the space after its last word, 8 * 8 = 64 characters. For k = 4 the min
    // stops at word 36, giving 32, or 31 once the final space is taken off.
    for (int i = 8 * k + 1; i <= std::min(8 * k + 8, 36); ++i) lines[k] += Word(i) + " ";
  }
  lines[4].pop_back();  // line 5 was ended by Enter, not by a wrap
  for (int k = 0; k < 5; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(static_cast<uint8_t>(rec[67 + 71 * k]), lines[k].size());
    EXPECT_EQ(rec.substr(68 + 71 * k, lines[k].size()), lines[k]);
  }
  std::string ruler = std::string("  ") + ads::kRuler70 + "\r\n";
  std::string entry = "\r\nP " + std::to_string(Today()) + " John Doe - For Sale\r\n" + ruler;
  for (const std::string& l : lines) entry += "  " + l + "\r\n";
  entry += ruler;
  // The whole file is compared, so at this point the log must hold this one entry and nothing
  // else.
  EXPECT_EQ(ReadWholeFile(dir.File("zorvik.log")), entry);

  // Read it back by number, then P and N.
  door.Step("q", "Enter an Option:");
  door.Step("r", "In which area would you like to view the ads?");
  EXPECT_TRUE(DumpHas(door.Screen(), "[N] New ads"));
  door.Step("1", "Enter number or Q to quit: ");
  EXPECT_EQ(door.Row(3), "File..................  For Sale");
  EXPECT_EQ(door.Row(4), "Number of Ads.........  3");
  EXPECT_EQ(door.Row(5), "Date of Latest Ad.....  " + TodayText());
  door.Step("7\r", "Ad #7 does not exist. Please try again.");
  door.Step("\r", "At which ad would you like to start reading?");
  door.Step("3\r", "[R]eply, [N]ext, [P]revious or [Q]uit: ");
  EXPECT_EQ(door.Row(1), "          Ad Number: 3");
  EXPECT_EQ(door.Row(2), "          Posted by: John Doe");
  EXPECT_EQ(door.Row(3), "          Posted on: " + TodayText());
  EXPECT_EQ(door.Row(5), "      Red bicycle");
  EXPECT_EQ(door.Attr(6, 5), 0x1F);
  // The stored line ends in the space from the wrap, which the expected row leaves off.
  EXPECT_EQ(door.Row(7), "     " + lines[0].substr(0, lines[0].size() - 1));
  EXPECT_EQ(door.Row(11), "     " + lines[4]);
  door.Step("p", "Ad Number: 2");
  EXPECT_EQ(door.Row(2), "          Posted by: Anonymous");
  // The record does hold the name, as the sysop's list in the next test shows, but an ordinary
  // caller must not see it.
  EXPECT_FALSE(DumpHas(door.Screen(), "SAM SPADE"));
  door.Step("n", "Ad Number: 3");
  door.Step("n", "In which area would you like to view the ads?");

  // The new-ad scan: reader.dat was made at this start dated today, so today's ad.
  door.Step("n", "Please press <Enter> to read.");
  EXPECT_TRUE(DumpHas(door.Screen(), " Now checking For Sale"));
  EXPECT_TRUE(DumpHas(door.Screen(), "   Found a new ad in For Sale"));
  door.Step("\r", "[R]eply, or [N]ext: ");
  EXPECT_EQ(door.Row(1), "          Ad Number: 3");
  door.Step("n", " All of the categories have been checked.");
  EXPECT_TRUE(DumpHas(door.Screen(), " Now checking Wanted"));
  door.Step("\r", "Enter an Option:");

  // Edit the heading and line 2, then delete the ad.
  door.Step("e", "In which area did you post the ad you would like to edit?");
  door.Step("1", "Number of ad or <Enter> to quit: ");
  // The list shows the caller's own ads under their numbers in the file, so its single entry is 3,
  // not 1.
  EXPECT_TRUE(DumpHas(door.Screen(), "   3. Red bicycle"));
  EXPECT_FALSE(DumpHas(door.Screen(), "Mountain bike"));
  // Both answers go out at once. Ad 1 is another poster's and must not open; the heading checked
  // below shows that 3 did.
  door.Step("1\r3\r", "Would you like to edit this ad or delete it?");
  door.Step("e", "Entry to edit or Q to quit: ");
  EXPECT_EQ(door.Row(3), "A.   Red bicycle");
  EXPECT_EQ(door.Row(4), "B.   Anonymous=No");
  door.Step("a", "Please key your new header and press <Enter> when finished:");
  door.Step("Blue bicycle\r", "A.   Blue bicycle");
  door.Step("2", "Please key your new line and press <Enter> when finished:");
  door.Step("a corrected second line\r", "2.   a corrected second line");
  // Read before Q is pressed: a change must be in the file as soon as it is entered, with the
  // other fields as they were.
  sale = ReadWholeFile(dir.File("For_Sale.DAT"));
  ads::AdRecord edited = RecordAt(sale, 3);
  EXPECT_EQ(edited.Heading, "Blue bicycle");
  EXPECT_EQ(edited.TextLines[1], "a corrected second line");
  EXPECT_EQ(edited.TextLines[0], lines[0]);
  EXPECT_EQ(edited.PosterName, "John Doe");
  EXPECT_EQ(edited.PostDate, Today());
  door.Step("q", "In which area did you post the ad you would like to edit?");
  door.Step("1", "Number of ad or <Enter> to quit: ");
  door.Step("3\r", "[E or D]: ");
  door.Step("d", "Are you sure? [Y or N]: ");
  door.Step("y", "In which area did you post the ad you would like to edit?");
  EXPECT_EQ(ReadWholeFile(dir.File("For_Sale.DAT")), examples_sale);
  // The backup must hold the file as it stood just before the deletion, with the edited ad still
  // in it.
  EXPECT_EQ(ReadWholeFile(dir.File("For_Sale.BAK")), sale);
  door.Step("q", "Enter an Option:");
  EXPECT_EQ(door.Quit(), 0);
}

TEST(AdsSession, SysopListsPostersAndDeletesAnyAd) {
  TempDir dir;
  testsupport::CopyExamples(dir.path());
  const std::string before = ReadWholeFile(dir.File("For_Sale.DAT"));
  Door door(dir, "SYSOP");
  door.Step("s", "Please Select a Function:");
  EXPECT_EQ(door.Row(2), "Sysop Functions");
  EXPECT_EQ(door.Row(4), "  1. List who posted ads");
  door.Step("2", "Sorry this feature is not yet available.");
  door.Step("\r", "Please Select a Function:");
  door.Step("1", "Please enter the number of your selection: ");
  EXPECT_EQ(door.Row(4), "  1. For Sale");
  door.Step("1\r", "Press <Enter> to continue");
  EXPECT_EQ(door.Row(1), "  1. Mountain bike, 21 gears -> Posted by : JANE ROE");
  // Unlike a caller reading the ad, the sysop gets the poster's name together with a note that the
  // ad is anonymous.
  EXPECT_EQ(door.Row(2), "  2. Sofa, three seats -> Posted by : SAM SPADE (anonymously)");
  door.Step("\r", "Please Select a Function:");
  door.Step("3", "Please enter the number of your selection: ");
  door.Step("1\r", "Which ad would you like to delete? [# or Q to Quit]: ");
  door.Step("1\r", "Are you sure? [Y or N]: ");
  door.Step("y", "Please Select a Function:");
  std::string after = ReadWholeFile(dir.File("For_Sale.DAT"));
  // Removing ad 1 moves the later records up, so the file must equal the old one from its second
  // record on.
  EXPECT_EQ(after, before.substr(ads::kAdRecordSize));
  EXPECT_EQ(ReadWholeFile(dir.File("For_Sale.BAK")), before);
  door.Step("4", "Enter an Option:");
  EXPECT_EQ(door.Quit(), 0);
}

}  // namespace
