/*
 * Checks how ParseEchoSettings turns the text of ads-echo.cfg into an EchoSettings, and how it
 * names the fault when it cannot. The tests all start from kGood: one reads it as it stands, one
 * adds a Netmail line, and one swaps a part of it for something wrong. The error texts carry line
 * numbers, so the order of the lines in kGood matters to the last of them.
 */
#include "ads/echo_settings.h"

#include <gtest/gtest.h>

#include <string>

#include "replaced.h"

namespace {

const char* const kGood =
    "; joined to the ads area\r\n"
    "Area       ZORVIK.ADS\n"
    "address    2:250/1.7   ; the door's point\n"
    "\n"
    "Board      Zorvik Test BBS\n"
    "Link       2:250/2\n"
    "LINK\t2:251/3\n"
    "Inbound    /var/spool/binkd/inbound\n"
    "Outbound   /var/spool/binkd/outbound\n"
    "Map        Computers = Computing\n"
    "Unknown    Miscellaneous\n";

TEST(EchoSettingsTest, EverySettingRead) {
  ads::EchoSettings s;
  std::string error;
  ASSERT_TRUE(ads::ParseEchoSettings(kGood, s, error)) << error;
  EXPECT_EQ(s.area, "ZORVIK.ADS");
  EXPECT_EQ(s.address, (ads::FtnAddress{2, 250, 1, 7}));
  EXPECT_EQ(s.board, "Zorvik Test BBS");
  ASSERT_EQ(s.links.size(), 2u);
  EXPECT_EQ(s.links[1], (ads::FtnAddress{2, 251, 3, 0}));
  EXPECT_EQ(s.inbound, "/var/spool/binkd/inbound");
  EXPECT_EQ(s.outbound, "/var/spool/binkd/outbound");
  ASSERT_EQ(s.category_map.size(), 1u);
  EXPECT_EQ(s.category_map[0].first, "Computers");
  EXPECT_EQ(s.category_map[0].second, "Computing");
  EXPECT_EQ(s.unknown_category, "Miscellaneous");
  // Without a Netmail line there is no route.
  EXPECT_EQ(s.netmail, ads::NetmailRoute::kNone);
}

TEST(EchoSettingsTest, TheNetmailRoute) {
  const struct {
    const char* line;
    ads::NetmailRoute route;
    ads::FtnAddress via;
  } cases[] = {{"Netmail direct", ads::NetmailRoute::kDirect, {}},
               {"NETMAIL  Direct ; to each board itself", ads::NetmailRoute::kDirect, {}},
               {"netmail via  2:250/2.1", ads::NetmailRoute::kVia, {2, 250, 2, 1}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    ads::EchoSettings s;
    std::string error;
    ASSERT_TRUE(ads::ParseEchoSettings(std::string(kGood) + c.line + "\n", s, error)) << error;
    EXPECT_EQ(s.netmail, c.route);
    // A direct route leaves the via address at its default.
    EXPECT_EQ(s.netmail_via, c.via);
  }
}

TEST(EchoSettingsTest, BadSettingsNamed) {
  // A replacement without a line end keeps the later lines at their numbers, so the last line is
  // still 11.
  const auto with = [](std::string_view part, std::string_view instead) {
    return adstest::Replaced(kGood, part, instead);
  };
  const struct {
    std::string text;
    const char* error;
  } cases[] = {
      {with("Area       ZORVIK.ADS", ""), "ads-echo.cfg: no Area line"},
      {with("Link       2:250/2\nLINK\t2:251/3\n", ""), "ads-echo.cfg: no Link line"},
      {with("Outbound   /var/spool/binkd/outbound", "; none"), "ads-echo.cfg: no Outbound line"},
      {with("Link       2:250/2", "Link 2:250"),
       "ads-echo.cfg line 6: \"2:250\" is no FTN address"},
      {with("Board      Zorvik Test BBS", "Board"), "ads-echo.cfg line 5: BOARD without a value"},
      {with("Board      Zorvik Test BBS", "Board Zorvik\x1b[2J"),
       "ads-echo.cfg line 5: control characters in BOARD"},
      {with("Map        Computers = Computing", "Map Computers"),
       "ads-echo.cfg line 10: Map needs NETWORK=LOCAL"},
      {with("Unknown    Miscellaneous", "Password secret"),
       "ads-echo.cfg line 11: unknown setting PASSWORD"},
      {with("Unknown    Miscellaneous", "Netmail sideways"),
       "ads-echo.cfg line 11: Netmail needs \"direct\" or \"via\" and an FTN address"},
      {with("Unknown    Miscellaneous", "Netmail via 2:250"),
       "ads-echo.cfg line 11: Netmail needs \"direct\" or \"via\" and an FTN address"},
      {with("Unknown    Miscellaneous", "Netmail direct 2:250/2"),
       "ads-echo.cfg line 11: Netmail needs \"direct\" or \"via\" and an FTN address"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ads::EchoSettings s;
    // A marker: settings that fail to parse must leave the caller's structure as it was, even
    // where the Area line before the fault was good.
    s.area = "untouched";
    std::string error;
    EXPECT_FALSE(ads::ParseEchoSettings(c.text, s, error));
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(s.area, "untouched");
  }
}

}  // namespace
