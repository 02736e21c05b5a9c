// Host files with bytes changed at random: every lookup stays bounded, ends with an
// answer or a clear report, and writes nothing into the files it reads.
#include <gtest/gtest.h>

#include <random>

#include "host_fixture.h"
#include "hostbbs/base_check.h"
#include "hostbbs/host_layout.h"
#include "hostbbs/members.h"
#include "platform/bytes.h"

namespace {

// Builds one intact set of host files, then runs the lookups against 150 damaged copies of it.
// SetUp lays the files out, fills the message base through the ordinary insert calls, closes
// everything and then keeps the bytes in sound. Each round of the test writes damaged copies to
// disk, runs LookEverythingUp and compares the files with what it wrote. Both generators have
// fixed seeds, so a failing round comes back with the same bytes.
class DamagedFilesTest : public hosttest::HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    OpenHostWithMailDirectory();
    if (HasFatalFailure()) return;
    std::vector<std::string> users;
    std::vector<std::pair<std::string, std::string>> aliases;
    std::mt19937 rng(1);
    for (int i = 0; i < 40; ++i) {
      users.push_back("USER " + std::to_string(rng() % 1000));
      aliases.emplace_back(users.back(), "ALIAS " + std::to_string(i));
    }
    names = users;
    ASSERT_EQ(0, hostbbs::LayOutUsers("data\\", users));
    ASSERT_EQ(0, hostbbs::LayOutAliases("data\\", aliases));
    std::vector<hostbbs::AreaLayout> areas = {{"MAIL", "mail\\"}};
    // 7 and 15 share no factor, so i * 7 % 15 gives 0, 7, 14, 6 and so on: each area number once,
    // out of order.
    for (int i = 0; i < 15; ++i) areas.push_back({"AREA" + std::to_string(i * 7 % 15), "x\\"});
    ASSERT_EQ(0, hostbbs::LayOutAreas("data\\", "SUBBOARD.SL2", areas));
    ASSERT_EQ(0, hostbbs::LayOutEmptyBase("mail\\", "MAIL"));
    ASSERT_TRUE(hostbbs::OpenSubboardList(1, ""));
    ASSERT_TRUE(hostbbs::OpenBase(
        "MAIL", hostbbs::kBaseHeader | hostbbs::kBaseText | hostbbs::kBaseMember));
    ASSERT_TRUE(hostbbs::LockBase(15, true));
    for (int32_t n = 1; n <= 30; ++n) {
      std::vector<uint8_t> h(256, 0);
      // Numbers rise from 38 to 1111 while ids fall from 88976 to 59280, so the two keys arrive in
      // opposite orders.
      platform::PutI32(&h[hostbbs::kHdrNumber], (n * 37) % 3000 + 1);
      platform::PutI32(&h[hostbbs::kHdrId], 90000 - n * 1024);
      hostbbs::InsertHeader(h.data(), 0);
      uint8_t m[128];
      hostbbs::AddMember(hostbbs::UserRecordBytes(users[n % users.size()]).data(), m);
    }
    hostbbs::UnlockBase();
    hostbbs::CloseBase();
    hostbbs::CloseSubboardList(1);
    for (const char* f : kFiles) sound.push_back(Bytes(f));
  }

  // Looks up everything there is to look up; program ends (READ reports) allowed.
  void LookEverythingUp() {
    FreshState();
    EndCode([&] {
      if (!hostbbs::UsersOpen()) return;
      uint8_t buf[256];
      for (const std::string& n : names) {
        hostbbs::FindUser(n, buf);
        hostbbs::FindAlias(n, buf);
      }
    });
    // A second EndCode, so that a program end among the user lookups does not skip the base.
    EndCode([&] {
      if (!hostbbs::OpenSubboardList(1, "")) return;
      for (const char* n : {"MAIL", "AREA3", "AR", "EA1", ""}) hostbbs::FindSubboard(n, 1);
      if (!hostbbs::OpenBase("MAIL",
                             hostbbs::kBaseHeader | hostbbs::kBaseText | hostbbs::kBaseMember))
        return;
      uint8_t buf[256];
      for (int32_t key = 0; key < 3100; key += 37) {
        hostbbs::FindHeader(buf, 0, key, key % 31);
        hostbbs::FindHeader(buf, 1, 90000 - key * 1024, 0);
      }
      for (const std::string& n : names) hostbbs::FindMember(n, buf);
    });
    // Outside EndCode: a program end thrown here fails the test.
    hostbbs::CheckMessageBase("mail\\", "MAIL");
    FreshState();
  }

  static constexpr const char* kFiles[] = {"data/USER.SL2", "data/ALIAS.SL2", "data/SUBBOARD.SL2",
                                           "mail/MAIL.HDR", "mail/MAIL.MBR"};
  std::vector<std::string> sound;
  std::vector<std::string> names;
};

TEST_F(DamagedFilesTest, RandomDamageNeverHangsCrashesOrWrites) {
  std::mt19937 rng(20261222);
  for (int round = 0; round < 150; ++round) {
    SCOPED_TRACE(round);
    // Starts from the sound bytes, so damage does not build up from round to round.
    std::vector<std::string> damaged = sound;
    for (std::string& d : damaged) {
      // A few bytes anywhere, and a few in the first 300 (headers, tree, tables).
      for (int i = 0; i < 3; ++i) d[rng() % d.size()] = static_cast<char>(rng());
      for (int i = 0; i < 2; ++i)
        d[rng() % std::min<size_t>(300, d.size())] = static_cast<char>(rng());
      // The cut comes last because it can leave the file empty, and the rng() % d.size() above
      // needs a size other than 0.
      if (rng() % 8 == 0) d.resize(rng() % d.size());
    }
    for (size_t f = 0; f < damaged.size(); ++f) dir.Write(kFiles[f], damaged[f]);
    LookEverythingUp();
    for (size_t f = 0; f < damaged.size(); ++f)
      EXPECT_EQ(damaged[f], Bytes(kFiles[f])) << kFiles[f];
  }
}

}  // namespace
