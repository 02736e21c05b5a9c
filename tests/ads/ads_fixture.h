// Helpers for the ads tests: a door directory in a temporary folder, ads written and
// read at their byte offsets, and a local session on the fake clock.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ads/ad_record.h"
#include "ads/ads_lock.h"
#include "ads/ads_session.h"
#include "ads/reader_file.h"
#include "ads/reset_for_tests.h"
#include "ads/rules.h"
#include "doorkit/console.h"
#include "platform/bytes.h"
#include "platform/clock.h"
#include "platform/dos_file.h"
#include "platform/keyboard.h"
#include "platform/program_end.h"
#include "platform/video.h"
#include "support/door_harness.h"

namespace adstest {

struct AdSpec {
  std::string poster;
  int32_t date;
  std::string heading;
  uint8_t anonymous = 0;
  std::vector<std::string> lines = {};
};

inline ads::AdRecord MakeAd(const AdSpec& s) {
  ads::AdRecord ad;
  ad.PosterName = s.poster;
  ad.PostDate = s.date;
  ad.Heading = s.heading;
  ad.Anonymous = s.anonymous;
  for (size_t i = 0; i < s.lines.size() && i < 5; ++i) ad.TextLines[i] = s.lines[i];
  return ad;
}

inline std::string AdBytes(const AdSpec& s) {
  uint8_t buf[ads::kAdRecordSize];
  ads::EncodeAdRecord(MakeAd(s), buf);
  return std::string(reinterpret_cast<char*>(buf), sizeof buf);
}

inline std::string AdsBytes(const std::vector<AdSpec>& specs) {
  std::string out;
  for (const AdSpec& s : specs) out += AdBytes(s);
  return out;
}

// One record of the reader file: a caller's name and the date of their last scan.
inline std::string ReaderBytes(const std::string& name, int32_t date) {
  uint8_t b[ads::kReaderRecordSize];
  ads::EncodeReaderRecord({name, date}, b);
  return std::string(reinterpret_cast<char*>(b), sizeof b);
}

// The headings of the whole records of a data file's bytes.
inline std::vector<std::string> Headings(const std::string& bytes) {
  std::vector<std::string> out;
  for (size_t off = 0; off + ads::kAdRecordSize <= bytes.size(); off += ads::kAdRecordSize) {
    out.push_back(
        ads::DecodeAdRecord(reinterpret_cast<const uint8_t*>(bytes.data()) + off).Heading);
  }
  return out;
}

inline std::string Int32Bytes(int32_t v) {
  uint8_t b[4];
  platform::PutI32(b, v);
  return std::string(reinterpret_cast<char*>(b), 4);
}

// A door directory: rules.dat with the given categories, state reset, a local
// session for `user` on the fake clock (1994-03-07).
class AdsTest : public ::testing::Test {
 protected:
  void SetUpDoor(const std::string& user = "JOHN DOE") {
    ads::ResetForTests();
    harness_.reset();  // the old session's end must not stop the new one's clock
    harness_ = std::make_unique<testsupport::DoorHarness>(user);
  }
  void SetUp() override { SetUpDoor(); }
  void TearDown() override {
    ads::ResetForTests();
    harness_.reset();
  }

  void WriteRules(const std::vector<std::string>& categories, const std::string& anonymous = "Y",
                  const std::string& months = "2") {
    std::string s =
        anonymous + "\r\n" + months + "\r\n" + std::to_string(categories.size()) + "\r\n";
    for (const std::string& c : categories) s += c + "\r\n";
    dir_.Write("rules.dat", s);
  }

  // rules.dat, data files and the other ads files as StartUpAds leaves them, dated
  // today (no maintenance runs).
  void MakeDoor(const std::vector<std::string>& categories) {
    WriteRules(categories);
    dir_.Write("date.dat", Int32Bytes(19940307));
    dir_.Write("zorvik.log", "");
    dir_.Write("reader.dat", "");
    RunOk([] { ads::LoadRules(); });
  }

  // Runs `body` in the session; returns the exit code, -1 when it returned.
  int Run(const std::function<void()>& body) { return harness_->Run(body); }
  void RunOk(const std::function<void()>& body) { ASSERT_EQ(Run(body), -1); }
  // Runs `body` expecting a run-time error; returns the ProgramEnd.
  platform::ProgramEnd RunExpectingEnd(const std::function<void()>& body) {
    try {
      body();
    } catch (const platform::ProgramEnd& end) {
      platform::RunExitSteps();
      return end;
    }
    ADD_FAILURE() << "the program did not end";
    return {};
  }
  void Type(const std::string& keys) { harness_->Type(keys); }
  std::string Screen() { return testsupport::DoorHarness::ScreenText(); }
  bool ScreenHas(const std::string& s) { return testsupport::DoorHarness::ScreenHas(s); }
  void SetDate(int y, int m, int d) { platform::FakeClockStart({y, m, d, 1, 10, 0, 0, 0}); }

  testsupport::TempDir dir_;
  std::unique_ptr<testsupport::DoorHarness> harness_;
};

}  // namespace adstest
