// Two nodes saving into one message base at the same time, each under the base lock:
// every header lands in its chains and the counters add up.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <set>

#include "host_fixture.h"
#include "hostbbs/base_check.h"
#include "hostbbs/host_layout.h"
#include "platform/bytes.h"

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

// One node: opens the base, waits at the barrier, then saves `count` headers, the
// i-th with the identifier id(node, i) before the insert moves it.
int Node(int node, int count, int barrier_read, int ready_write,
         const std::function<int32_t(int, int)>& id) {
  try {
    if (!hostbbs::HostConfigOpen(hostbbs::kHostConfig)) return 20;
    if (!hostbbs::SharedFiles().MultinodeEnabled) return 21;
    if (!hostbbs::OpenSubboardList(1, "")) return 22;
    if (!hostbbs::OpenBase("MAIL",
                           hostbbs::kBaseHeader | hostbbs::kBaseText | hostbbs::kBaseMember))
      return 23;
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
      platform::PutI32(&h[hostbbs::kHdrNumber], number);
      platform::PutI32(&h[hostbbs::kHdrId], id(node, i));
      platform::PutPString(&h[hostbbs::kHdrSender], 26, "NODE " + std::to_string(node));
      const int32_t last = hostbbs::InfoI32(hostbbs::kInfoLastNumber);
      platform::PutI32(&h[hostbbs::kHdrPrevLatest], last);
      int32_t r = hostbbs::InsertHeader(h.data(), 0);
      if (r == 0) return 26;
      // Linked after the latest message, in the base's order.
      uint8_t l[256];
      const int32_t lr =
          last == 0
              ? 0
              : hostbbs::FindHeader(l, 0, last, hostbbs::InfoI32(hostbbs::kInfoLastHeaderRecord));
      if (last != 0 && lr == 0) return 27;
      if (lr != 0) {
        platform::PutI32(l + hostbbs::kHdrNextSaved, platform::GetI32(&h[hostbbs::kHdrNumber]));
        platform::PutI32(l + hostbbs::kHdrNextSavedRecord, r);
        hostbbs::WriteHeaderRecord(l, lr);
      }
      hostbbs::SetInfoI32(hostbbs::kInfoMessageCount,
                          hostbbs::InfoI32(hostbbs::kInfoMessageCount) + 1);
      hostbbs::SetInfoI32(hostbbs::kInfoHighestNumber, platform::GetI32(&h[hostbbs::kHdrNumber]));
      if (hostbbs::InfoI32(hostbbs::kInfoFirstNumber) == 0) {
        hostbbs::SetInfoI32(hostbbs::kInfoFirstNumber, number);
      }
      hostbbs::SetInfoI32(hostbbs::kInfoLastNumber, platform::GetI32(&h[hostbbs::kHdrNumber]));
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
    return Node(node, kPerNode, go, ready, [](int n, int i) { return 500000 + n * 1000 + i; });
  });
  if (HasFatalFailure()) return;
  hostbbs::BaseCheck check = hostbbs::CheckMessageBase("mail\\", "MAIL");
  EXPECT_EQ("", check.fault);
  std::string d = Bytes("mail/MAIL.HDR");
  EXPECT_EQ(2 * kPerNode, hosttest::I32At(d, 12 + hostbbs::kInfoMessageCount));
  EXPECT_EQ(2 * kPerNode, hosttest::I32At(d, 12 + hostbbs::kInfoHighestNumber));
}

// A base of 4 096 messages saved in one burst, each with the identifier below the one
// before; two nodes go on saving in that minute at once. Whichever node saves, each
// message takes the identifier just below the latest one: no identifier twice, and
// in the order of the numbers.
TEST_F(MultinodeBaseTest, TwoNodesSavingBunchedAtALargeBaseTakeTheIdentifiersBelowTheRun) {
  constexpr int32_t kCount = 4 * hostbbs::kHashBuckets;
  constexpr int32_t kTop = 50000000;
  constexpr int32_t kBottom = kTop - (kCount - 1);
  std::vector<std::vector<uint8_t>> headers;
  for (int32_t n = 1; n <= kCount; ++n) {
    std::vector<uint8_t> h(256, 0);
    platform::PutI32(&h[hostbbs::kHdrNumber], n);
    platform::PutI32(&h[hostbbs::kHdrId], kTop - (n - 1));
    headers.push_back(h);
  }
  ASSERT_EQ(0, hostbbs::LayOutSavedHeaders("mail\\", "MAIL", headers));
  constexpr int kPerNode = 40;
  hosttest::RunNodesAtOnce(2, [&](int node, int go, int ready) {
    return Node(node, kPerNode, go, ready, [](int, int) { return kTop; });
  });
  if (HasFatalFailure()) return;
  hostbbs::BaseCheck check = hostbbs::CheckMessageBase("mail\\", "MAIL");
  EXPECT_EQ("", check.fault);
  const std::string d = Bytes("mail/MAIL.HDR");
  const size_t data = hostbbs::kHashTablesPos + hostbbs::kHashTablesBytes;
  std::set<int32_t> ids;
  for (int32_t r = kCount + 1; r <= kCount + 2 * kPerNode; ++r) {
    const size_t at = data + static_cast<size_t>(r - 1) * 256;
    const int32_t number = hosttest::I32At(d, at + hostbbs::kHdrNumber);
    const int32_t id = hosttest::I32At(d, at + hostbbs::kHdrId);
    EXPECT_EQ(kBottom - (number - kCount), id) << "message " << number;
    ids.insert(id);
  }
  EXPECT_EQ(2u * kPerNode, ids.size());
  EXPECT_EQ(kCount + 2 * kPerNode, hosttest::I32At(d, 12 + hostbbs::kInfoHighestNumber));
}

}  // namespace
