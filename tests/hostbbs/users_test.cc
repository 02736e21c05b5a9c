// Looking names up in USER.SL2 and ALIAS.SL2 in the data directory.
#include "hostbbs/users.h"

#include <gtest/gtest.h>

#include "host_fixture.h"
#include "hostbbs/host_layout.h"
#include "platform/bytes.h"
#include "platform/dos_error.h"

namespace {

// Opens the host configuration before each test, and closes the user files before the base fixture
// is torn down. The open files sit in state reached through hostbbs::Users(), not in the fixture,
// so without UsersClose they could stay open into the next test.
class UsersTest : public hosttest::HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    OpenHostConfig();
  }
  void TearDown() override {
    hostbbs::UsersClose();
    HostTest::TearDown();
  }
};

TEST_F(UsersTest, UsersAreFoundByTheirNameAsStored) {
  ASSERT_EQ(0, hostbbs::LayOutUsers("data\\",
                                    {"John Doe", "MARY SMITH", "ABCDEFGHIJKLMNOPQRSTUVWXY", "Al"}));
  ASSERT_EQ(0,
            hostbbs::LayOutAliases("data\\", {{"John Doe", "Hacker"}, {"MARY SMITH", "Moonbeam"}}));
  ASSERT_TRUE(hostbbs::UsersOpen());
  // Both numbers count from 1 in the order the names were laid out, and 0 means not found: "MARY
  // SMITH" is user 2 and "Moonbeam" alias 2.
  struct Case {
    std::string name;
    int32_t user, alias;
  } cases[] = {
      {"John Doe", 1, 0},
      {"JOHN DOE", 0, 0},  // letter case counts
      {"MARY SMITH", 2, 0},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZZZ", 3, 0},  // the first 25 characters are the key
      {" Al", 0, 0},                           // not trimmed
      {"Moonbeam", 0, 2},
      {"moonbeam", 0, 0},
      {"Hacker", 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uint8_t buf[256] = {};
    EXPECT_EQ(c.user, hostbbs::FindUser(c.name, buf));
    if (c.user != 0) {
      // The name is a length byte and up to 25 characters, 26 bytes from offset 17. The alias
      // follows at 17 + 26 = 43.
      EXPECT_EQ(c.name.substr(0, 25), platform::GetPString(buf + 17, 26));
    }
    EXPECT_EQ(c.alias, hostbbs::FindAlias(c.name, buf));
    if (c.alias != 0) {
      EXPECT_EQ(c.name, platform::GetPString(buf + 43, 26));
    }
  }
  uint8_t buf[256];
  ASSERT_EQ(2, hostbbs::FindAlias("Moonbeam", buf));
  EXPECT_EQ("MARY SMITH", platform::GetPString(buf + 17, 26));  // whose alias it is
}

TEST_F(UsersTest, WithoutAliasFileUsersStillOpen) {
  ASSERT_EQ(0, hostbbs::LayOutUsers("data\\", {"John Doe"}));
  EXPECT_TRUE(hostbbs::UsersOpen());
  // A true result does not mean that LastIoResult is 0, as the missing alias file still leaves its
  // code there.
  EXPECT_EQ(platform::kDosFileNotFound, hostbbs::SharedFiles().LastIoResult);
  uint8_t buf[256];
  EXPECT_EQ(0, hostbbs::FindAlias("John Doe", buf));
  EXPECT_EQ(1, hostbbs::FindUser("John Doe", buf));
  EXPECT_EQ(0, hostbbs::SharedFiles().LastIoResult);  // the next read cleared it
  EXPECT_TRUE(lines.empty());
}

TEST_F(UsersTest, WithoutUserFileNothingOpens) {
  ASSERT_EQ(0, hostbbs::LayOutAliases("data\\", {{"John Doe", "Hacker"}}));
  EXPECT_FALSE(hostbbs::UsersOpen());
  EXPECT_FALSE(hostbbs::Users().alias_file.open);
  EXPECT_EQ(platform::kDosFileNotFound, hostbbs::SharedFiles().LastIoResult);
  EXPECT_TRUE(lines.empty());
}

TEST_F(UsersTest, TheEndOfTheProgramClosesTheUserFiles) {
  ASSERT_EQ(0, hostbbs::LayOutUsers("data\\", {"John Doe"}));
  ASSERT_EQ(0, hostbbs::LayOutAliases("data\\", {{"John Doe", "Hacker"}}));
  // UsersStartUp has to come before the exit steps, since the test itself never calls UsersClose
  // before checking.
  hostbbs::UsersStartUp();
  ASSERT_TRUE(hostbbs::UsersOpen());
  platform::RunExitSteps();
  EXPECT_FALSE(hostbbs::Users().user_file.open);
  EXPECT_FALSE(hostbbs::Users().alias_file.open);
}

TEST_F(UsersTest, RecordsTooLargeForTheBufferAreRefused) {
  // There are no records in this image, so the open is refused on the header alone: 300 bytes
  // would overrun a 256-byte buffer.
  std::vector<uint8_t> img = hostbbs::TreeFileBytes(300, {}, 17);
  Put("data/USER.SL2", img);
  EXPECT_FALSE(hostbbs::UsersOpen());
  EXPECT_EQ(std::vector<std::string>{"Damaged header on file data\\USER.SL2"}, lines);
}

}  // namespace
