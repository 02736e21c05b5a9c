/*
 * Checks how text files are split into lines and tokens. Each test writes a small file into a
 * temporary directory, opens it by relative name, and compares successive reads with the expected
 * strings, including reads made after the data has run out.
 */
#include "platform/text_file.h"

#include <gtest/gtest.h>

#include "support/door_harness.h"

namespace {

std::vector<std::string> Lines(const std::string& content, int count) {
  testsupport::TempDir dir;
  dir.Write("f.txt", content);
  platform::TextFile tf;
  // The file was written as f.txt, so on a case-sensitive file system this passes only if the
  // lookup ignores case.
  EXPECT_EQ(platform::TextOpenRead("F.TXT", tf), 0);
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) {
    std::string line;
    platform::TextReadLine(tf, line);
    out.push_back(line);
  }
  EXPECT_EQ(platform::TextClose(tf), 0);
  return out;
}

TEST(TextFile, LinesEndAtCrCrLfOrLoneLfAndCtrlZEndsTheFile) {
  struct Case {
    const char* name;
    std::string content;
    std::vector<std::string> lines;
  } cases[] = {
      {"cr lf", "one\r\ntwo\r\n", {"one", "two", ""}},
      {"lf only", "one\ntwo\n", {"one", "two", ""}},
      {"cr only", "one\rtwo\r", {"one", "two", ""}},
      {"mixed", "one\r\ntwo\nthree\rfour", {"one", "two", "three", "four", ""}},
      {"empty lines", "\n\r\n\rx", {"", "", "", "x"}},
      {"ctrl-z", "one\r\ntw\x1ao\r\nthree", {"one", "tw", "", ""}},
      {"no end", "last", {"last", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The expected list sets the number of reads, so a final "" in it stands for a read past the
    // end.
    EXPECT_EQ(Lines(c.content, static_cast<int>(c.lines.size())), c.lines);
  }
}

TEST(TextFile, LongLinesAreCutAndTheirRestSkipped) {
  auto lines = Lines(std::string(300, 'a') + "\r\nnext\r\n", 2);
  // Of the 300 characters 255 are kept; the other 45 must not turn up as the next line.
  EXPECT_EQ(lines[0], std::string(255, 'a'));
  EXPECT_EQ(lines[1], "next");
}

TEST(TextFile, TokensSkipBlankLinesAndTheRestOfTheirLine) {
  testsupport::TempDir dir;
  dir.Write("n.txt",
            "\r\n\r\n  38400 BAUD,N,8,1\r\n12\n\x1a"
            "99");
  platform::TextFile tf;
  ASSERT_EQ(platform::TextOpenRead("n.txt", tf), 0);
  std::string token;
  platform::TextReadToken(tf, token);
  EXPECT_EQ(token, "38400");
  // This read has to drop " BAUD,N,8,1" before it can reach 12.
  platform::TextReadToken(tf, token);
  EXPECT_EQ(token, "12");
  platform::TextReadToken(tf, token);
  EXPECT_EQ(token, "");  // Ctrl-Z ended the file
  EXPECT_EQ(platform::TextClose(tf), 0);
}

}  // namespace
