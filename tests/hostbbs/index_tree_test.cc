// Search and insert on real tree files laid out by the builder; member records.
#include "hostbbs/index_tree.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "host_fixture.h"
#include "hostbbs/dates_and_names.h"
#include "hostbbs/host_layout.h"
#include "hostbbs/members.h"
#include "platform/bytes.h"
#include "platform/dos_file.h"

namespace {

using hosttest::I32At;

// Checks the binary tree kept inside a record file, both by what search and insert return and by
// the bytes on disk. TreeTest lays out USER.SL2 with Lay, works on it through Insert and Search,
// and reads links and counts straight from the file; MemberTest runs the member calls over the
// same kind of tree. Record numbers start at 1, and 0 means none. A search result of 1 is a match;
// 0 means the key belongs left of the parent, 2 right of it, and an empty tree gives 0 with parent
// 0.
class TreeTest : public hosttest::HostTest {
 protected:
  void TearDown() override {
    hostbbs::RecordFileClose(rf);
    HostTest::TearDown();
  }
  void Lay(const std::vector<std::string>& names) {
    ASSERT_EQ(0, hostbbs::LayOutUsers("", names));
    hostbbs::RecordFileInit(rf);
    rf.path = "USER.SL2";
    ASSERT_TRUE(hostbbs::RecordFileOpen(rf));
  }
  int32_t Insert(const std::string& name) {
    std::vector<uint8_t> r = hostbbs::UserRecordBytes(name);
    r[100] = 0x3C;  // a byte of the record the tree does not interpret
    return hostbbs::TreeInsert(rf, r.data(), hostbbs::kCompareByName, 0);
  }
  // The key is a whole 256-byte record with just the name filled in at byte 17. A match replaces
  // that buffer with the stored record, which is what out then receives.
  hostbbs::TreeSearchResult Search(const std::string& name, std::vector<uint8_t>* out = nullptr) {
    std::vector<uint8_t> key(256, 0);
    platform::PutPString(&key[17], 26, name);
    hostbbs::TreeSearchResult r = hostbbs::TreeSearch(rf, key.data(), hostbbs::kCompareByName);
    if (out) *out = key;
    return r;
  }
  // Left and right links of record n as stored.
  std::pair<int32_t, int32_t> Links(int32_t n) {
    std::string d = Bytes("USER.SL2");
    size_t at = hostbbs::kTreeFileDataOffset + (n - 1) * 256;
    return {I32At(d, at + 1), I32At(d, at + 5)};
  }
  hostbbs::RecordFile rf;
};

// The tree is not rebalanced: MARY stays the root, and records are numbered in the order of
// insertion. TOMMY, for example, goes right of MARY and right of TOM, so record 6 becomes the
// right link of record 3; TO sorts before TOM and becomes its left link.
TEST_F(TreeTest, InsertsBuildTheTreeOnDisk) {
  Lay({});
  EXPECT_EQ(0, hostbbs::TreeRoot(rf));
  hostbbs::TreeSearchResult empty = Search("ANY");
  EXPECT_EQ(0, empty.found);
  EXPECT_EQ(0, empty.parent);
  EXPECT_EQ(0, empty.result);
  struct Step {
    std::string name;
    int32_t record;
    int32_t parent;
    bool right;  // side of the parent
  } steps[] = {
      {"MARY", 1, 0, false}, {"CHARLES", 2, 1, false}, {"TOM", 3, 1, true}, {"ANNE", 4, 2, false},
      {"DAVE", 5, 2, true},  {"TOMMY", 6, 3, true},  // a prefix sorts first
      {"TO", 7, 3, false},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    EXPECT_EQ(s.record, Insert(s.name));
    std::string d = Bytes("USER.SL2");
    EXPECT_EQ(1, I32At(d, 12));         // root
    EXPECT_EQ(s.record, I32At(d, 20));  // count
    EXPECT_EQ(std::make_pair(0, 0), Links(s.record));
    if (s.parent != 0) {
      auto links = Links(s.parent);
      EXPECT_EQ(s.record, s.right ? links.second : links.first);
    }
  }
  std::vector<uint8_t> got;
  hostbbs::TreeSearchResult r = Search("TOMMY", &got);
  EXPECT_EQ(6, r.found);
  EXPECT_EQ(1, r.result);
  EXPECT_EQ(0x3C, got[100]);  // the whole stored record came back
  r = Search("TOMM");
  EXPECT_EQ(0, r.result);  // absent: belongs left of TOMMY
  EXPECT_EQ(6, r.parent);
}

// The file as each write of an insert finds it, which is what a crash just before that
// write would leave: the root and every link lead to a node that is on the disk (the
// count may run one ahead). Inserted on their own and under a lock held around them.
TEST_F(TreeTest, EveryWriteOfAnInsertFindsNoLinkToAMissingNode) {
  for (bool outer_lock : {false, true}) {
    SCOPED_TRACE(outer_lock ? "under a lock held around the inserts" : "on their own");
    Lay({});
    std::vector<std::string> faults;
    // Runs before each write reaches the file and walks the tree as it stands on disk. Returning 0
    // lets the write go ahead, so faults are gathered here and checked after the inserts.
    platform::FileHooksForTest().fail = [&](platform::FileOp op, const std::string&) {
      if (op != platform::FileOp::kWrite) return 0;
      const std::string d = Bytes("USER.SL2");
      const int32_t count = I32At(d, 20);
      int32_t reached = 0;
      std::vector<int32_t> todo{I32At(d, 12)};
      while (!todo.empty()) {
        const int32_t n = todo.back();
        todo.pop_back();
        if (n == 0) continue;
        const size_t at = hostbbs::kTreeFileDataOffset + static_cast<size_t>(n - 1) * 256;
        // The record lies past the end of the file, or its name length is still 0: the link came
        // before its node.
        if (at + 256 > d.size() || d[at + 17] == 0) {
          faults.push_back("a link to record " + std::to_string(n) + ", not written");
          continue;
        }
        ++reached;
        todo.push_back(I32At(d, at + 1));
        todo.push_back(I32At(d, at + 5));
      }
      // One more than reached is a node already counted but not yet linked. A lower count would
      // mean a linked node that was not counted.
      if (count != reached && count != reached + 1) {
        faults.push_back("count " + std::to_string(count) + ", " + std::to_string(reached) +
                         " reached");
      }
      return 0;
    };
    if (outer_lock) {
      ASSERT_TRUE(hostbbs::RecordFileLock(rf, 8));
    }
    for (const char* name : {"MARY", "CHARLES", "TOM", "DAVE"}) EXPECT_NE(0, Insert(name));
    if (outer_lock) hostbbs::RecordFileUnlock(rf);
    // The hook refers to this pass's faults, so it must be gone before the pass ends.
    platform::FileHooksForTest().fail = nullptr;
    EXPECT_EQ(std::vector<std::string>{}, faults);
    EXPECT_EQ(4, I32At(Bytes("USER.SL2"), 20));
    hostbbs::RecordFileClose(rf);
  }
}

TEST_F(TreeTest, AnEqualKeyIsRefusedAndNothingWritten) {
  Lay({"MARY", "CHARLES"});
  const std::string before = Bytes("USER.SL2");
  std::vector<uint8_t> r = hostbbs::UserRecordBytes("CHARLES");
  r[100] = 0x77;
  EXPECT_EQ(0, hostbbs::TreeInsert(rf, r.data(), hostbbs::kCompareByName, 0));
  EXPECT_EQ(0, r[100]);  // the buffer now holds the stored record
  EXPECT_EQ(before, Bytes("USER.SL2"));
}

// Case matters: JOHN DOE sorts before John Doe because O (0x4F) is below o (0x6F), and john doe
// comes after MAILBOX because j (0x6A) is above M (0x4D). MAILB is a prefix of MAILBOX and so
// belongs left of it.
TEST_F(TreeTest, KeysCompareAsStoredBytes) {
  Lay({"John Doe", "MAIL", "MAILBOX"});
  struct Case {
    std::string name;
    int result;
  } cases[] = {
      {"John Doe", 1}, {"JOHN DOE", 0}, {"john doe", 2}, {"MAIL", 1}, {"MAILB", 0}, {"MAI", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.result, Search(c.name).result);
  }
}

// AARON sorts before all three names, so the search heads left from MARY to CHARLES to ANNE and
// meets each damaged spot on the way. Opening still succeeds; the search reports the damage, and
// the insert must then refuse without writing.
TEST_F(TreeTest, DamagedTreesAreNotFollowed) {
  struct Case {
    const char* what;
    int32_t record;
    int offset;
    int32_t value;
  } cases[] = {
      {"left link back to the root", 2, hostbbs::kNodeLeft, 1},
      {"link past the end", 2, hostbbs::kNodeLeft, 999},
      {"negative link", 2, hostbbs::kNodeLeft, -4},
      {"root past the end", 0, 12, 50},
      {"link into a free record", 3, 0, 0xFF},  // record 3 marked free
      {"data offset inside the tree header", 0, 4, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    lines.clear();
    hostbbs::RecordFileClose(rf);
    // MARY is the root, CHARLES its left child, ANNE his left child.
    std::vector<std::vector<uint8_t>> recs = {hostbbs::UserRecordBytes("MARY"),
                                              hostbbs::UserRecordBytes("CHARLES"),
                                              hostbbs::UserRecordBytes("ANNE")};
    std::vector<uint8_t> img = hostbbs::TreeFileBytes(256, recs, 17);
    // Record 0 stands for the file header, where the offset counts from the start of the file: 4
    // is the data offset, 12 the root.
    size_t at =
        c.record == 0 ? c.offset : hostbbs::kTreeFileDataOffset + (c.record - 1) * 256 + c.offset;
    // The free mark is one byte; a 32-bit write there would also change the left link, which
    // starts at byte 1.
    if (c.offset == 0) {
      img[at] = static_cast<uint8_t>(c.value);
    } else {
      platform::PutI32(&img[at], c.value);
    }
    Put("USER.SL2", img);
    hostbbs::RecordFileInit(rf);
    rf.path = "USER.SL2";
    ASSERT_TRUE(hostbbs::RecordFileOpen(rf));
    hostbbs::TreeSearchResult r = Search("AARON");
    EXPECT_TRUE(r.damaged);
    EXPECT_EQ(0, r.found);
    EXPECT_NE(1, r.result);
    EXPECT_EQ(std::vector<std::string>{"Damaged index on file USER.SL2"}, lines);
    EXPECT_EQ(0, Insert("AARON"));
    EXPECT_EQ(std::string(img.begin(), img.end()), Bytes("USER.SL2"));
  }
}

TEST_F(TreeTest, ACountAtItsLimitTakesNoFurtherNode) {
  std::vector<uint8_t> img = hostbbs::TreeFileBytes(
      256, {hostbbs::UserRecordBytes("MARY"), hostbbs::UserRecordBytes("CHARLES")}, 17);
  // One more node would overflow the 32-bit count, so the insert refuses and reports damage, while
  // a search still finds CHARLES.
  platform::PutI32(&img[hostbbs::kTreeHeaderPos + 8], INT32_MAX);
  Put("USER.SL2", img);
  hostbbs::RecordFileInit(rf);
  rf.path = "USER.SL2";
  ASSERT_TRUE(hostbbs::RecordFileOpen(rf));
  EXPECT_EQ(2, Search("CHARLES").found);
  EXPECT_EQ(0, Insert("AARON"));
  EXPECT_EQ(std::vector<std::string>{"Damaged index on file USER.SL2"}, lines);
  EXPECT_EQ(std::string(img.begin(), img.end()), Bytes("USER.SL2"));
}

// Names in rising order chain to the right, so the last one lies 2000 nodes deep. The check that
// stops a search in a looped tree must not cut off one this long.
TEST_F(TreeTest, ADegenerateTreeIsSearchedToItsEnd) {
  std::vector<std::string> names;
  for (int i = 0; i < 2000; ++i) {
    char buf[16];
    // Zero padding keeps byte order the same as the order of i.
    snprintf(buf, sizeof buf, "U%06d", i);
    names.push_back(buf);
  }
  Lay(names);
  EXPECT_EQ(2000, hostbbs::TreeCount(rf));
  hostbbs::TreeSearchResult r = Search("U001999");
  EXPECT_EQ(2000, r.found);
  EXPECT_EQ(1, r.result);
  r = Search("U002000");
  EXPECT_EQ(2000, r.parent);
  EXPECT_EQ(2, r.result);
}

class MemberTest : public hosttest::HostTest {
 protected:
  // FindMember and AddMember take no file argument; they work on the base's member_file, so the
  // test opens that one without a whole base.
  void OpenMembers(const std::vector<std::string>& names) {
    std::vector<std::vector<uint8_t>> recs;
    for (const std::string& n : names) recs.push_back(hostbbs::MemberRecordBytes(n));
    Put("MAIL.MBR", hostbbs::TreeFileBytes(128, recs, 17));
    hostbbs::RecordFile& mf = hostbbs::Base().member_file;
    mf.path = "MAIL.MBR";
    ASSERT_TRUE(hostbbs::RecordFileOpen(mf));
  }
};

// The alphabet case loses everything after Y, its 25th letter, and so matches record 2. A trailing
// blank is not cut, so "john doe " finds nothing.
TEST_F(MemberTest, LookupsAreUpperCasedAndCutTo25) {
  OpenMembers({"JOHN DOE", "ABCDEFGHIJKLMNOPQRSTUVWXY"});
  struct Case {
    std::string name;
    int32_t record;
  } cases[] = {
      {"John Doe", 1},  {"JOHN DOE", 1},
      {"john doe ", 0}, {"abcdefghijklmnopqrstuvwxyz and more", 2},
      {"", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uint8_t buf[128] = {};
    EXPECT_EQ(c.record, hostbbs::FindMember(c.name, buf));
    if (c.record != 0) {
      EXPECT_EQ(c.record == 1 ? 8 : 25, buf[17]);
    }
  }
}

TEST_F(MemberTest, AddMemberCopiesTheStoredNameAndDatesItToday) {
  OpenMembers({"JOHN DOE"});
  platform::FakeClockStart({2000, 1, 1, 6, 9, 30, 0, 0});
  std::vector<uint8_t> user = hostbbs::UserRecordBytes("Mary Smith-Jones of the Valley");
  user[17] = 30;  // longer than a member name holds
  uint8_t buf[128];
  EXPECT_EQ(2, hostbbs::AddMember(user.data(), buf));
  std::string d = Bytes("MAIL.MBR");
  std::string rec = d.substr(hostbbs::kTreeFileDataOffset + 128, 128);
  std::string want(128, '\0');
  want[17] = 25;
  want.replace(18, 25, "Mary Smith-Jones of the V");
  // Two dates of three bytes each, 2000-01-01 with the year kept as 0. The length 6 is given
  // because the zero bytes would otherwise end the string.
  want.replace(43, 6, std::string("\x00\x01\x01\x00\x01\x01", 6));
  EXPECT_EQ(want, rec);
  EXPECT_EQ(2, I32At(d, hostbbs::kTreeFileDataOffset + 5));  // right of JOHN DOE
  EXPECT_EQ(2, I32At(d, 20));
  // Stored as typed, so the upper-cased lookup does not find it.
  EXPECT_EQ(0, hostbbs::FindMember("Mary Smith-Jones of the V", buf));
  // A member already there is not added twice.
  const std::string before = Bytes("MAIL.MBR");
  EXPECT_EQ(0, hostbbs::AddMember(hostbbs::UserRecordBytes("JOHN DOE").data(), buf));
  EXPECT_EQ(before, Bytes("MAIL.MBR"));
}

// The counter named opens counts read calls here. With no member file open, the lookup and the
// insert answer 0, and the direct read leaves the 0x5A in the buffer.
TEST_F(MemberTest, WithoutAMemberFileNothingIsTouched) {
  long* opens = CountOps(platform::FileOp::kRead);
  uint8_t buf[128];
  std::memset(buf, 0x5A, sizeof buf);
  EXPECT_EQ(0, hostbbs::FindMember("JOHN DOE", buf));
  EXPECT_EQ(0, hostbbs::AddMember(hostbbs::UserRecordBytes("JOHN DOE").data(), buf));
  hostbbs::ReadMember(buf, 0);
  hostbbs::WriteMember(buf, -1);
  EXPECT_EQ(0, *opens);
  EXPECT_EQ(0x5A, buf[0]);
}

}  // namespace
