// Finding and checking CONFIG.SL2, and completing NODES.SL2 and CHAT.SL2.
#include "hostbbs/host_config.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "host_fixture.h"
#include "hostbbs/host_layout.h"
#include "platform/dos_error.h"
#include "platform/dos_file.h"

namespace {

using hostbbs::ConfigLayout;

// Opens the host's configuration through HostConfigOpen on files laid out for each case, and
// checks its answer, the state it leaves and what it writes. Open gives two results: the returned
// code is -1 when the call came back and the exit code when the program ended, and the bool is the
// call's own answer. HostCfg() then shows which files are open. The directory found and other
// module state outlast a call, so the loops that open files call FreshState before each case.
class HostConfigTest : public hosttest::HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    // A value from the developer's shell would otherwise steer the search for CONFIG.SL2.
    unsetenv("SLBBS");
    ASSERT_EQ(0, platform::MakeDirectory(File("data")));
  }
  void TearDown() override {
    hostbbs::HostConfigClose();
    unsetenv("SLBBS");
    unsetenv("ZORVIK_DRIVE_C");
    HostTest::TearDown();
  }
  static ConfigLayout Layout(int16_t nodes = 4, int16_t node = 2) {
    ConfigLayout c;
    c.node_count = nodes;
    c.host_node = node;
    c.data_directory = "data\\";
    c.pause_method = 2;
    return c;
  }
  // When the program ends inside the call, *result keeps its old value, so tests that check it
  // start from the opposite of what they expect.
  int Open(hostbbs::HostFileSet files, bool* result) {
    return EndCode([&] { *result = hostbbs::HostConfigOpen(files); });
  }
};

TEST_F(HostConfigTest, ConfigInTheCurrentDirectoryTakesEffect) {
  setenv("SLBBS", "elsewhere", 1);
  ASSERT_EQ(0, hostbbs::LayOutConfig("", Layout(4, 2)));
  // Five records for four nodes, since record 0 counts too; the file is already complete.
  ASSERT_EQ(0, hostbbs::LayOutPlainRecords("data\\NODES.SL2", 128, 5));
  bool ok = false;
  EXPECT_EQ(-1, Open(hostbbs::kHostConfig | hostbbs::kHostNodes, &ok));
  EXPECT_TRUE(ok);
  EXPECT_EQ("", hostbbs::HostCfg().BbsDirectory);  // SLBBS not consulted
  EXPECT_EQ(4, hostbbs::NodeCount());
  EXPECT_EQ(2, hostbbs::HostNodeNumber());
  EXPECT_EQ("data\\", hostbbs::DataDirectory());
  EXPECT_TRUE(hostbbs::SharedFiles().MultinodeEnabled);
  EXPECT_EQ(2, hostbbs::Tasker().ActivePauseMethod);
  EXPECT_TRUE(hostbbs::HostCfg().config_open);
  EXPECT_TRUE(hostbbs::HostCfg().nodes_open);
  hostbbs::HostConfigClose();
  EXPECT_FALSE(hostbbs::HostCfg().config_open);
  EXPECT_FALSE(hostbbs::HostCfg().nodes_open);
}

TEST_F(HostConfigTest, OneNodeIsNotCountedAsSeveral) {
  ASSERT_EQ(0, hostbbs::LayOutConfig("", Layout(1, 1)));
  // Set beforehand to show that opening a one-node host clears the flag.
  hostbbs::SharedFiles().MultinodeEnabled = true;
  bool ok = false;
  Open(hostbbs::kHostConfig, &ok);
  EXPECT_TRUE(ok);
  EXPECT_FALSE(hostbbs::SharedFiles().MultinodeEnabled);
}

