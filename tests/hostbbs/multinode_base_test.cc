// Two nodes saving into one message base at the same time, each under the base lock:
// every header lands in its chains and the counters add up.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "host_fixture.h"
#include "hostbbs/base_check.h"
#include "hostbbs/bytes.h"
#include "hostbbs/host_layout.h"

namespace {

class MultinodeBaseTest : public hosttest::HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    LayOutHostConfig(2, true);
    if (HasFatalFailure()) return;
    ASSERT_EQ(0, hostbbs::LayOutAreas("data\\", "SUBBOARD.SL2", {{"MAIL", "mail\\"}}));
    ASSERT_EQ(0, hostbbs::LayOutEmptyBase("mail\\", "MAIL"));
  }
};

// One node: opens the base, waits at the barrier, then saves `count` headers.
int Node(int node, int count, int barrier_read, int ready_write) {
  try {
    if (!hostbbs::HostConfigOpen(hostbbs::kHostConfig)) return 20;
    if (!hostbbs::SharedFiles().MultinodeEnabled) return 21;
    if (!hostbbs::OpenSubboardList(1, "")) return 22;
    if (!hostbbs::OpenBase("MAIL", hostbbs::kBaseHeader | hostbbs::kBaseText | hostbbs::kBaseMember)) return 23;
    char c = 'r';
    if (write(ready_write, &c, 1) != 1 || read(barrier_read, &c, 1) != 1) return 24;
    for (int i = 0; i < count; ++i) {
      // The other node may hold the lock through all of one round of attempts.
      int tries = 0;
      while (!hostbbs::LockBase(15, true)) {
        hostbbs::UnlockBase();
        if (++tries > 200) return 25;
      }
      const int32_t number = hostbbs::InfoI32(hostbbs::kInfoHighestNumber) + 1;
      std::vector<uint8_t> h(256, 0);
      hostbbs::PutI32(&h[hostbbs::kHdrNumber], number);
      hostbbs::PutI32(&h[hostbbs::kHdrId], 500000 + node * 1000 + i);
      hostbbs::PutPString(&h[hostbbs::kHdrSender], 26, "NODE " + std::to_string(node));
      int32_t r = hostbbs::InsertHeader(h.data(), 0);
      if (r == 0) return 26;
      hostbbs::SetInfoI32(hostbbs::kInfoMessageCount, hostbbs::InfoI32(hostbbs::kInfoMessageCount) + 1);
      hostbbs::SetInfoI32(hostbbs::kInfoHighestNumber, hostbbs::GetI32(&h[hostbbs::kHdrNumber]));
      if (hostbbs::InfoI32(hostbbs::kInfoFirstNumber) == 0) {
        hostbbs::SetInfoI32(hostbbs::kInfoFirstNumber, number);
      }
      hostbbs::SetInfoI32(hostbbs::kInfoLastNumber, hostbbs::GetI32(&h[hostbbs::kHdrNumber]));
      hostbbs::SetInfoI32(hostbbs::kInfoLastHeaderRecord, r);
      hostbbs::WriteBaseInfo();
      hostbbs::UnlockBase();
    }
    hostbbs::CloseBase();
    return 0;
  } catch (const platform::ProgramEnd& end) {
    return 40 + end.code;
  }
}

TEST_F(MultinodeBaseTest, TwoNodesSavingAtOnceKeepTheBaseSound) {
  constexpr int kPerNode = 60;
  hosttest::RunNodesAtOnce(2, [&](int node, int go, int ready) {
    return Node(node, kPerNode, go, ready);
  });
  if (HasFatalFailure()) return;
  hostbbs::BaseCheck check = hostbbs::CheckMessageBase("mail\\", "MAIL");
  EXPECT_EQ("", check.fault);
  std::string d = Bytes("mail/MAIL.HDR");
  EXPECT_EQ(2 * kPerNode, hosttest::I32At(d, 12 + hostbbs::kInfoMessageCount));
  EXPECT_EQ(2 * kPerNode, hosttest::I32At(d, 12 + hostbbs::kInfoHighestNumber));
}

}  // namespace
