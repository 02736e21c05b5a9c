#include "doorkit/failure_notice.h"

#include <gtest/gtest.h>

#include "doorkit/reset_for_tests.h"
#include "support/door_harness.h"

namespace {

using testsupport::DoorHarness;

// The first notice of a call is the one the caller sees; a later, vaguer one is not
// written after it.
TEST(FailureNotice, TheCallerGetsOneLineOnce) {
  DoorHarness h;
  doorkit::TellCallerOfFailure(
      "Sorry, your ad could not be saved: it has been kept for the sysop.");
  doorkit::TellCallerOfFailure(doorkit::FailureNoticeFor("For_Sale.DAT", "File access denied"));
  EXPECT_TRUE(
      DoorHarness::ScreenHas("Sorry, your ad could not be saved: it has been kept for the sysop."));
  EXPECT_FALSE(DoorHarness::ScreenHas("a file error"));

  doorkit::ResetForTests();  // a new call
  doorkit::TellCallerOfFailure(doorkit::FailureNoticeFor("For_Sale.DAT", "File access denied"));
  EXPECT_TRUE(DoorHarness::ScreenHas(
      "Sorry, the door has to end: a file error on For_Sale.DAT (File access denied)."));
  EXPECT_EQ(doorkit::FailureNoticeFor("", "Disk write error"),
            "Sorry, the door has to end: a file error on one of its files (Disk write error).");
}

}  // namespace
