/*
 * Pins how an ad becomes a packed echo message and how it is read back from one. Ad() supplies a
 * filled-in ad and Message() packs it between two fixed addresses; the tests change either the ad
 * before packing or the packed message before ReadEchoAd parses it. The exact text is fixed once,
 * and the other message tests cover round trips, removal of control bytes, refusals and line
 * wrapping. ParseNetNodes is also driven directly with lists of net/node pairs.
 */
#include "ads/echo_message.h"

#include <gtest/gtest.h>

#include <string>

#include "replaced.h"

namespace {

using ads::EchoAd;
using ads::EchoAdKind;
using ads::NetNode;

const ads::FtnAddress kFrom{2, 250, 1, 0};
const ads::FtnAddress kTo{2, 251, 3, 0};

// Each call builds a new ad, so a test can change fields without touching another. The lines
// include leading blanks, an empty line and one that starts with --- like a tear line; the round
// trip has to keep all of them as text. origin_address is not set here, yet the packed origin line
// still names 2:250/1.
EchoAd Ad() {
  EchoAd ad;
  ad.area = "ZORVIK.ADS";
  ad.msgid = "2:250/1 0000002a";
  ad.ad_id = "2:250/1 00000029";
  ad.kind = EchoAdKind::kEdit;
  ad.category = "For Sale";
  ad.post_date = 19940307;
  ad.poster = "JANE ROE";
  ad.heading = "Bike";
  ad.lines = {"Red bike,", "  three gears", "", "--- call me", "Jane"};
  ad.origin_board = "Board A";
  ad.seen_by = {{250, 1}, {251, 3}};
  ad.path = {{250, 1}};
  return ad;
}

ads::PackedMessage Message(const EchoAd& ad) {
  return ads::MakeEchoMessage(ad, kFrom, kTo, "07 Mar 94  10:00:00");
}

TEST(EchoMessageTest, TextOfAnEdit) {
  const ads::PackedMessage m = Message(Ad());
  EXPECT_EQ(m.from, "JANE ROE");
  EXPECT_EQ(m.to, "All");
  EXPECT_EQ(m.subject, "Bike");
  EXPECT_EQ(m.orig_net, 250);
  EXPECT_EQ(m.dest_node, 3);
  // Rows end in a bare \r, and those that start with \x01 are control lines that carry the ad's
  // fields. The user's own "--- call me" stays ahead of the real tear line, so a reader can't end
  // the ad at the first row that starts with ---.
  EXPECT_EQ(m.text,
            "AREA:ZORVIK.ADS\r"
            "\x01MSGID: 2:250/1 0000002a\r"
            "\x01ZADS-AD: 2:250/1 00000029\r"
            "\x01ZADS-KIND: EDIT\r"
            "\x01ZADS-CATEGORY: For Sale\r"
            "\x01ZADS-DATE: 19940307\r"
            "\x01ZADS-ANON: 0\r"
            "Red bike,\r  three gears\r\r--- call me\rJane\r"
            "--- ZORVIK\r"
            " * Origin: Board A (2:250/1)\r"
            "SEEN-BY: 250/1 251/3\r"
            "\x01PATH: 250/1\r");
}

TEST(EchoMessageTest, EveryKindReadsBack) {
  for (EchoAdKind kind : {EchoAdKind::kNew, EchoAdKind::kEdit, EchoAdKind::kRemove}) {
    SCOPED_TRACE(static_cast<int>(kind));
    EchoAd ad = Ad();
    ad.kind = kind;
    EchoAd back;
    std::string error;
    // The assert ends the test on a refused message, so the fields of an unfilled ad are not
    // compared.
    ASSERT_TRUE(ads::ReadEchoAd(Message(ad), back, error)) << error;
    EXPECT_EQ(back.kind, kind);
    EXPECT_EQ(back.area, ad.area);
    EXPECT_EQ(back.msgid, ad.msgid);
    EXPECT_EQ(back.ad_id, ad.ad_id);
    EXPECT_EQ(back.category, ad.category);
    EXPECT_EQ(back.post_date, ad.post_date);
    EXPECT_FALSE(back.anonymous);
    EXPECT_EQ(back.poster, ad.poster);
    EXPECT_EQ(back.heading, ad.heading);
    // A removal carries no lines.
    EXPECT_EQ(back.lines, kind == EchoAdKind::kRemove ? EchoAd().lines : ad.lines);
    EXPECT_EQ(back.origin_board, "Board A");
    EXPECT_EQ(back.origin_address, "2:250/1");
    EXPECT_EQ(back.seen_by, ad.seen_by);
    EXPECT_EQ(back.path, ad.path);
  }
}

TEST(EchoMessageTest, AnonymousAdLeavesWithoutItsPoster) {
  EchoAd ad = Ad();
  ad.anonymous = true;
  const ads::PackedMessage m = Message(ad);
  EXPECT_EQ(m.from, "Anonymous");
  EXPECT_EQ(m.text.find("JANE"), std::string::npos);
  EXPECT_NE(m.text.find("\x01ZADS-ANON: 1\r"), std::string::npos);

  // A board that sends a name with the anonymous flag still has it shown as Anonymous.
  ads::PackedMessage named = Message(Ad());
  // Swaps the 7 characters "ANON: 0" for a value other than 0 or 1. It still counts as anonymous,
  // and the name in the from field is then not taken over.
  named.text.replace(named.text.find("ANON: 0"), 7, "ANON: yes");
  EchoAd back;
  std::string error;
  ASSERT_TRUE(ads::ReadEchoAd(named, back, error)) << error;
  EXPECT_TRUE(back.anonymous);
  EXPECT_EQ(back.poster, "Anonymous");
}

TEST(EchoMessageTest, NetworkTextsStrippedAndCut) {
  ads::PackedMessage m = Message(Ad());
  // Just the control bytes go. The printable rest of an escape sequence stays, so \x1b[2J leaves
  // [2J in the name.
  m.from = "JANE\x1b[2J ROE\x07";
  m.subject = "Bike\x1b" + std::string(40, 'h');
  m.text =
      "AREA: ZORVIK.ADS \r\n"
      "\x01MSGID: 2:250/1 1\r"
      "\x01ZADS-AD:  2:250/1 1 \x1b\r"
      "\x01ZADS-KIND: NEW\r"
      "\x01ZADS-CATEGORY: For\x1b[31m Sale" +
      std::string(40, 'c') +
      "\r"
      "\x01ZADS-DATE: 19940307\r"
      "\x01UNKNOWN-KLUDGE \x02\x03 garbage\r"
      "a\x1b[H\tb" +
      std::string(80, 'x') +
      "\r\n"
      "2\r3\r4\r5\r6 is too many\r"
      " * Origin: not the last origin (9:9/9)\r"
      "--- ZORVIK\r"
      " * Origin: Board\x1b A (2:250/1)\r"
      "SEEN-BY: 250/1\r";
  EchoAd back;
  std::string error;
  ASSERT_TRUE(ads::ReadEchoAd(m, back, error)) << error;
  EXPECT_EQ(back.area, "ZORVIK.ADS");
  // The blank before the \x1b is gone too, so blanks at the end are trimmed with the control byte
  // already out of the way.
  EXPECT_EQ(back.ad_id, "2:250/1 1");
  EXPECT_EQ(back.poster, "JANE[2J ROE");
  // Cut to 30 characters: the 4 of "Bike" and 26 of the 40 h's.
  EXPECT_EQ(back.heading, "Bike" + std::string(26, 'h'));
  // The same limit of 30, counted after stripping: "For[31m Sale" is 12 characters, which leaves
  // room for 18 c's.
  EXPECT_EQ(back.category, "For[31m Sale" + std::string(18, 'c'));
  // Ad lines are cut at 70: the escape and the tab drop out, "a[Hb" takes 4 and 66 x's fill the
  // rest.
  EXPECT_EQ(back.lines[0], "a[Hb" + std::string(66, 'x'));
  EXPECT_EQ(back.lines[4], "5");
  // Two rows look like an origin line. The later one, after the tear line, gives the board name.
  EXPECT_EQ(back.origin_board, "Board A");
  EXPECT_EQ(back.seen_by, (std::vector<NetNode>{{250, 1}}));

  // A cut that ends on a blank leaves none at the end, so the text reads back the same
  // when sent on.
  EchoAd cut = Ad();
  // With a limit of 30, the cut keeps the 29 c's and the blank after them; trimming that blank
  // leaves 29.
  cut.category = std::string(29, 'c') + " and more";
  ASSERT_TRUE(ads::ReadEchoAd(Message(cut), back, error)) << error;
  EXPECT_EQ(back.category, std::string(29, 'c'));
  EchoAd again;
  ASSERT_TRUE(ads::ReadEchoAd(Message(back), again, error)) << error;
  EXPECT_EQ(again.category, back.category);
}

TEST(EchoMessageTest, MessagesThatAreNoAdRefused) {
  const std::string good = Message(Ad()).text;
  const auto without = [&](std::string_view part) { return adstest::Replaced(good, part, ""); };
  const auto with = [&](std::string_view part, std::string_view instead) {
    return adstest::Replaced(good, part, instead);
  };
  // Each text is a good message with one thing broken, apart from the empty one, and error is the
  // exact wording expected for it. An identity of two \x1b bytes is empty once stripped, so it
  // counts as missing. EDITED shows that the kind must match as a whole word, and the 13-digit
  // date that digits alone are not enough.
  struct Case {
    std::string text;
    const char* error;
  } cases[] = {
      {"", "no AREA line"},
      {without("AREA:ZORVIK.ADS\r"), "no AREA line"},
      {without("\x01MSGID: 2:250/1 0000002a\r"), "no MSGID or ad identity"},
      {with("ZADS-AD: 2:250/1 00000029", "ZADS-AD: \x1b\x1b"), "no MSGID or ad identity"},
      {with("ZADS-KIND: EDIT", "ZADS-KIND: EDITED"), "an unknown kind of ad message"},
      {without("\x01ZADS-KIND: EDIT\r"), "an unknown kind of ad message"},
      {with("ZADS-DATE: 19940307", "ZADS-DATE: 1994-03-07"), "a post date that is no number"},
      {with("ZADS-DATE: 19940307", "ZADS-DATE: 1994030700000"), "a post date that is no number"},
      {without("\x01ZADS-CATEGORY: For Sale\r"), "a new ad or edit without a category"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ads::PackedMessage m = Message(Ad());
    m.text = c.text;
    EchoAd back;
    // A marker value: a refused message must leave the caller's ad as it was, even when the fault
    // is found late in the text.
    back.heading = "untouched";
    std::string error;
    EXPECT_FALSE(ads::ReadEchoAd(m, back, error));
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(back.heading, "untouched");
  }
}

TEST(EchoMessageTest, LongSeenByWrappedAndReadBack) {
  EchoAd ad = Ad();
  ad.seen_by.clear();
  // Nodes 0 to 59 spread over nets 100 to 108, seven to a net. Even with each net written once the
  // list needs 206 characters, so it can't fit on one line.
  for (uint16_t i = 0; i < 60; ++i) ad.seen_by.push_back({static_cast<uint16_t>(100 + i / 7), i});
  const ads::PackedMessage m = Message(ad);
  size_t start = 0, lines = 0;
  while (start < m.text.size()) {
    const size_t cr = m.text.find('\r', start);
    // The length leaves out the \r itself. The walk steps from one \r to the next, so it relies on
    // the text ending in one.
    EXPECT_LE(cr - start, 79u);
    if (m.text.compare(start, 8, "SEEN-BY:") == 0) ++lines;
    start = cr + 1;
  }
  EXPECT_GT(lines, 1u);
  EchoAd back;
  std::string error;
  ASSERT_TRUE(ads::ReadEchoAd(m, back, error)) << error;
  EXPECT_EQ(back.seen_by, ad.seen_by);
}

// A bare number belongs to the net named before it: "250/1 2" gives 250/1 and 250/2. In the third
// list 7 is dropped because no net has been named yet, x, 2/ and /3 because they are incomplete,
// and 99999 and 70000 because they exceed 65535. The 4 after them still becomes 250/4, so a bad
// entry doesn't end the list.
TEST(EchoMessageTest, NetNodeLists) {
  struct Case {
    const char* text;
    std::vector<NetNode> want;
  } cases[] = {
      {"250/1 2 251/3", {{250, 1}, {250, 2}, {251, 3}}},
      {"  250/1   2  ", {{250, 1}, {250, 2}}},
      {"7 250/1 x 2/ /3 99999 250/70000 4", {{250, 1}, {250, 4}}},
      {"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<NetNode> got;
    ads::ParseNetNodes(c.text, got);
    EXPECT_EQ(got, c.want);
  }
  // 2000 valid, distinct nodes: the parser stops growing the list at its limit instead of refusing
  // it.
  std::string many;
  for (int i = 0; i < 2000; ++i) many += "1/" + std::to_string(i) + " ";
  std::vector<NetNode> got;
  ads::ParseNetNodes(many, got);
  EXPECT_EQ(got.size(), ads::kEchoMaxNetNodes);
}

}  // namespace