TEST_F(HostConfigTest, SlbbsIsCompletedToADirectory) {
  struct Case {
    std::string slbbs, completed;
  } cases[] = {
      {"bbs", "bbs\\"}, {"bbs\\", "bbs\\"}, {"C:", "C:"},  // a drive alone gets no backslash
  };
  ASSERT_EQ(0, platform::MakeDirectory(File("bbs")));
  // Maps drive C: to the same bbs directory, so all three spellings reach the one CONFIG.SL2 laid
  // out there.
  setenv("ZORVIK_DRIVE_C", File("bbs").c_str(), 1);
  ASSERT_EQ(0, hostbbs::LayOutConfig("bbs\\", Layout()));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.slbbs);
    FreshState();
    setenv("SLBBS", c.slbbs.c_str(), 1);
    bool ok = false;
    EXPECT_EQ(-1, Open(hostbbs::kHostConfig, &ok));
    EXPECT_TRUE(ok);
    EXPECT_EQ(c.completed, hostbbs::HostCfg().BbsDirectory);
    hostbbs::HostConfigClose();
  }
  // The directory found stays; when the file goes, the environment is not asked again.
  setenv("SLBBS", "", 1);
  ASSERT_EQ(0, platform::FileDelete("bbs\\CONFIG.SL2"));
  // A CONFIG.SL2 now lies in the current directory, yet the open below fails: with C: remembered,
  // the current directory is not tried again.
  ASSERT_EQ(0, hostbbs::LayOutConfig("", Layout()));
  bool ok = true;
  Open(hostbbs::kHostConfig, &ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ("C:", hostbbs::HostCfg().BbsDirectory);
  EXPECT_FALSE(hostbbs::HostCfg().config_open);
}

TEST_F(HostConfigTest, MissingConfigIsFalseWithoutAMessage) {
  setenv("SLBBS", "nowhere", 1);
  bool ok = true;
  EXPECT_EQ(-1, Open(hostbbs::kHostConfig | hostbbs::kHostNodes, &ok));
  EXPECT_FALSE(ok);
  EXPECT_EQ("nowhere\\", hostbbs::HostCfg().BbsDirectory);
  EXPECT_TRUE(lines.empty());
}

// The accepted file has 6858 bytes and version 200. A wrong size is seen before the file is
// opened, hence 0 opens; the version has to be read, hence 1. The count covers every path, so it
// also shows that NODES.SL2, asked for as well, is not reached.
TEST_F(HostConfigTest, WrongSizeOrVersionStopsWithExitCode1) {
  struct Case {
    int32_t size;
    int16_t version;
    long opens;  // opens of CONFIG.SL2 before the stop
  } cases[] = {
      {6857, 200, 0}, {6859, 200, 0}, {0, 200, 0}, {6858, 199, 1}, {6858, -5, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size << " " << c.version);
    lines.clear();
    FreshState();
    ConfigLayout l = Layout();
    l.file_size = c.size;
    l.version = c.version;
    ASSERT_EQ(0, hostbbs::LayOutConfig("", l));
    // Installed after LayOutConfig so that the test's own writing of the file is not counted.
    long* opens = CountOps(platform::FileOp::kOpen);
    bool ok = true;
    EXPECT_EQ(1, Open(hostbbs::kHostConfig | hostbbs::kHostNodes, &ok));
    EXPECT_EQ(c.opens, *opens);
    EXPECT_EQ(std::vector<std::string>{"Version mismatch -- Please run CONFIG program"}, lines);
    EXPECT_FALSE(hostbbs::HostCfg().config_open);
  }
}

TEST_F(HostConfigTest, AFailedConfigReadIsARunTimeError) {
  ASSERT_EQ(0, hostbbs::LayOutConfig("", Layout()));
  platform::FileHooksForTest().fail = [](platform::FileOp op, const std::string& p) {
    return op == platform::FileOp::kRead && p.find("CONFIG") != std::string::npos ? 154 : 0;
  };
  // Caught here instead of through EndCode, which would drop the kind of the end.
  try {
    hostbbs::HostConfigOpen(hostbbs::kHostConfig);
    ADD_FAILURE() << "no program end";
  } catch (const platform::ProgramEnd& end) {
    EXPECT_EQ(154, end.code);
    EXPECT_EQ(platform::EndKind::kRunTimeError, end.kind);
  }
  EXPECT_FALSE(hostbbs::HostCfg().config_open);
}

// Four nodes need five records, 0 to 4. A shorter file is filled up with zero records, one of 7
// keeps its length, and the records already there stay as they are.
TEST_F(HostConfigTest, NodeFileGetsARecordForEveryNode) {
  struct Case {
    int32_t records_before, records_after;
  } cases[] = {{0, 5}, {3, 5}, {5, 5}, {7, 7}};
  ASSERT_EQ(0, hostbbs::LayOutConfig("", Layout(4, 3)));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.records_before);
    FreshState();
    std::vector<uint8_t> img(static_cast<size_t>(c.records_before) * 128);
    for (size_t i = 0; i < img.size(); ++i) img[i] = static_cast<uint8_t>(1 + i / 128);
    Put("data/NODES.SL2", img);
    bool ok = false;
    EXPECT_EQ(-1, Open(hostbbs::kHostConfig | hostbbs::kHostNodes, &ok));
    EXPECT_TRUE(ok);
    std::string d = Bytes("data/NODES.SL2");
    ASSERT_EQ(static_cast<size_t>(c.records_after) * 128, d.size());
    EXPECT_EQ(std::string(img.begin(), img.end()), d.substr(0, img.size()));
    EXPECT_EQ(std::string(d.size() - img.size(), '\0'), d.substr(img.size()));
    // Record 3 was filled with 1 + 3 = 4 when the file had 5 or 7 records; with 0 or 3 it is one
    // of the zero records just added.
    const uint8_t want = c.records_before > 3 ? 4 : 0;  // record 3 of the file
    EXPECT_EQ(std::string(128, static_cast<char>(want)),
              std::string(hostbbs::HostCfg().NodeRecord, hostbbs::HostCfg().NodeRecord + 128));
    hostbbs::HostConfigClose();
  }
}

