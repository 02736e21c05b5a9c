// The host layer's boundary: a failure met on the host's files comes back to the
// caller, with nothing more written and the files closed, so no other node waits.
#include "hostbbs/host_files.h"

#include "host_fixture.h"
#include "hostbbs/message_header.h"
#include "hostbbs/message_text.h"
#include "hostbbs/save_message.h"

namespace {

constexpr uint8_t kAllFiles = hostbbs::kBaseHeader | hostbbs::kBaseText | hostbbs::kBaseMember;

class HostFilesTest : public hosttest::HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    LayOutHostConfig(1, true);
    if (HasFatalFailure()) return;
    ASSERT_EQ(0, hostbbs::LayOutAreas("data\\", "SUBBOARD.SL2", {{"MAIL", "mail\\"}}));
    ASSERT_EQ(0, hostbbs::LayOutUsers("data\\", {"JANE ROE", "JOHN DOE"}));
    ASSERT_EQ(0, hostbbs::LayOutAliases("data\\", {}));
    ASSERT_EQ(0, hostbbs::LayOutEmptyBase("mail\\", "MAIL"));
  }
  void TearDown() override {
    platform::FileHooksForTest().fail = nullptr;
    hostbbs::CloseBase();
    hostbbs::UsersClose();
    hostbbs::HostConfigClose();
    HostTest::TearDown();
  }
  // Opens the host's files and saves one letter under the base lock.
  static void OpenAndSave() {
    if (!hostbbs::HostConfigOpen(hostbbs::kHostConfig) || !hostbbs::UsersOpen() ||
        !hostbbs::OpenSubboardList(1, "") || !hostbbs::OpenBase("MAIL", kAllFiles) ||
        !hostbbs::LockBase(15, true)) {
      abort();
    }
    hostbbs::MessageText text;
    hostbbs::NewMessageText(text);
    hostbbs::AddTextLine(text, "Is the bicycle still for sale?");
    std::vector<uint8_t> h =
        hostbbs::ComposeMessageHeader("JOHN DOE", "JANE ROE", "A Reply To Your Ad");
    (void)hostbbs::SaveMessage(text, h.data(), 0, false, true, true);
    hostbbs::CommitSave();
  }
  static bool AnyOpen() {
    return hostbbs::Base().header_file.open || hostbbs::Base().member_file.open ||
           hostbbs::Users().user_file.open || hostbbs::HostCfg().config_open;
  }
};

TEST_F(HostFilesTest, AFailureComesBackWithTheHostFilesClosed) {
  struct Case {
    const char* name;
    bool fail_header_writes;
    bool return_failure;
    bool failed;
    int code;
    platform::EndKind kind;
    bool open_after;
  } cases[] = {
      // The work went as it meant to: what it left open stays open for it.
      {"done", false, false, false, 0, platform::EndKind::kNormal, true},
      // A write of the base that keeps failing ends the work where it is.
      {"write fails", true, false, true, 2, platform::EndKind::kNormal, false},
      // A failure of the work's own, after it had opened everything.
      {"work fails", false, true, true, 5, platform::EndKind::kRunTimeError, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::FileHooksForTest().fail = [&c](platform::FileOp op, const std::string& path) {
      return c.fail_header_writes && op == platform::FileOp::kWrite &&
                     path.find("MAIL.HDR") != std::string::npos
                 ? 29
                 : 0;
    };
    const platform::Status s = hostbbs::RunOnHostFiles([&c] {
      OpenAndSave();
      return c.return_failure ? platform::FileStatus(5, "answer.1") : platform::Status{};
    });
    platform::FileHooksForTest().fail = nullptr;
    EXPECT_EQ(c.failed, !s.ok());
    EXPECT_EQ(c.code, s.end.code);
    EXPECT_EQ(c.kind, s.end.kind);
    EXPECT_EQ(c.open_after, AnyOpen());
    if (c.fail_header_writes) {
      ASSERT_FALSE(lines.empty());
      EXPECT_EQ("WRITE Error 29 on file mail\\MAIL.HDR", lines.back());
    }
    hostbbs::UnlockBase();
    hostbbs::CloseBase();
    hostbbs::UsersClose();
    hostbbs::HostConfigClose();
    ASSERT_EQ(0, hostbbs::LayOutEmptyBase("mail\\", "MAIL"));
  }
}

}  // namespace
