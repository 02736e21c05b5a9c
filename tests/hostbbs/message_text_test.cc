// Message text: the line coder byte by byte, and text stored as chains of text blocks.
#include "hostbbs/message_text.h"

#include <gtest/gtest.h>

#include <random>

#include "host_fixture.h"
#include "hostbbs/host_layout.h"

namespace {

// Taking ints lets bytes above 127 be listed without a narrowing error, and push_back keeps zero
// bytes that a C string would end at.
std::string B(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s.push_back(static_cast<char>(b));
  return s;
}

TEST(CodeLineTest, CodesRunsAndFoldedSpaces) {
  // Folds and codes put a flag byte in front: 2 for folded spaces, 4 for codes, 6 for both. A fold
  // drops the space and adds 128 to the byte after it. So "the thing" becomes 6, then 28 for
  // "the", 131 = 3 + 128 for " th", and 31 for "ing". A run is 1, the count and the character,
  // with no flag of its own: "aaaaa b" is flag 2, run 1 5 97, and 226 = 98 + 128.
  struct Case {
    const char* what;
    std::string in;
    std::string out;
  } cases[] = {
      {"triples before pairs, th last, space folds into the code", "the thing",
       B({6, 28, 131, 31})},
      {"a run of five sets no flag, the space folds", "aaaaa b", B({2, 1, 5, 97, 226})},
      {"a run of 13 stores count 0", std::string(13, 'z') + "!", B({1, 0, 'z', '!'})},
      {"a run of 12", "x" + std::string(12, '-') + "x", B({'x', 1, 12, '-', 'x'})},
      {"a run in the last four bytes is left", "xaaaa", "xaaaa"},
      {"a run of four just inside", "xaaaay", B({'x', 1, 4, 'a', 'y'})},
      {"a high byte keeps every space", "x\x82 q y", "x\x82 q y"},
      {"a code byte already there: no codes, spaces still fold", "the\x03 end",
       B({2, 't', 'h', 'e', 3, 0xE5, 'n', 'd'})},
      {"two spaces: the second is folded into", "ab  c", B({2, 'a', 'b', 0xA0, 'c'})},
      {"a space at the end stays", "ab ", "ab "},
      {"CR is a code, case-sensitive", "CRcr", B({4, 15, 'c', 'r'})},
      {"every occurrence of a code", "inin", B({4, 5, 5})},
      {"empty line", "", ""},
      {"nothing to code", "xyz", "xyz"},
      {"a run of 128 or more counts as a high byte: spaces stay", std::string(130, '-') + " x",
       B({1, 130, '-', ' ', 'x'})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string s = c.in;
    hostbbs::CodeLine(s);
    EXPECT_EQ(c.out, s);
  }
}

// StoreText puts a carriage return after each line, so a 13 inside a coded line would split it in
// two. That is why a run of 13 is stored with count 0. The random lines mix words, runs, spaces, a
// high byte and a code byte to look for combinations that the table misses.
TEST(CodeLineTest, NeverLongerAndNeverACarriageReturnOrCodeGap) {
  // The fixed seed produces the same lines on each run, so a failure can be repeated.
  std::mt19937 gen(7);
  const char alphabet[] = "the and you ing CR   aaaa\x82\x03zq";
  for (int i = 0; i < 3000; ++i) {
    std::string s;
    const size_t n = gen() % 90;
    // The - 1 leaves out the terminating zero of the alphabet.
    for (size_t k = 0; k < n; ++k) s.push_back(alphabet[gen() % (sizeof alphabet - 1)]);
    std::string coded = s;
    hostbbs::CodeLine(coded);
    SCOPED_TRACE(s);
    EXPECT_LE(coded.size(), s.size());
    EXPECT_EQ(std::string::npos, coded.find('\r'));
  }
}

// Decoding has to tell apart what looks alike in the coded bytes: count 0 means 13, a count of 130
// is not a folded space, and a 3 that stood in the line already must not turn into "th".
TEST(CodeLineTest, DecodeLineGivesTheLineBack) {
  const std::string cases[] = {
      "the thing",
      "aaaaa b",
      std::string(13, 'z') + "!",
      "ab  c",
      "the\x03 end",
      "CRcr and you are coding the ing thing",
      std::string(130, '-') + " x",
      std::string(200, '=') + " the end " + std::string(40, ' ') + "x",
      "x\x82 q y",
      "",
  };
  for (const std::string& line : cases) {
    SCOPED_TRACE(line);
    std::string coded = line;
    hostbbs::CodeLine(coded);
    EXPECT_EQ(line, hostbbs::DecodeLine(coded));
  }
}

TEST(MessageTextTest, AddStopsAtTheLimitAndCutsLines) {
  hostbbs::MessageText t;
  hostbbs::NewMessageText(t);
  EXPECT_TRUE(hostbbs::AddTextLine(t, std::string(300, 'x')));
  // A line that is too long is cut to 255 characters and still accepted; false is kept for a text
  // that is full.
  EXPECT_EQ(255u, t.Lines[0].size());
  for (int i = 1; i < hostbbs::kMaxTextLines; ++i) ASSERT_TRUE(hostbbs::AddTextLine(t, "l"));
  EXPECT_FALSE(hostbbs::AddTextLine(t, "one too many"));
  EXPECT_EQ(hostbbs::kMaxTextLines, t.LineCount);
  auto owned = std::make_unique<hostbbs::MessageText>(t);
  hostbbs::FreeMessageText(owned);
  EXPECT_EQ(nullptr, owned);
}

// Each test gets an empty T.MSG with records of 256 bytes behind a 12-byte header. A stored block
// is a byte 1, the count of text bytes used, 250 bytes of text and the number of the next block,
// where 0 ends the chain.
class StoreTextTest : public hosttest::HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    ASSERT_EQ(0, hostbbs::LayOutEmptyRecordFile("T.MSG", 256, 12));
    hostbbs::RecordFileInit(rf);
    rf.path = "T.MSG";
    ASSERT_TRUE(hostbbs::RecordFileOpen(rf));
    hostbbs::NewMessageText(text);
  }
  void TearDown() override {
    hostbbs::RecordFileInit(rf);
    HostTest::TearDown();
  }
  void Lines(const std::vector<std::string>& lines) {
    for (const std::string& l : lines) ASSERT_TRUE(hostbbs::AddTextLine(text, l));
  }
  // Block n of the file as it is on disk.
  std::string Block(int32_t n) { return Bytes("T.MSG").substr(12 + (n - 1) * 256, 256); }
  static std::string Expected(const std::string& used, int32_t next) {
    std::string b = B({1, static_cast<int>(used.size())}) + used;
    // The count and type bytes plus 250 of text make 252; unused text bytes must be zero, and the
    // link follows with its low byte first.
    b.resize(252, '\0');
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<char>(next >> (8 * i)));
    return b;
  }

  hostbbs::RecordFile rf;
  hostbbs::MessageText text;
};

