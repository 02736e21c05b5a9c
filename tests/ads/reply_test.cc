#include "ads/reply.h"

#include "ads/ads_log.h"
#include "ads_fixture.h"
#include "doorkit/door_session.h"

namespace adstest {
namespace {

class ReplyTest : public AdsTest {
 protected:
  void SetUp() override {
    AdsTest::SetUp();
    MakeDoor({"For Sale"});
    ads::Ads().CurrentCategory = 1;
    ads::Ads().CurrentAd = MakeAd({"JANE ROE", 19940301, "Bike"});
  }
  // Types five reply lines and the answer; returns the letter as it was written.
  std::string ReplyWith(const std::string& answer) {
    std::string letter;
    std::string name = ads::ReplyLetterFileName();
    platform::FileHooksForTest().fail = [&](platform::FileOp op, const std::string& path) {
      if (op == platform::FileOp::kDelete && path == name) letter = dir_.Read(name);
      return 0;
    };
    Type("one\rtwo\rthree\rfour\rfive\r" + answer);
    RunOk([] { ads::ReplyToAd(); });
    platform::FileHooksForTest().fail = nullptr;
    return letter;
  }
};

TEST_F(ReplyTest, LetterFileNamedForTheNode) {
  struct Case {
    int16_t node;
    const char* name;
  } cases[] = {{1, "answer.1"}, {3, "answer.3"}, {12, "answer.12"}, {1234, "answer.123"}};
  for (const Case& c : cases) {
    doorkit::Session().NodeNumber = c.node;
    EXPECT_EQ(ads::ReplyLetterFileName(), c.name);
  }
}

TEST_F(ReplyTest, OrdinaryLetterMailedThenDeletedAndLogged) {
  doorkit::Session().NodeNumber = 3;
  std::string letter = ReplyWith("s");
  std::string ruler = std::string("  ") + ads::kRuler70 + "\r\n";
  EXPECT_EQ(letter,
            "Hi JANE ROE,\r\n\r\nI replied to your ad entitled: Bike\r\n"
            "This is my reply:\r\n\r\n" +
                ruler + "  one\r\n  two\r\n  three\r\n  four\r\n  five\r\n" + ruler + "\r\n");
  EXPECT_FALSE(dir_.Exists("answer.3"));
  EXPECT_EQ(dir_.Read("zorvik.log"), "\r\nR 19940307 JOHN DOE replied to JANE ROE\r\n" + ruler +
                                         "  one\r\n  two\r\n  three\r\n  four\r\n  five\r\n" +
                                         ruler);
  EXPECT_TRUE(ScreenHas("You have 5 lines of 70 characters each to enter your reply."));
  EXPECT_TRUE(ScreenHas("Do you wish to save or abort this reply? [S or A]: S"));
  EXPECT_FALSE(dir_.Exists("lock.rec"));
}

TEST_F(ReplyTest, AnonymousLetterNamesTheReplier) {
  ads::Ads().CurrentAd.Anonymous = 1;
  std::string letter = ReplyWith("S");
  std::vector<std::string> lines;
  for (size_t s = 0, p; (p = letter.find("\r\n", s)) != std::string::npos; s = p + 2) {
    lines.push_back(letter.substr(s, p - s));
  }
  ASSERT_EQ(lines.size(), 18u);
  EXPECT_EQ(lines[0], "Hi JANE ROE,");
  EXPECT_EQ(lines[2], "JOHN DOE replied to your ad entitled: Bike");
  EXPECT_EQ(lines[3], "This is the reply that JOHN DOE sent:");
  EXPECT_EQ(lines[13], "If you wish to continue corresponding with JOHN DOE,");
  EXPECT_EQ(lines[17], "than silence!");
  // The log names the poster also for an anonymous ad.
  EXPECT_NE(dir_.Read("zorvik.log").find("replied to JANE ROE\r\n"), std::string::npos);
}

TEST_F(ReplyTest, AbortSendsAndLogsNothing) {
  std::string letter = ReplyWith("xa");
  EXPECT_EQ(letter, "");
  EXPECT_FALSE(dir_.Exists("answer.1"));
  EXPECT_EQ(dir_.Read("zorvik.log"), "");
}

TEST_F(ReplyTest, LongNamesAreCutToTwentyFive) {
  std::string poster = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123";
  ads::Ads().CurrentAd.PosterName = poster;
  std::string letter = ReplyWith("s");
  EXPECT_EQ(letter.substr(0, 30), "Hi " + poster.substr(0, 25) + ",\r");
  EXPECT_NE(dir_.Read("zorvik.log").find("replied to " + poster.substr(0, 25) + "\r\n"),
            std::string::npos);
}

}  // namespace
}  // namespace adstest
