// The message base: opening through the subboard list, the info block, the two
// hash-chained keys with and without the table copy, lookups, damaged chains.
#include "hostbbs/message_base.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "host_fixture.h"
#include "hostbbs/host_layout.h"
#include "hostbbs/host_memory.h"
#include "platform/bytes.h"
#include "platform/dos_error.h"

namespace {

using hosttest::I32At;
// Header record r begins at kData + (r - 1) * 256, so record 3 starts 512 bytes past kData. The
// tests read these bytes straight from the file image, which keeps their checks independent of the
// lookup code they test.
constexpr size_t kData = hostbbs::kHashTablesPos + hostbbs::kHashTablesBytes;

// Builds a 256-byte header image with its links and status left at zero. A save that writes back
// less than the whole image would lose byte 150, which the first insert test looks for.
std::vector<uint8_t> Header(int32_t number, int32_t id) {
  std::vector<uint8_t> h(256, 0);
  platform::PutI32(&h[hostbbs::kHdrNumber], number);
  platform::PutI32(&h[hostbbs::kHdrId], id);
  h[150] = 0xAB;  // a byte nobody interprets
  platform::PutPString(&h[hostbbs::kHdrRecipient], 26, "JOHN DOE");
  return h;
}

// Each test starts with subboard list 1 open and the base itself closed. MAIL has an empty base on
// disk, while GENERAL is listed without any base files, so it serves as an area whose open must
// fail. Tests that loop over cases close the base, lay it out afresh and call Open() again.
class BaseTest : public hosttest::HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    OpenHostWithMailDirectory();
    // A fatal assertion inside a helper returns from that helper alone, so without this check the
    // set-up would go on without a working host.
    if (HasFatalFailure()) return;
    ASSERT_EQ(0, hostbbs::LayOutAreas("data\\", "SUBBOARD.SL2",
                                      {{"MAIL", "mail\\"}, {"GENERAL", "gen\\"}}));
    ASSERT_EQ(0, hostbbs::LayOutEmptyBase("mail\\", "MAIL"));
    ASSERT_TRUE(hostbbs::OpenSubboardList(1, ""));
  }
  // The base is closed before the list it was found through, and the host's own files go last.
  // This also runs after tests that closed the base themselves or whose last open failed.
  void TearDown() override {
    hostbbs::CloseBase();
    hostbbs::CloseSubboardList(1);
    HostTest::TearDown();
  }
  void Open() {
    ASSERT_TRUE(hostbbs::OpenBase(
        "MAIL", hostbbs::kBaseHeader | hostbbs::kBaseText | hostbbs::kBaseMember));
  }
  // Inserts a throwaway copy and returns the record number, or 0 when the insert is refused. If a
  // taken number or identifier is moved, the caller doesn't see the new keys; a test that needs
  // them calls InsertHeader with its own buffer. The callers hold the base lock.
  int32_t Insert(int32_t number, int32_t id) {
    std::vector<uint8_t> h = Header(number, id);
    return hostbbs::InsertHeader(h.data(), 0);
  }
  std::string Hdr() { return Bytes("mail/MAIL.HDR"); }
  // Keys of chain k of bucket b, as the file holds it.
  std::vector<int32_t> Chain(int k, int b) {
    std::string d = Hdr();
    std::vector<int32_t> keys;
    // Each table has 1024 four-byte heads, the number table first and the identifier table 4096
    // bytes after it. Chain(1, 998) therefore starts from the head at 4096 + 3992 within the
    // tables.
    int32_t r = I32At(d, hostbbs::kHashTablesPos + k * 4096 + 4 * b);
    // Links are record numbers counted from 1, and 0 ends the chain. The guard stops after 100
    // keys, so a chain that loops fails a comparison instead of hanging the test.
    for (int guard = 0; r != 0 && guard < 100; ++guard) {
      size_t at = kData + (r - 1) * 256;
      // Chain 0 takes its key from byte 1 and its link from byte 9; chain 1 uses bytes 5 and 13.
      keys.push_back(I32At(d, at + (k == 0 ? 1 : 5)));
      r = I32At(d, at + (k == 0 ? 9 : 13));
    }
    return keys;
  }
};

