// A failure handed to the caller comes to the same end the program would have come to.
#include "platform/status.h"

#include <gtest/gtest.h>

namespace {

// Whatever ended the work, the status carries it unchanged, and ending with the status
// ends as the work itself did.
TEST(Status, StatusOfCarriesTheEndItsWorkCameTo) {
  struct Case {
    const char* name;
    std::function<void()> work;
    bool failed;
    int code;
    platform::EndKind kind;
    const char* file;
  } cases[] = {
      {"returns", [] {}, false, 0, platform::EndKind::kNormal, ""},
      {"ends with 2", [] { platform::EndProgram(2); }, true, 2, platform::EndKind::kNormal, ""},
      // A caller gone is an end too, though its code is 0.
      {"ends with 0", [] { platform::EndProgram(0); }, true, 0, platform::EndKind::kNormal, ""},
      {"run-time error", [] { platform::RunTimeError(101, "MAIL.HDR"); }, true, 101,
       platform::EndKind::kRunTimeError, "MAIL.HDR"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const platform::Status s = platform::StatusOf(c.work);
    EXPECT_EQ(c.failed, !s.ok());
    if (s.ok()) continue;
    EXPECT_EQ(c.code, s.end.code);
    EXPECT_EQ(c.kind, s.end.kind);
    EXPECT_EQ(c.file, s.end.file);
    try {
      platform::EndProgram(s);
      ADD_FAILURE() << "did not end";
    } catch (const platform::ProgramEnd& end) {
      EXPECT_EQ(c.code, end.code);
      EXPECT_EQ(c.kind, end.kind);
      EXPECT_EQ(c.file, end.file);
    }
  }
}

TEST(Status, AFileStatusIsARunTimeErrorOnItsFileUnlessTheCallSucceeded) {
  EXPECT_TRUE(platform::FileStatus(0, "ADS.DAT").ok());
  const platform::Status s = platform::FileStatus(5, "ADS.DAT");
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(5, s.end.code);
  EXPECT_EQ(platform::EndKind::kRunTimeError, s.end.kind);
  EXPECT_EQ("ADS.DAT", s.end.file);
  EXPECT_EQ("", s.tell);
}

// Words said after a failure run to their own end, which gives way to the failure's.
TEST(Status, AnEndMetAfterAFailureGivesWayToIt) {
  int steps = 0;
  platform::AfterFailure([&] {
    ++steps;
    platform::EndProgram(0);
  });
  platform::AfterFailure([&] { ++steps; });
  EXPECT_EQ(2, steps);
}

}  // namespace