// The carriage return counts as text: 250 + 1 = 251 bytes, so the return alone spills into a
// second block. StoreText gives back the number of the first block.
TEST_F(StoreTextTest, ALineOf250TakesTwoBlocks) {
  Lines({std::string(250, 'x')});
  EXPECT_EQ(1, hostbbs::StoreText(rf, text, false));
  EXPECT_EQ(Expected(std::string(250, 'x'), 2), Block(1));
  EXPECT_EQ(Expected("\r", 0), Block(2));
  // The file grew by 32 records; the third is the head of the free chain.
  EXPECT_EQ(12u + 32 * 256, Bytes("T.MSG").size());
  EXPECT_EQ(3, hosttest::I32At(Bytes("T.MSG"), 8));
}

TEST_F(StoreTextTest, AStreamEndingAtABlockBoundaryEndsItsChain) {
  Lines({std::string(148, 'a'), std::string(100, 'b')});  // exactly 250 with both CRs
  EXPECT_EQ(1, hostbbs::StoreText(rf, text, false));
  // 148 + 1 + 100 + 1 fills the block exactly, so the link must be 0 and not name an empty second
  // block.
  EXPECT_EQ(Expected(std::string(148, 'a') + "\r" + std::string(100, 'b') + "\r", 0), Block(1));
  // Record 2 was never written: it is still the free chain's head.
  EXPECT_EQ(2, hosttest::I32At(Bytes("T.MSG"), 8));
  EXPECT_EQ('\xff', Block(2)[0]);
}