// If the failed size query were taken as size 0, the file would look empty and zero records would
// overwrite those of the other nodes.
TEST_F(HostConfigTest, ANodeFileWhoseSizeCannotBeHadIsLeftAsItIs) {
  ASSERT_EQ(0, hostbbs::LayOutConfig("", Layout(4, 3)));
  const std::string img(5 * 128, '\x44');  // the other nodes' records
  dir.Write("data/NODES.SL2", img);
  platform::FileHooksForTest().fail = [](platform::FileOp op, const std::string& p) {
    return op == platform::FileOp::kSize && p.find("NODES") != std::string::npos ? 154 : 0;
  };
  bool ok = false;
  EXPECT_EQ(2, Open(hostbbs::kHostConfig | hostbbs::kHostNodes, &ok));
  EXPECT_EQ(img, Bytes("data/NODES.SL2"));
  EXPECT_EQ(std::vector<std::string>{"READ Error 154 on file data\\NODES.SL2"}, lines);
  EXPECT_EQ(154, hostbbs::SharedFiles().LastIoResult);
}

TEST_F(HostConfigTest, NodeFileFallsBackToTheBbsDirectory) {
  ASSERT_EQ(0, hostbbs::LayOutConfig("", Layout(2, 1)));
  ASSERT_EQ(0, hostbbs::LayOutPlainRecords("NODES.SL2", 128, 3));
  bool ok = false;
  Open(hostbbs::kHostConfig | hostbbs::kHostNodes, &ok);
  EXPECT_TRUE(ok);
  hostbbs::HostConfigClose();
  ASSERT_EQ(0, platform::FileDelete("NODES.SL2"));
  Open(hostbbs::kHostConfig | hostbbs::kHostNodes, &ok);
  EXPECT_FALSE(ok);
  EXPECT_FALSE(hostbbs::HostCfg().config_open);  // what was opened is closed again
  EXPECT_TRUE(lines.empty());
}

// Three nodes give 4 records of 512 bytes, all zero. An empty chat directory means the data
// directory.
TEST_F(HostConfigTest, MissingChatFileIsCreatedWithAllNodes) {
  struct Case {
    std::string chat_dir, chat_file;
  } cases[] = {{"", "data/CHAT.SL2"}, {"chat\\", "chat/CHAT.SL2"}};
  ASSERT_EQ(0, platform::MakeDirectory(File("chat")));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chat_file);
    FreshState();
    ConfigLayout l = Layout(3, 1);
    l.chat_directory = c.chat_dir;
    ASSERT_EQ(0, hostbbs::LayOutConfig("", l));
    bool ok = false;
    EXPECT_EQ(-1, Open(hostbbs::kHostConfig | hostbbs::kHostChat, &ok));
    EXPECT_TRUE(ok);
    EXPECT_TRUE(hostbbs::HostCfg().chat_open);
    EXPECT_EQ(std::string(4 * 512, '\0'), Bytes(c.chat_file));
    hostbbs::HostConfigClose();
  }
}

// A backslash is added unless the text is empty or already ends in a colon or backslash; adding
// one to an empty text would turn the current directory into the root.
TEST_F(HostConfigTest, DirectoryCompletion) {
  struct Case {
    std::string in, out;
  } cases[] = {{"", ""}, {"C:", "C:"}, {"C:\\BBS", "C:\\BBS\\"}, {"BBS\\", "BBS\\"}, {"x", "x\\"}};
  for (const Case& c : cases) {
    std::string s = c.in;
    hostbbs::CompleteDirectory(s);
    EXPECT_EQ(c.out, s) << c.in;
  }
}

}  // namespace
