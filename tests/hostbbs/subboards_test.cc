// Subboard lists: finding areas by name, the sorted index file and its time stamps,
// restricting a list by a text file, damaged lists.
#include "hostbbs/subboards.h"

#include <gtest/gtest.h>

#include "host_fixture.h"
#include "hostbbs/host_layout.h"
#include "hostbbs/index_tree.h"
#include "platform/bytes.h"
#include "platform/dos_error.h"
#include "platform/dos_file.h"

namespace {

using hostbbs::AreaLayout;

class SubboardTest : public hosttest::HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    OpenHostConfig();
  }
  void TearDown() override {
    hostbbs::CloseSubboardList(1);
    hostbbs::CloseSubboardList(2);
    HostTest::TearDown();
  }
  void Lay(const std::vector<std::string>& names, const std::string& file = "SUBBOARD.SL2") {
    std::vector<AreaLayout> areas;
    for (const std::string& n : names) areas.push_back({n, "msg\\" + n + "\\"});
    ASSERT_EQ(0, hostbbs::LayOutAreas("data\\", file, areas));
  }
  std::string Found(const std::string& name, int list = 1) {
    const uint8_t* r = hostbbs::FindSubboard(name, list);
    return r ? hostbbs::SubboardName(r) : "(none)";
  }
  std::vector<std::string> IndexNames(int list = 1) {
    std::vector<std::string> out;
    for (const auto& e : hostbbs::Subboards().lists[list - 1].index) out.push_back(e.name);
    return out;
  }
  static void Stamp(const std::string& path, uint32_t dos_time) {
    platform::DosFile f;
    ASSERT_EQ(0, platform::FileOpen(path, platform::FileAccess::kReadWrite, f));
    ASSERT_EQ(0, platform::FileSetTime(f, dos_time));
    ASSERT_EQ(0, platform::FileClose(f));
  }
  static uint32_t StampOf(const std::string& path) {
    uint32_t t = 0;
    EXPECT_EQ(0, platform::FileGetTimeByName(path, t));
    return t;
  }
  const uint32_t kOld = platform::DosTimeFromUnix(800000000);
  const uint32_t kNew = platform::DosTimeFromUnix(900000000);
};

