// Boards of an ads echo area for the end-to-end tests: the network of binkd boards
// with the bundled examples as each door, and a caller's post, edit and delete there
// through the built door.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "e2e/local_door.h"
#include "support/binkd_network.h"

namespace e2e {

using testsupport::BinkdBoard;
using testsupport::BinkdNetwork;

// Two boards, A and B, linked with the session passwords given; their doors the
// examples; the binkd of board `serving` (B unless told) serving.
class TwoBoards {
 public:
  // `b_settings`: more lines for B's ads-echo.cfg.
  TwoBoards(const std::string& a_password, const std::string& b_password, int serving = 1,
            const std::string& b_settings = "")
      : net_(2) {
    net_.Link(0, 1, a_password, b_password);
    if (!b_settings.empty()) net_.AddEchoSetting(1, b_settings);
    net_.WriteSettings();
    for (int i = 0; i < 2; ++i) testsupport::CopyExamples(net_.board(i).door);
    std::string error;
    started_ = net_.StartServer(serving, error);
    EXPECT_TRUE(started_) << error;
  }
  BinkdNetwork& net() { return net_; }
  const BinkdBoard& a() const { return net_.board(0); }
  const BinkdBoard& b() const { return net_.board(1); }
  bool started() const { return started_; }

 private:
  BinkdNetwork net_;
  bool started_ = false;
};

// A caller of `board`'s door posts an ad in For Sale, as the caller named.
inline void PostAd(const BinkdBoard& board, const std::string& caller, const std::string& heading,
                   bool anonymous) {
  testsupport::TempDir screens;
  LocalDoor door(screens, LocalStart{.cwd = board.door});
  ASSERT_TRUE(door.LogOn(caller));
  ASSERT_TRUE(door.Step("p", "In which area would you like to post your ad?"));
  ASSERT_TRUE(door.Step("1", "Do you wish to remain anonymous? [Y or N]: "));
  ASSERT_TRUE(door.Step(anonymous ? "y" : "n", "HEADING: "));
  ASSERT_TRUE(door.Step(heading + "\r", "Line 1: "));
  ASSERT_TRUE(door.Step("Hardly used, collect it yourself.\r\r\r\r\r",
                        "Do you wish to save or abort this ad? [S or A]: "));
  ASSERT_TRUE(door.Step("s", "In which area would you like to post your ad?"));
  ASSERT_TRUE(door.Step("q", "Enter an Option:"));
  EXPECT_EQ(door.Quit(), 0);
}

// A caller of `board`'s door picks their ad `number` of For Sale (as the list of
// their own ads numbers it) to edit or delete, `then` types the rest, and the door is
// quit.
inline void WithOwnAd(const BinkdBoard& board, const std::string& caller, int number,
                      const std::function<void(LocalDoor&)>& then) {
  testsupport::TempDir screens;
  LocalDoor door(screens, LocalStart{.cwd = board.door});
  ASSERT_TRUE(door.LogOn(caller));
  ASSERT_TRUE(door.Step("e", "In which area did you post the ad you would like to edit?"));
  ASSERT_TRUE(door.Step("1", "Number of ad or <Enter> to quit: "));
  ASSERT_TRUE(door.Step(std::to_string(number) + "\r", "[E or D]: "));
  ASSERT_NO_FATAL_FAILURE(then(door));
  ASSERT_TRUE(door.Step("q", "Enter an Option:"));
  EXPECT_EQ(door.Quit(), 0);
}

// The caller's ad `number` gets the heading `heading`.
inline void EditHeading(const BinkdBoard& board, const std::string& caller, int number,
                        const std::string& heading) {
  WithOwnAd(board, caller, number, [&](LocalDoor& door) {
    ASSERT_TRUE(door.Step("e", "Entry to edit or Q to quit: "));
    ASSERT_TRUE(door.Step("a", "Please key your new header and press <Enter> when finished:"));
    ASSERT_TRUE(door.Step(heading + "\r", "A.   " + heading));
    ASSERT_TRUE(door.Step("q", "In which area did you post the ad you would like to edit?"));
  });
}

// The caller's ad `number` is deleted.
inline void DeleteOwnAd(const BinkdBoard& board, const std::string& caller, int number) {
  WithOwnAd(board, caller, number, [&](LocalDoor& door) {
    ASSERT_TRUE(door.Step("d", "Are you sure? [Y or N]: "));
    ASSERT_TRUE(door.Step("y", "In which area did you post the ad you would like to edit?"));
  });
}

}  // namespace e2e
