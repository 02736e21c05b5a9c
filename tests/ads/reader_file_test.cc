#include "ads/reader_file.h"

#include "ads_fixture.h"

namespace adstest {
namespace {

using ReaderFileTest = AdsTest;

TEST_F(ReaderFileTest, FindsUpdatesOrAppendsTheCallersRecord) {
  std::string long_a = "ABCDEFGHIJKLMNOPQRSTUVWXYZ one";
  std::string long_b = "ABCDEFGHIJKLMNOPQRSTUVWXYZ two";
  struct Case {
    std::string file;
    std::string user;
    int32_t since;
    std::string after;
  } cases[] = {
      {ReaderBytes("JOHN DOE", 19940307), "JOHN DOE", 19940307, ReaderBytes("JOHN DOE", 19940309)},
      {ReaderBytes("JANE", 19940301) + ReaderBytes("JOHN DOE", 19940307), "JOHN DOE", 19940307,
       ReaderBytes("JANE", 19940301) + ReaderBytes("JOHN DOE", 19940309)},
      {ReaderBytes("JANE", 19940301), "john doe", 0,
       ReaderBytes("JANE", 19940301) + ReaderBytes("john doe", 19940309)},
      {"", "JOHN DOE", 0, ReaderBytes("JOHN DOE", 19940309)},
      // Names agreeing in their first 25 characters share a record.
      {ReaderBytes(long_a, 19940305), long_b, 19940305,
       ReaderBytes(long_a.substr(0, 25), 19940309)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.user);
    dir_.Write("reader.dat", c.file);
    int32_t since = -1;
    RunOk([&] { since = ads::RecordScanDate(c.user, 19940309); });
    EXPECT_EQ(since, c.since);
    EXPECT_EQ(dir_.Read("reader.dat"), c.after);
    EXPECT_FALSE(dir_.Exists("lock.rec"));
  }
}

TEST_F(ReaderFileTest, ATornLastRecordIsIgnoredAndTheNextAppendMakesTheFileWhole) {
  // A crash in the middle of an append left 12 bytes of a record.
  std::string torn = std::string("\x04MARYxxxxxxx", 12);
  struct Case {
    std::string user;
    int32_t since;
    std::string after;
  } cases[] = {
      {"JOHN", 0, ReaderBytes("JANE", 19940301) + ReaderBytes("JOHN", 19940309)},
      {"JANE", 19940301, ReaderBytes("JANE", 19940309) + torn},
      // The torn record is no caller's, not even the one whose name it begins.
      {"MARY", 0, ReaderBytes("JANE", 19940301) + ReaderBytes("MARY", 19940309)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.user);
    dir_.Write("reader.dat", ReaderBytes("JANE", 19940301) + torn);
    int32_t since = -1;
    RunOk([&] { since = ads::RecordScanDate(c.user, 19940309); });
    EXPECT_EQ(since, c.since);
    EXPECT_EQ(dir_.Read("reader.dat"), c.after);
    EXPECT_FALSE(dir_.Exists("lock.rec"));
  }
  // Only a torn record: the file is read as empty.
  dir_.Write("reader.dat", torn);
  RunOk([] { EXPECT_EQ(ads::RecordScanDate("JOHN", 19940309), 0); });
  EXPECT_EQ(dir_.Read("reader.dat"), ReaderBytes("JOHN", 19940309));
}

}  // namespace
}  // namespace adstest