TEST_F(SubboardTest, NamesAreFoundExactlyByPrefixOrByPart) {
  Lay({"SALES", "MAIL", "GENERAL", "MAILBOX", "BULLETIN", "XMAI"});
  ASSERT_TRUE(hostbbs::OpenSubboardList(1, ""));
  EXPECT_EQ((std::vector<std::string>{"BULLETIN", "GENERAL", "MAIL", "MAILBOX", "SALES", "XMAI"}),
            IndexNames());
  struct Case {
    std::string name, found;
  } cases[] = {
      {"MAIL", "MAIL"},                          // exact, by the binary search, not MAILBOX
      {"MAILBOX", "MAILBOX"}, {"MAI", "MAIL"},   // by prefix, the first one
      {"AIL", "MAIL"},                           // by part of the name
      {"LES", "SALES"},       {"", "BULLETIN"},  // the first area with a record
      {"mail", "(none)"},                        // names are matched as given
      {"NOTHING", "(none)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.found, Found(c.name));
  }
  const uint8_t* r = hostbbs::FindSubboard("MAIL", 1);
  ASSERT_NE(nullptr, r);
  EXPECT_EQ("msg\\MAIL\\", hostbbs::MessageDirectory(r));
}

TEST_F(SubboardTest, APrefixMatchGivesWayToALaterExactOne) {
  // Entries of a list file keep their given order, and are searched by prefix only.
  Lay({"MAILBOX", "MAIL", "GENERAL"}, "FILEDIR.SL2");
  dir.Write("areas.lst", "MAILBOX\r\nMAIL\r\nGENERAL\r\n");
  ASSERT_TRUE(hostbbs::OpenSubboardList(2, "areas.lst"));
  EXPECT_EQ((std::vector<std::string>{"MAILBOX", "MAIL", "GENERAL"}), IndexNames(2));
  EXPECT_EQ("MAIL", Found("MAIL", 2));
  EXPECT_EQ("MAILBOX", Found("MAI", 2));
  EXPECT_EQ("GENERAL", Found("NERA", 2));
}

TEST_F(SubboardTest, TheSameNameAgainReadsNothing) {
  Lay({"SALES", "MAIL", "GENERAL"});
  ASSERT_TRUE(hostbbs::OpenSubboardList(1, ""));
  platform::FileHooksForTest().reads = 0;
  EXPECT_EQ("MAIL", Found("MAIL"));
  EXPECT_EQ(1, platform::FileHooksForTest().reads);
  EXPECT_EQ("MAIL", Found("MAIL"));
  EXPECT_EQ(1, platform::FileHooksForTest().reads);
  EXPECT_EQ("(none)", Found("MAIL", 2));  // another list is another lookup
  EXPECT_EQ("SALES", Found("SALES"));
  EXPECT_EQ(2, platform::FileHooksForTest().reads);
}

TEST_F(SubboardTest, AListFileRestrictsTheIndex) {
  Lay({"SALES", "MAIL", "GENERAL", "BULLETIN", "TECH"});
  dir.Write("areas.lst",
            "# areas for this door\r\n"
            "\r\n"
            "  tech  \r\n"
            "TECH\n"
            "#SALES\n"
            "nosuch\n"
            "general");
  ASSERT_TRUE(hostbbs::OpenSubboardList(1, "areas.lst"));
  EXPECT_EQ((std::vector<std::string>{"MAIL", "BULLETIN", "TECH", "GENERAL"}), IndexNames());
  EXPECT_TRUE(hostbbs::Subboards().lists[0].from_list_file);
  EXPECT_EQ("(none)", Found("SALES"));
  EXPECT_EQ("TECH", Found("TECH"));
  // File areas get no MAIL and BULLETIN of their own.
  Lay({"UPLOADS", "GAMES", "MAIL"}, "FILEDIR.SL2");
  dir.Write("files.lst", "games\n");
  ASSERT_TRUE(hostbbs::OpenSubboardList(2, "files.lst"));
  EXPECT_EQ(std::vector<std::string>{"GAMES"}, IndexNames(2));
  // A list file naming nothing that exists leaves the index whole.
  dir.Write("none.lst", "nothing\n# at all\n");
  ASSERT_TRUE(hostbbs::OpenSubboardList(2, "none.lst"));
  EXPECT_EQ((std::vector<std::string>{"GAMES", "MAIL", "UPLOADS"}), IndexNames(2));
  EXPECT_FALSE(hostbbs::Subboards().lists[1].from_list_file);
  ASSERT_TRUE(hostbbs::OpenSubboardList(2, "missing.lst"));
  EXPECT_EQ(3u, IndexNames(2).size());
}

TEST_F(SubboardTest, TheIndexFileIsWrittenReadAndRebuiltWhenStale) {
  Lay({"SALES", "MAIL", "GENERAL"});
  Stamp("data\\SUBBOARD.SL2", kOld);
  ASSERT_TRUE(hostbbs::OpenSubboardList(1, ""));
  std::string sqx = Bytes("data/SUBBOARD.SQX");
  ASSERT_EQ(3u * 16, sqx.size());
  // GENERAL is record 3: entry 1 is 03 00, then the name.
  EXPECT_EQ(std::string("\x03\x00\x07GENERAL\x00", 11), sqx.substr(0, 11));
  hostbbs::CloseSubboardList(1);

  // A current index file is read, not rebuilt: change it and see the change.
  std::string changed = sqx;
  changed[16 + 11] = 0x42;  // attribute of MAIL's entry
  dir.Write("data/SUBBOARD.SQX", changed);
  Stamp("data\\SUBBOARD.SQX", kNew);
  Stamp("data\\SUBBOARD.SL2", kOld);
  ASSERT_TRUE(hostbbs::OpenSubboardList(1, ""));
  EXPECT_EQ(0x42, hostbbs::Subboards().lists[0].index[1].attr);
  hostbbs::CloseSubboardList(1);

  // An index older than its list is rebuilt from the tree.
  Stamp("data\\SUBBOARD.SQX", kOld);
  Stamp("data\\SUBBOARD.SL2", kNew);
  ASSERT_TRUE(hostbbs::OpenSubboardList(1, ""));
  EXPECT_EQ(0, hostbbs::Subboards().lists[0].index[1].attr);
  EXPECT_EQ(sqx, Bytes("data/SUBBOARD.SQX"));
}

TEST_F(SubboardTest, AListFileThatCannotBeReadWholeLeavesTheIndex) {
  Lay({"SALES", "MAIL", "GENERAL", "BULLETIN", "TECH"});
  dir.Write("areas.lst", "tech\r\ngeneral\r\n");
  platform::FileHooksForTest().fail = [](platform::FileOp op, const std::string& p) {
    return op == platform::FileOp::kRead && p == "areas.lst" ? platform::kDosDiskReadError : 0;
  };
  ASSERT_TRUE(hostbbs::OpenSubboardList(1, "areas.lst"));
  EXPECT_EQ((std::vector<std::string>{"BULLETIN", "GENERAL", "MAIL", "SALES", "TECH"}),
            IndexNames());
  EXPECT_FALSE(hostbbs::Subboards().lists[0].from_list_file);
  // The areas the list took first are still there to be found.
  EXPECT_EQ("MAIL", Found("MAIL"));
  EXPECT_EQ("BULLETIN", Found("BULLETIN"));
}

TEST_F(SubboardTest, AListStampThatCannotBeReadRebuildsTheIndex) {
  Lay({"SALES", "MAIL", "GENERAL"});
  Stamp("data\\SUBBOARD.SL2", kOld);
  ASSERT_TRUE(hostbbs::OpenSubboardList(1, ""));
  hostbbs::CloseSubboardList(1);
  const std::string sqx = Bytes("data/SUBBOARD.SQX");
  // An index that looks current but is not what the tree says.
  std::string changed = sqx;
  changed[16 + 11] = 0x42;  // attribute of MAIL's entry
  dir.Write("data/SUBBOARD.SQX", changed);
  Stamp("data\\SUBBOARD.SQX", kNew);
  platform::FileHooksForTest().fail = [](platform::FileOp op, const std::string& p) {
    return op == platform::FileOp::kTime && p.find("SUBBOARD.SL2") != std::string::npos
               ? platform::kDosAccessDenied
               : 0;
  };
  ASSERT_TRUE(hostbbs::OpenSubboardList(1, ""));
  EXPECT_EQ(0, hostbbs::Subboards().lists[0].index[1].attr);
  EXPECT_EQ(sqx, Bytes("data/SUBBOARD.SQX"));
}

TEST_F(SubboardTest, AnIndexFileOfTheWrongLengthIsRebuilt) {
  Lay({"SALES", "MAIL", "GENERAL"});
  Stamp("data\\SUBBOARD.SL2", kOld);
  dir.Write("data/SUBBOARD.SQX", std::string(20, '\x01'));
  Stamp("data\\SUBBOARD.SQX", kNew);
  ASSERT_TRUE(hostbbs::OpenSubboardList(1, ""));
  EXPECT_EQ((std::vector<std::string>{"GENERAL", "MAIL", "SALES"}), IndexNames());
  EXPECT_EQ(48u, Bytes("data/SUBBOARD.SQX").size());
  hostbbs::CloseSubboardList(1);
  // One that cannot be opened: the areas still come from the tree.
  platform::FileHooksForTest().fail = [](platform::FileOp op, const std::string& p) {
    return (op == platform::FileOp::kOpen || op == platform::FileOp::kCreate) &&
                   p.find("SQX") != std::string::npos
               ? platform::kDosAccessDenied
               : 0;
  };
  ASSERT_TRUE(hostbbs::OpenSubboardList(1, ""));
  EXPECT_EQ("MAIL", Found("MAIL"));
}

TEST_F(SubboardTest, AnIndexCutShortWhileBeingReadIsBuiltFromTheTree) {
  Lay({"SALES", "MAIL", "GENERAL"});
  Stamp("data\\SUBBOARD.SL2", kOld);
  ASSERT_TRUE(hostbbs::OpenSubboardList(1, ""));
  hostbbs::CloseSubboardList(1);
  const std::string sqx = Bytes("data/SUBBOARD.SQX");
  Stamp("data\\SUBBOARD.SQX", kNew);
  // Another node starts writing the index anew between this node's size check and
  // its read: the file is empty when the read comes.
  platform::FileHooksForTest().fail = [this](platform::FileOp op, const std::string& p) {
    if (op == platform::FileOp::kRead && p.find("SUBBOARD.SQX") != std::string::npos &&
        !Bytes("data/SUBBOARD.SQX").empty()) {
      dir.Write("data/SUBBOARD.SQX", "");
    }
    return 0;
  };
  ASSERT_TRUE(hostbbs::OpenSubboardList(1, ""));
  EXPECT_EQ((std::vector<std::string>{"GENERAL", "MAIL", "SALES"}), IndexNames());
  EXPECT_EQ("MAIL", Found("MAIL"));
  EXPECT_EQ(sqx, Bytes("data/SUBBOARD.SQX"));
}

TEST_F(SubboardTest, ChangedEntriesAreSavedAtCloseAndStampsCarriedForward) {
  Lay({"SALES", "MAIL", "GENERAL"});
  Stamp("data\\SUBBOARD.SL2", kOld);
  ASSERT_TRUE(hostbbs::OpenSubboardList(1, ""));
  hostbbs::CloseSubboardList(1);
  // The list file changes (its stamp moves on) while the index stays as it was.
  Stamp("data\\SUBBOARD.SQX", kNew);
  ASSERT_TRUE(hostbbs::OpenSubboardList(1, ""));
  const uint32_t later = platform::DosTimeFromUnix(950000000);
  Stamp("data\\SUBBOARD.SL2", later);
  const std::string before = Bytes("data/SUBBOARD.SQX");
  hostbbs::CloseSubboardList(1);
  EXPECT_EQ(later, StampOf("data\\SUBBOARD.SQX"));
  EXPECT_EQ(before, Bytes("data/SUBBOARD.SQX"));

  // What a message base's info block says about its area is saved at the close.
  ASSERT_TRUE(hostbbs::OpenSubboardList(1, ""));
  ASSERT_EQ("MAIL", Found("MAIL"));
  const uint8_t info[6] = {0x21, 0, 0x01, 0x02, 0x03, 0x04};
  hostbbs::UpdateSubboardEntry("MAIL", info);
  EXPECT_EQ(0, hostbbs::Subboards().current_list);  // the found record is forgotten
  hostbbs::CloseSubboardList(1);
  std::string sqx = Bytes("data/SUBBOARD.SQX");
  EXPECT_EQ(std::string("\x21\x01\x02\x03\x04", 5), sqx.substr(16 + 11, 5));
}

TEST_F(SubboardTest, AMissingListIsFalseWithoutAMessage) {
  EXPECT_FALSE(hostbbs::OpenSubboardList(1, ""));
  EXPECT_EQ("(none)", Found("MAIL"));
  EXPECT_TRUE(lines.empty());
}

TEST_F(SubboardTest, ADegenerateTreeOf100000AreasIsWalked) {
  for (bool descending : {false, true}) {
    SCOPED_TRACE(descending ? "descending" : "ascending");
    std::vector<std::vector<uint8_t>> recs;
    for (int i = 0; i < 100000; ++i) {
      char name[16];
      snprintf(name, sizeof name, "A%07d", descending ? 99999 - i : i);
      recs.push_back(hostbbs::SubboardRecordBytes(name, "d\\"));
    }
    hostbbs::CloseSubboardList(1);
    const int deleted = platform::FileDelete("data\\SUBBOARD.SQX");
    ASSERT_TRUE(deleted == 0 || deleted == platform::kDosFileNotFound) << deleted;
    Put("data/SUBBOARD.SL2", hostbbs::TreeFileBytes(160, recs, 17));
    ASSERT_TRUE(hostbbs::OpenSubboardList(1, ""));
    // Entries hold 16-bit record numbers: the index holds the first 65535 areas, and
    // names an area only when its record number fits.
    const auto& index = hostbbs::Subboards().lists[0].index;
    ASSERT_EQ(65535u, index.size());
    EXPECT_EQ("A0000000", index.front().name);
    EXPECT_EQ("A0065534", index.back().name);
    // Descending, area A00n lies in record 100000 - n.
    EXPECT_EQ(descending ? 60000 : 40001, index[40000].record);
    EXPECT_EQ("A0040000", Found("A0040000"));
    EXPECT_EQ(descending ? "(none)" : "A0000005", Found("A0000005"));
  }
}

TEST_F(SubboardTest, ADamagedTreeGivesAPartialIndexAndAMessage) {
  std::vector<std::vector<uint8_t>> recs = {hostbbs::SubboardRecordBytes("MAIL", "m\\"),
                                            hostbbs::SubboardRecordBytes("GENERAL", "g\\"),
                                            hostbbs::SubboardRecordBytes("SALES", "s\\")};
  std::vector<uint8_t> img = hostbbs::TreeFileBytes(160, recs, 17);
  // GENERAL's right child points back at the root.
  platform::PutI32(&img[hostbbs::kTreeFileDataOffset + 160 + hostbbs::kNodeRight], 1);
  Put("data/SUBBOARD.SL2", img);
  ASSERT_TRUE(hostbbs::OpenSubboardList(1, ""));
  EXPECT_EQ(std::vector<std::string>{"Damaged index on file data\\SUBBOARD.SL2"}, lines);
  EXPECT_EQ(3u, IndexNames().size());
  EXPECT_EQ("GENERAL", Found("GENERAL"));
  EXPECT_EQ(std::string(img.begin(), img.end()), Bytes("data/SUBBOARD.SL2"));
}

}  // namespace
