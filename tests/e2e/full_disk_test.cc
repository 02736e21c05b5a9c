// The built door on a disk with no room left: the caller comes in, reads and scans,
// is told that posts and replies cannot be saved, and nothing is left behind.
#include <dirent.h>
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "ads/disk_room.h"
#include "e2e/local_door.h"
#include "support/small_disk.h"

namespace {

using namespace e2e;

std::map<std::string, std::string> Files(const std::string& dir) {
  std::map<std::string, std::string> out;
  DIR* d = opendir(dir.c_str());
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if (n != "." && n != ".." && n != "filler") out[n] = ReadWholeFile(dir + "/" + n);
  }
  closedir(d);
  return out;
}

TEST(FullDisk, TheCallerComesInToReadAndIsToldThatNothingCanBeSaved) {
  TempDir dir;  // the screen dump lives here, off the full disk
  testsupport::SmallDisk disk(dir.path(), 4);
  if (!disk.Mounted()) GTEST_SKIP() << disk.why();
  testsupport::CopyExamples(disk.path());
  ASSERT_TRUE(disk.Fill());
  const std::map<std::string, std::string> before = Files(disk.path());

  {
    LocalDoor door(dir, LocalStart{.cwd = disk.path()});
    ASSERT_TRUE(door.LogOn("Nina New"));
    EXPECT_EQ(door.Row(9), std::string("    ") + ads::kNoRoomNotice);
    EXPECT_EQ(door.Attr(5, 9), 0x0E);
    EXPECT_EQ(door.Row(11), "                              [R] Read Ads")
        << "the menu keeps its rows";

    ASSERT_TRUE(door.Step("r", "In which area would you like to view the ads?"));
    ASSERT_TRUE(door.Step("1", "Enter number or Q to quit: "));
    ASSERT_TRUE(door.Step("1\r", "[R]eply, [N]ext, [P]revious or [Q]uit: "));
    ASSERT_TRUE(door.Step("q", "In which area would you like to view the ads?"));
    // The scan shows every ad: the caller's scan date has nowhere to go.
    ASSERT_TRUE(door.Step("n", "Please press <Enter> to read."));
    for (int ad = 1; ad <= 3; ++ad) {
      SCOPED_TRACE(ad);
      ASSERT_TRUE(door.Step("\r", "[R]eply, or [N]ext: "));
      ASSERT_TRUE(door.Step("n", ad < 3 ? "Please press <Enter> to read."
                                        : " All of the categories have been checked."));
    }
    ASSERT_TRUE(door.Step("\r", "Welcome, Nina New, to..."));
    EXPECT_EQ(door.Quit(), 0);
  }

  // What could not be made is not there, what needs no room is, and nothing else.
  std::map<std::string, std::string> after = Files(disk.path());
  std::map<std::string, std::string> expected = before;
  expected["zorvik.log"] = "";
  expected["reader.dat"] = "";
  EXPECT_EQ(after, expected);
}

}  // namespace
