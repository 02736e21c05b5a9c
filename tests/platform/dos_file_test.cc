#include "platform/dos_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dos_error.h"
#include "support/door_harness.h"

namespace {

// Several files committed in one call: every one written, and a failure reported as
// the first file (in order) whose commit failed, whatever became of the others.
TEST(FileCommitAll, CommitsEveryFileAndNamesTheFirstThatFailed) {
  struct Case {
    const char* name;
    std::vector<std::string> failing;  // files whose commit the seam fails
    int closed;                        // a file closed before the call (-1: none)
    int error;
    size_t failed;
  } cases[] = {
      {"all", {}, -1, platform::kDosOk, 0},
      {"the third", {"F2.DAT"}, -1, platform::kDosAccessDenied, 2},
      {"the first of two", {"F4.DAT", "F1.DAT"}, -1, platform::kDosAccessDenied, 1},
      {"the last", {"F4.DAT"}, -1, platform::kDosAccessDenied, 4},
      {"a closed one", {"F3.DAT"}, 1, platform::kDosInvalidHandle, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempDir dir;
    std::vector<platform::DosFile> files(5);
    std::vector<platform::DosFile*> ptrs;
    for (size_t i = 0; i < files.size(); ++i) {
      std::string name = "F" + std::to_string(i) + ".DAT";
      ASSERT_EQ(platform::FileCreate(name, files[i]), 0);
      size_t done = 0;
      ASSERT_EQ(platform::FileWrite(files[i], name.data(), name.size(), done), 0);
      ptrs.push_back(&files[i]);
    }
    if (c.closed >= 0) {
      ASSERT_EQ(platform::FileClose(files[static_cast<size_t>(c.closed)]), 0);
    }
    std::vector<std::string> asked;
    platform::FileHooksForTest().fail = [&](platform::FileOp op, const std::string& path) -> int {
      if (op != platform::FileOp::kCommit) return 0;
      asked.push_back(path);
      for (const std::string& f : c.failing) {
        if (f == path) return platform::kDosAccessDenied;
      }
      return 0;
    };
    size_t failed = 99;
    int e = platform::FileCommitAll(ptrs.data(), ptrs.size(), failed);
    platform::FileHooksForTest() = platform::FileHooks{};
    EXPECT_EQ(e, c.error);
    if (e != 0) {
      EXPECT_EQ(failed, c.failed);
    }
    // Every open file was asked for, in order.
    std::vector<std::string> open;
    for (size_t i = 0; i < files.size(); ++i) {
      if (files[i].IsOpen()) open.push_back("F" + std::to_string(i) + ".DAT");
    }
    EXPECT_EQ(asked, open);
    for (size_t i = 0; i < files.size(); ++i) {
      std::string name = "F" + std::to_string(i) + ".DAT";
      if (files[i].IsOpen()) {
        EXPECT_EQ(platform::FileClose(files[i]), 0);
      }
      EXPECT_EQ(dir.Read(name), name);
    }
  }
}

TEST(FileCommitAll, NoFilesIsNothingToDo) {
  size_t failed = 7;
  EXPECT_EQ(platform::FileCommitAll(nullptr, 0, failed), platform::kDosOk);
  EXPECT_EQ(failed, 7u);
}

}  // namespace
