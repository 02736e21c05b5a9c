#include "platform/dos_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/dos_error.h"
#include "support/door_harness.h"

namespace {

// Commits begun one after another run side by side: every file is written, and each
// commit reports its own failure, whatever became of the others.
TEST(PendingCommit, EachFileIsCommittedAndReportsItsOwnFailure) {
  struct Case {
    const char* name;
    std::vector<std::string> failing;  // files whose commit the seam fails
    int closed;                        // a file closed before its commit (-1: none)
  } cases[] = {
      {"all", {}, -1},
      {"the third", {"F2.DAT"}, -1},
      {"the first and the last", {"F4.DAT", "F0.DAT"}, -1},
      {"a closed one", {"F3.DAT"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempDir dir;
    std::vector<platform::DosFile> files(5);
    for (size_t i = 0; i < files.size(); ++i) {
      std::string name = "F";
      name += std::to_string(i);
      name += ".DAT";
      ASSERT_EQ(platform::FileCreate(name, files[i]), 0);
      size_t done = 0;
      ASSERT_EQ(platform::FileWrite(files[i], name.data(), name.size(), done), 0);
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
    std::vector<platform::PendingCommit> commits;
    commits.reserve(files.size());
    for (platform::DosFile& f : files) commits.push_back(platform::FileCommitBegin(f));
    platform::FileHooksForTest() = platform::FileHooks{};
    std::vector<std::string> open;
    for (size_t i = 0; i < files.size(); ++i) {
      std::string name = "F";
      name += std::to_string(i);
      name += ".DAT";
      SCOPED_TRACE(name);
      int want = platform::kDosOk;
      if (!files[i].IsOpen()) {
        want = platform::kDosInvalidHandle;
      } else if (std::find(c.failing.begin(), c.failing.end(), name) != c.failing.end()) {
        want = platform::kDosAccessDenied;
      }
      EXPECT_EQ(commits[i].Wait(), want);
      EXPECT_EQ(commits[i].Wait(), want) << "asked again";
      if (files[i].IsOpen()) {
        open.push_back(name);
        EXPECT_EQ(platform::FileClose(files[i]), 0);
      }
      EXPECT_EQ(dir.Read(name), name);
    }
    EXPECT_EQ(asked, open) << "every open file was asked for, in order";
  }
}

// A commit never begun (or moved away) has nothing to report but that; one moved into
// an object whose commit is still under way is joined there first.
TEST(PendingCommit, NoneBegunAndMovesJoinWhatIsUnderWay) {
  platform::PendingCommit none;
  EXPECT_EQ(none.Wait(), platform::kDosInvalidHandle);
  testsupport::TempDir dir;
  platform::DosFile a, b;
  ASSERT_EQ(platform::FileCreate("A.DAT", a), 0);
  ASSERT_EQ(platform::FileCreate("B.DAT", b), 0);
  platform::PendingCommit first = platform::FileCommitBegin(a);
  platform::PendingCommit moved = std::move(first);
  // NOLINTNEXTLINE(bugprone-use-after-move,clang-analyzer-cplusplus.Move): on purpose
  EXPECT_EQ(first.Wait(), platform::kDosInvalidHandle);
  moved = platform::FileCommitBegin(b);
  EXPECT_EQ(moved.Wait(), platform::kDosOk);
  EXPECT_EQ(platform::FileClose(a), 0);
  EXPECT_EQ(platform::FileClose(b), 0);
}

}  // namespace