TEST_F(StoreTextTest, LinesRunOnAcrossBlocksInOrder) {
  Lines({std::string(200, '1'), std::string(200, '2'), "end"});
  EXPECT_EQ(1, hostbbs::StoreText(rf, text, false));
  // 201 + 201 + 4 = 406 bytes: the cut after 250 falls inside the second line, and the remaining
  // 156 go into block 2.
  const std::string stream = std::string(200, '1') + "\r" + std::string(200, '2') + "\rend\r";
  EXPECT_EQ(Expected(stream.substr(0, 250), 2), Block(1));
  EXPECT_EQ(Expected(stream.substr(250), 0), Block(2));
}

TEST_F(StoreTextTest, CompressCodesTheCallersLines) {
  Lines({"the thing", "aaaaa b", ""});
  EXPECT_EQ(1, hostbbs::StoreText(rf, text, true));
  EXPECT_EQ(Expected(B({6, 28, 131, 31, 13, 2, 1, 5, 97, 226, 13, 13}), 0), Block(1));
  // The coding is done in place, so after a compressed store the caller holds coded lines and must
  // not treat them as plain text.
  EXPECT_EQ(B({6, 28, 131, 31}), text.Lines[0]);
}

TEST_F(StoreTextTest, TheNextTextFollowsInTheSameFile) {
  Lines({"first"});
  EXPECT_EQ(1, hostbbs::StoreText(rf, text, false));
  hostbbs::NewMessageText(text);
  Lines({"second"});
  EXPECT_EQ(2, hostbbs::StoreText(rf, text, false));
  EXPECT_EQ(Expected("second\r", 0), Block(2));
  EXPECT_EQ(Expected("first\r", 0), Block(1));
}

TEST_F(StoreTextTest, AnEmptyTextStoresNothing) {
  const std::string before = Bytes("T.MSG");
  // 0 can stand for "nothing stored" because records are numbered from 1. The file does not even
  // grow.
  EXPECT_EQ(0, hostbbs::StoreText(rf, text, true));
  EXPECT_EQ(before, Bytes("T.MSG"));
}

TEST_F(StoreTextTest, ALockThatCannotBeHadStoresNothing) {
  Lines({"text"});
  hostbbs::SharedFiles().MultinodeEnabled = true;
  // Makes each lock attempt fail with 33. StoreText then has to report the failure and return 0
  // before it changes a byte of the file.
  platform::FileHooksForTest().fail = [](platform::FileOp op, const std::string&) {
    return op == platform::FileOp::kLock ? 33 : 0;
  };
  const std::string before = Bytes("T.MSG");
  EXPECT_EQ(0, hostbbs::StoreText(rf, text, false));
  EXPECT_EQ(before, Bytes("T.MSG"));
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ("LOCK Error 33 on file T.MSG", lines.back());
}

class LoadTextFileTest : public hosttest::HostTest {};

TEST_F(LoadTextFileTest, LinesCutAndCountedToTheLimit) {
  dir.Write("letter", "one\r\n" + std::string(90, 'w') + "\r\n\r\nlast\r\n");
  hostbbs::MessageText t;
  hostbbs::NewMessageText(t);
  // Starts at -1 so that the 0 checked below must have been set by LoadTextFile.
  int error = -1;
  EXPECT_TRUE(hostbbs::LoadTextFile("letter", 76, t, error));
  EXPECT_EQ(0, error);
  // The 90 letters are cut at the width of 76, not wrapped onto another line, and the blank line
  // is kept.
  EXPECT_EQ((std::vector<std::string>{"one", std::string(76, 'w'), "", "last"}), t.Lines);

  std::string many;
  for (int i = 0; i < 450; ++i) many += "line " + std::to_string(i) + "\n";
  dir.Write("long", many);
  hostbbs::NewMessageText(t);
  EXPECT_TRUE(hostbbs::LoadTextFile("long", 76, t, error));
  EXPECT_EQ(400, t.LineCount);
  EXPECT_EQ("line 399", t.Lines.back());

  hostbbs::NewMessageText(t);
  EXPECT_FALSE(hostbbs::LoadTextFile("missing", 76, t, error));
  EXPECT_EQ(2, error);
  EXPECT_EQ(0, t.LineCount);
}

}  // namespace