TEST_F(BaseTest, OpeningFindsTheDirectoryThroughTheSubboard) {
  EXPECT_FALSE(hostbbs::OpenBase("NOSUCH", hostbbs::kBaseHeader));
  EXPECT_FALSE(hostbbs::OpenBase("GENERAL", hostbbs::kBaseHeader));  // no files there
  EXPECT_FALSE(hostbbs::Base().header_file.open);
  Open();
  EXPECT_EQ("MAIL", hostbbs::Base().base_name);
  EXPECT_EQ("mail\\MAIL.HDR", hostbbs::Base().header_file.path);
  EXPECT_TRUE(hostbbs::Base().text_file.open);
  EXPECT_TRUE(hostbbs::Base().member_file.open);
  EXPECT_TRUE(hostbbs::Subboards().lists[0].index_changed);
  EXPECT_EQ(127u, hostbbs::Base().lookup[0].size());
  EXPECT_TRUE(lines.empty());
  // The info block's attribute byte and set reach the subboard index file at its close.
  hostbbs::CloseBase();
  std::string hdr = Hdr();
  // The info block starts at file byte 12. Byte 12 is the attribute and bytes 14 to 17 are the
  // set, of which the first and last bytes are changed here, so the index should receive 5B, then
  // 01 00 00 70.
  hdr[12] = 0x5B;
  hdr[14] = 0x01;
  hdr[17] = 0x70;
  dir.Write("mail/MAIL.HDR", hdr);
  Open();
  hostbbs::CloseSubboardList(1);
  std::string sqx = Bytes("data/SUBBOARD.SQX");
  ASSERT_EQ(32u, sqx.size());
  // MAIL's entry starts at byte 16 of the index: the length-prefixed name at its byte 2, the
  // attribute at 11 and the set from 12 to 15.
  EXPECT_EQ("\x04MAIL", sqx.substr(16 + 2, 5));
  EXPECT_EQ(std::string("\x5B\x01\x00\x00\x70", 5), sqx.substr(16 + 11, 5));
  ASSERT_TRUE(hostbbs::OpenSubboardList(1, ""));
  // A missing member file fails the open of all three.
  ASSERT_EQ(0, platform::FileDelete("mail\\MAIL.MBR"));
  EXPECT_FALSE(
      hostbbs::OpenBase("MAIL", hostbbs::kBaseHeader | hostbbs::kBaseText | hostbbs::kBaseMember));
}

TEST_F(BaseTest, TheFirstHeaderHeadsBothItsChains) {
  Open();
  // The 15 is the number of records the header file may cache during the lock.
  ASSERT_TRUE(hostbbs::LockBase(15, true));
  EXPECT_EQ(1, Insert(5, 70000));
  const std::string before_unlock = Hdr();
  hostbbs::UnlockBase();
  EXPECT_EQ(0, I32At(before_unlock, hostbbs::kHashTablesPos + 4 * 5));  // not before the unlock
  std::string d = Hdr();
  EXPECT_EQ(1, I32At(d, hostbbs::kHashTablesPos + 4 * 5));
  // 70000 % 1024 is 368, so the identifier's head lies 1472 bytes into the second table.
  EXPECT_EQ(1, I32At(d, hostbbs::kHashTablesPos + 4096 + 4 * (70000 % 1024)));
  std::string h = d.substr(kData, 256);
  EXPECT_EQ(0, h[0]);
  EXPECT_EQ(5, I32At(h, 1));
  EXPECT_EQ(70000, I32At(h, 5));
  // Both links are 0 because the header is alone in its two buckets.
  EXPECT_EQ(0, I32At(h, 9));
  EXPECT_EQ(0, I32At(h, 13));
  EXPECT_EQ('\xAB', h[150]);
}

TEST_F(BaseTest, TakenKeysMoveNumbersUpAndIdentifiersDown) {
  Open();
  ASSERT_TRUE(hostbbs::LockBase(15, true));
  Insert(5, 1000);
  Insert(6, 999);
  std::vector<uint8_t> h = Header(5, 1000);
  // InsertHeader is called directly because it writes the keys it settled on back into the buffer.
  // Number 5 steps up past 6 to 7, and identifier 1000 steps down past 999 to 998.
  int32_t r = hostbbs::InsertHeader(h.data(), 0);
  EXPECT_EQ(3, r);
  EXPECT_EQ(7, platform::GetI32(&h[1]));    // 5 and 6 taken
  EXPECT_EQ(998, platform::GetI32(&h[5]));  // 1000 and 999 taken
  hostbbs::UnlockBase();
  std::string d = Hdr();
  EXPECT_EQ(7, I32At(d, kData + 2 * 256 + 1));
  EXPECT_EQ(998, I32At(d, kData + 2 * 256 + 5));
  EXPECT_EQ(std::vector<int32_t>{7}, Chain(0, 7));
  EXPECT_EQ(std::vector<int32_t>{998}, Chain(1, 998));
}

TEST_F(BaseTest, ALongRunOfTakenIdentifiersIsCrossedWithoutLookingAtEach) {
  struct Case {
    const char* what;
    bool latest_known;  // the info block names the latest message
    // Limit on file reads for the one insert that is measured. Its search starts at 99998 with 598
    // taken identifiers ahead, so looking each one up would far exceed either limit.
    long max_reads;
  } cases[] = {
      {"from just below the latest message", true, 8},
      {"by doubling the step and halving it back", false, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    hostbbs::CloseBase();
    ASSERT_EQ(0, hostbbs::LayOutEmptyBase("mail\\", "MAIL"));
    Open();
    ASSERT_TRUE(hostbbs::LockBase(15, true));
    // 600 saves in one burst: each took the identifier below the one before.
    for (int32_t n = 1; n <= 600; ++n) ASSERT_EQ(n, Insert(n, 100000 - (n - 1)));
    // The two info fields choose the search under test: with 600 in both, the insert can start
    // from the latest header, and with 0 it has no such starting point.
    hostbbs::SetInfoI32(hostbbs::kInfoLastNumber, c.latest_known ? 600 : 0);
    hostbbs::SetInfoI32(hostbbs::kInfoLastHeaderRecord, c.latest_known ? 600 : 0);
    // Cleared here so that the 600 preparing inserts don't count.
    platform::FileHooksForTest().reads = 0;
    std::vector<uint8_t> h = Header(601, 100000 - 2);
    EXPECT_EQ(601, hostbbs::InsertHeader(h.data(), 0));
    // The run covers 100000 down to 99401, which makes 99400 the first free identifier.
    EXPECT_EQ(100000 - 600, platform::GetI32(&h[hostbbs::kHdrId]));  // the first one free
    EXPECT_LE(platform::FileHooksForTest().reads, c.max_reads);
    hostbbs::UnlockBase();
    // The run is shorter than 1024 consecutive identifiers, so no two share a bucket, and the new
    // one must stand alone in bucket 72.
    EXPECT_EQ(std::vector<int32_t>{100000 - 600}, Chain(1, (100000 - 600) % 1024));
  }
}

// A base of 20 480 messages saved in one burst, so every chain is 20 long: three more
// saves of that minute take the identifiers just below the run, one after the other,
// each linked at the end of its chain without walking it, as long as the header to
// start from proves to be one of the run; otherwise the walk finds the same spot.
TEST_F(BaseTest, BunchedSavesAtALargeBaseTakeTheIdentifiersBelowTheRunWithoutWalkingIt) {
  constexpr int32_t kCount = 20 * hostbbs::kHashBuckets;
  constexpr int32_t kTop = 50000000;
  // The lowest identifier laid out, 50000000 - 20479 = 49979521. Any 1024 consecutive identifiers
  // touch each bucket once, which gives the chains their equal length.
  constexpr int32_t kBottom = kTop - (kCount - 1);
  struct Case {
    const char* what;
    // Alters the header that would be the shortcut to the chain's end. A deleted header, or one
    // with no next-saved number, must not be relied on, so those cases have the higher read limit
    // but must give the same result.
    std::function<void(std::vector<uint8_t>&)> neighbour;  // the header to start from
    long max_reads;  // per save; walking a chain alone takes 20
  } cases[] = {
      {"as the saves left it", [](std::vector<uint8_t>&) {}, 10},
      {"deleted", [](std::vector<uint8_t>& h) { h[hostbbs::kHdrStatus] = 0xFF; }, 40},
      {"its save not completed",
       [](std::vector<uint8_t>& h) { platform::PutI32(&h[hostbbs::kHdrNextSaved], 0); }, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    hostbbs::CloseBase();
    std::vector<std::vector<uint8_t>> headers;
    for (int32_t n = 1; n <= kCount; ++n) headers.push_back(Header(n, kTop - (n - 1)));
    ASSERT_EQ(0, hostbbs::LayOutSavedHeaders("mail\\", "MAIL", headers));
    std::string d = Hdr();
    // These three headers are the present chain ends for the three coming saves. Header kCount -
    // 1023 has identifier kBottom + 1023, exactly 1024 above the first new one, kBottom - 1, and
    // so is in the same bucket.
    for (int32_t n = kCount - 1023; n <= kCount - 1021; ++n) {
      std::vector<uint8_t> h(d.begin() + kData + (n - 1) * 256, d.begin() + kData + n * 256);
      c.neighbour(h);
      d.replace(kData + (n - 1) * 256, 256, std::string(h.begin(), h.end()));
    }
    ASSERT_EQ(0,
              hostbbs::WriteWholeFile("mail\\MAIL.HDR", std::vector<uint8_t>(d.begin(), d.end())));
    Open();
    ASSERT_TRUE(hostbbs::LockBase(15, true));
    for (int32_t i = 1; i <= 3; ++i) {
      SCOPED_TRACE(i);
      platform::FileHooksForTest().reads = 0;
      std::vector<uint8_t> h = Header(kCount + i, kTop);  // the minute's identifiers are taken
      const int32_t r = hostbbs::InsertHeader(h.data(), 0);
      ASSERT_EQ(kCount + i, r);
      EXPECT_EQ(kBottom - i, platform::GetI32(&h[hostbbs::kHdrId]));
      EXPECT_LE(platform::FileHooksForTest().reads, c.max_reads);
      // InsertHeader leaves the latest-message fields to its caller. Without this update the next
      // save would still start from the old latest message.
      hostbbs::SetInfoI32(hostbbs::kInfoLastNumber, kCount + i);
      hostbbs::SetInfoI32(hostbbs::kInfoLastHeaderRecord, r);
    }
    hostbbs::UnlockBase();
    for (int32_t i = 1; i <= 3; ++i) {
      const std::vector<int32_t> chain = Chain(1, (kBottom - i) % hostbbs::kHashBuckets);
      ASSERT_EQ(21u, chain.size());
      // Reading the chain backwards must give ascending keys, which means the file holds it in
      // descending order with the new, lowest identifier last.
      EXPECT_TRUE(std::is_sorted(chain.rbegin(), chain.rend()));
      EXPECT_EQ(kBottom - i, chain.back());
    }
  }
}

TEST_F(BaseTest, ChainsStayInDescendingOrderWhateverTheInsertOrder) {
  // The four numbers all fall in bucket 5. The first order puts each new key at the head and the
  // second puts each at the end; the third adds 5 at the end, 3077 at the head and 2053 between
  // two others.
  const std::vector<std::vector<int32_t>> orders = {
      {5, 1029, 2053, 3077}, {3077, 2053, 1029, 5}, {1029, 5, 3077, 2053}, {2053, 5, 3077, 1029}};
  for (const auto& order : orders) {
    SCOPED_TRACE(testing::PrintToString(order));
    hostbbs::CloseBase();
    ASSERT_EQ(0, hostbbs::LayOutEmptyBase("mail\\", "MAIL"));
    Open();
    ASSERT_TRUE(hostbbs::LockBase(15, true));
    // The identifiers share a bucket too, in the opposite order.
    for (int32_t n : order) Insert(n, 10 * 1024 - (n / 1024) * 1024 + 7);
    hostbbs::UnlockBase();
    EXPECT_EQ((std::vector<int32_t>{3077, 2053, 1029, 5}), Chain(0, 5));
    EXPECT_EQ((std::vector<int32_t>{10247, 9223, 8199, 7175}), Chain(1, 7));
  }
}

TEST_F(BaseTest, TheSameBytesWithAndWithoutTheTableCopy) {
  std::string images[2];
  for (int small = 0; small < 2; ++small) {
    SCOPED_TRACE(small);
    hostbbs::CloseBase();
    ASSERT_EQ(0, hostbbs::LayOutEmptyBase("mail\\", "MAIL"));
    Open();
    // The limit is set after the open and lifted after the unlock, so it bears on the lock's own
    // memory requests: the tables are then not held in memory and the heads are handled in the
    // file.
    platform::SetFreeMemoryForTest(
        small ? std::optional<int64_t>(hostbbs::HostAllocatedBytes() + 21000) : std::nullopt);
    ASSERT_TRUE(hostbbs::LockBase(15, true));
    EXPECT_EQ(small == 0, hostbbs::HashTablesLoaded());
    // The second 5 finds both keys taken: its number moves past 6 to 7, and its identifier from
    // 4995 past 4994 to 4993. Moving keys is thus compared in both modes as well.
    for (int32_t n : {1029, 5, 3077, 6, 2053, 5}) Insert(n, 5000 - n);
    hostbbs::UnlockBase();
    platform::SetFreeMemoryForTest(std::nullopt);
    images[small] = Hdr();
  }
  EXPECT_EQ(images[0], images[1]);
  EXPECT_EQ((std::vector<int32_t>{3077, 2053, 1029, 5}), Chain(0, 5));
}

TEST_F(BaseTest, LookupsByHintCacheAndChain) {
  Open();
  ASSERT_TRUE(hostbbs::LockBase(15, true));
  for (int32_t n = 1; n <= 40; ++n) Insert(n * 1024 + 3, 100 + n);  // one long chain
  hostbbs::UnlockBase();
  hostbbs::CloseBase();
  Open();  // a fresh lookup cache
  uint8_t buf[256];
  platform::FileHooksForTest().reads = 0;
  // The last argument is a hint, the record where the header is expected. One read both fetches
  // the header and confirms its number.
  EXPECT_EQ(10, hostbbs::FindHeader(buf, 0, 10 * 1024 + 3, 10));  // by the hint: one read
  EXPECT_EQ(1, platform::FileHooksForTest().reads);
  EXPECT_EQ(10, hostbbs::FindHeader(buf, 1, 110, 0));  // remembered under both keys
  EXPECT_EQ(2, platform::FileHooksForTest().reads);
  platform::FileHooksForTest().reads = 0;
  EXPECT_EQ(2, hostbbs::FindHeader(buf, 0, 2 * 1024 + 3, 7));  // wrong hint, then the chain
  // The chain runs downwards from message 40 * 1024 + 3, so reaching the one with factor 2 means
  // reading 39 headers. The hinted record 7 costs a read before that because its number doesn't
  // match.
  EXPECT_EQ(1 + 1 + 39, platform::FileHooksForTest().reads);   // hint, head, 39 headers
  // This number belongs in the same bucket but is above the chain's head, so the descending order
  // already shows that it is absent.
  EXPECT_EQ(0, hostbbs::FindHeader(buf, 0, 41 * 1024 + 3 + 1024, 0));
  EXPECT_EQ(0, hostbbs::FindHeader(buf, 0, 17, 0));   // empty bucket
  EXPECT_EQ(0, hostbbs::FindHeader(buf, 1, 100, 0));  // below the chain's last key
  // A deleted header found through the cache is not found.
  std::vector<uint8_t> h(256);
  hostbbs::ReadHeaderRecord(h.data(), 2);
  // The header keeps its keys and links, so the chain still leads to it; the status byte alone has
  // to hide it.
  h[0] = 0xFF;
  hostbbs::WriteHeaderRecord(h.data(), 2);
  EXPECT_EQ(0, hostbbs::FindHeader(buf, 0, 2 * 1024 + 3, 0));
}

TEST_F(BaseTest, WordSumFlagFollowsTheThreeWords) {
  struct Case {
    uint16_t a, b, c;
    // The flag expected is 0 when the three words add up to 0 modulo 65536, otherwise 1. So 1 + 0
    // + 65535 gives 0, as does 32768 + 32768, while 1 + 2 + 3 gives 1.
    uint8_t flag;
  } cases[] = {{0, 0, 0, 0}, {1, 0, 65535, 0}, {1, 2, 3, 1}, {0, 0, 1, 1}, {32768, 32768, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << " " << c.b << " " << c.c);
    hostbbs::CloseBase();
    std::string d = Hdr();
    auto put16 = [&](size_t at, uint16_t v) {
      d[at] = static_cast<char>(v & 0xFF);
      d[at + 1] = static_cast<char>(v >> 8);
    };
    put16(12 + 99, c.a);
    put16(12 + 101, c.b);
    put16(12 + 103, c.c);
    // Stores the opposite of the right flag, so the test passes only if the open works it out from
    // the words.
    d[12 + 80] = static_cast<char>(1 - c.flag);
    dir.Write("mail/MAIL.HDR", d);
    Open();
    EXPECT_EQ(c.flag, hostbbs::Base().info[hostbbs::kInfoWordSumFlag]);
    hostbbs::WriteBaseInfo();  // written back with the block
    EXPECT_EQ(static_cast<char>(c.flag), Hdr()[12 + 80]);
  }
}

TEST_F(BaseTest, InfoChangesUnderALockReachTheFileAtTheLastUnlock) {
  Open();
  ASSERT_TRUE(hostbbs::LockBase(15, true));
  ASSERT_TRUE(hostbbs::LockBase(3, false));  // nested: sizes kept
  EXPECT_EQ(15, hostbbs::CacheCapacity(hostbbs::Base().header_file));
  hostbbs::SetInfoI32(hostbbs::kInfoMessageCount, 42);
  hostbbs::WriteBaseInfo();
  hostbbs::UnlockBase();
  // WriteBaseInfo under a lock only leaves the block waiting, and the inner unlock must not write
  // it either.
  EXPECT_EQ(0, I32At(Hdr(), 12 + hostbbs::kInfoMessageCount));
  hostbbs::UnlockBase();
  EXPECT_EQ(42, I32At(Hdr(), 12 + hostbbs::kInfoMessageCount));
  EXPECT_EQ(0, hostbbs::LockDepth(hostbbs::Base().header_file));
  EXPECT_EQ(0, hostbbs::LockDepth(hostbbs::Base().member_file));
}

TEST_F(BaseTest, DamagedChainsAreNotFollowedNorWrittenThrough) {
  struct Case {
    const char* what;
    // Header 1 has key 3 * 1024 + 9 and links to header 2. Link 1 leads back to it, 77 names a
    // record the file doesn't have, and key 5 * 1024 + 9 breaks the descending order.
    int32_t link_of_2;  // chain-0 link stored in header 2
    int32_t key_of_2;   // chain-0 key stored in header 2
  } cases[] = {
      {"a loop", 1, 1024 + 9},
      {"a link past the end", 77, 1024 + 9},
      {"out of order", 0, 5 * 1024 + 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    lines.clear();
    hostbbs::CloseBase();
    ASSERT_EQ(0, hostbbs::LayOutEmptyBase("mail\\", "MAIL"));
    Open();
    ASSERT_TRUE(hostbbs::LockBase(15, true));
    Insert(3 * 1024 + 9, 1);
    Insert(1024 + 9, 2);
    hostbbs::UnlockBase();
    std::string d = Hdr();
    size_t at = kData + 256;  // header 2
    for (int i = 0; i < 4; ++i) {
      d[at + 9 + i] = static_cast<char>(c.link_of_2 >> (8 * i));
      d[at + 1 + i] = static_cast<char>(c.key_of_2 >> (8 * i));
    }
    dir.Write("mail/MAIL.HDR", d);
    // The file was changed behind the open base, so it is opened again to work from the damaged
    // bytes.
    hostbbs::CloseBase();
    Open();
    uint8_t buf[256];
    // Number 9 is below the other keys of bucket 9, so both the lookup and the insert have to go
    // through the damaged header to find its place.
    EXPECT_EQ(0, hostbbs::FindHeader(buf, 0, 9, 0));
    ASSERT_TRUE(hostbbs::LockBase(15, true));
    EXPECT_EQ(0, Insert(9, 3));
    hostbbs::UnlockBase();
    // The refused insert must leave the file byte for byte as it was, including its free chain and
    // table heads.
    EXPECT_EQ(d, Hdr());
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ("Damaged index on file mail\\MAIL.HDR", lines.back());
  }
}

TEST_F(BaseTest, MessageIdentifiersPackTheDateAndTime) {
  struct Case {
    uint8_t y, month, day, hour, minute;
  } cases[] = {{94, 3, 7, 10, 59}, {87, 1, 1, 0, 0}, {26, 12, 31, 23, 59}, {0, 1, 1, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.y));
    std::vector<uint8_t> h(256, 0);
    h[hostbbs::kHdrDate] = c.y;
    h[hostbbs::kHdrDate + 1] = c.month;
    h[hostbbs::kHdrDate + 2] = c.day;
    h[hostbbs::kHdrTime] = c.hour;
    h[hostbbs::kHdrTime + 1] = c.minute;
    // The fields leave the low seven bits free. For 94-3-7 10:59 the sum is 966614400, so the
    // identifier lies between that and 966614527. For year 26, -61 % 32 is -29, and the sum of
    // -3783328384 wraps to 511638912.
    const int64_t base = static_cast<int64_t>((c.y - 87) % 32) * (1 << 27) + c.month * (1 << 23) +
                         c.day * (1 << 18) + c.hour * (1 << 13) + c.minute * (1 << 7);
    // The low seven bits may differ from call to call, so several calls are checked against the
    // range and not against one value.
    for (int i = 0; i < 20; ++i) {
      int32_t id = hostbbs::MakeMessageId(h.data());
      EXPECT_GE(id, 0);
      // The sum is taken modulo 2^32 as a signed 32-bit value, then made positive.
      const int64_t wrapped = static_cast<int32_t>(static_cast<uint32_t>(base));
      int64_t r = wrapped >= 0 ? id - wrapped : -wrapped - id;
      EXPECT_GE(r, 0);
      EXPECT_LT(r, 128);
    }
  }
}

}  // namespace

namespace {

TEST_F(BaseTest, WithoutMemoryForTheLookupCacheLookupsWalkTheChains) {
  // Set before the open, because that is when the lookup caches are requested. The limit is lifted
  // right after it, so the lock and inserts below run with normal memory.
  platform::SetFreeMemoryForTest(hostbbs::HostAllocatedBytes() + 14000);  // not above 14336
  Open();
  EXPECT_TRUE(hostbbs::Base().lookup[0].empty());
  EXPECT_TRUE(hostbbs::Base().lookup[1].empty());
  platform::SetFreeMemoryForTest(std::nullopt);
  ASSERT_TRUE(hostbbs::LockBase(15, true));
  for (int32_t n = 1; n <= 5; ++n) Insert(n * 1024 + 1, 300 + n * 1024);  // one id bucket
  hostbbs::UnlockBase();
  uint8_t buf[256];
  platform::FileHooksForTest().reads = 0;
  EXPECT_EQ(3, hostbbs::FindHeader(buf, 1, 300 + 3 * 1024, 0));
  EXPECT_EQ(3, hostbbs::FindHeader(buf, 1, 300 + 3 * 1024, 0));  // nothing remembered
  EXPECT_EQ(2 * (1 + 3), platform::FileHooksForTest().reads);    // head, then ids of 5, 4, 3
  // The caches are taken at the first open of the program only.
  hostbbs::CloseBase();
  Open();
  // Memory is plentiful again by now, yet the second open must not create the caches.
  EXPECT_TRUE(hostbbs::Base().lookup[0].empty());
}

}  // namespace
