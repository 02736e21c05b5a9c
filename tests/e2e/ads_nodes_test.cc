// Two doors on one ads directory: while one caller edits, deletes or lists, another
// node removes ads or takes the ads lock.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "ads/ad_record.h"
#include "e2e/local_door.h"

namespace {

using namespace e2e;

// Far more than the other node needs for a step, unless it waits for the lock.
constexpr int kOtherNodeMs = 10000;

std::string AdBytes(const std::string& poster, const std::string& heading) {
  ads::AdRecord ad;
  ad.PosterName = poster;
  time_t t = time(nullptr);
  struct tm tm;
  localtime_r(&t, &tm);
  ad.PostDate = (tm.tm_year + 1900) * 10000 + (tm.tm_mon + 1) * 100 + tm.tm_mday;
  ad.Heading = heading;
  ad.TextLines[0] = heading + " line";
  uint8_t buf[ads::kAdRecordSize];
  ads::EncodeAdRecord(ad, buf);
  return std::string(reinterpret_cast<char*>(buf), sizeof buf);
}

std::vector<std::string> Headings(const std::string& bytes) {
  std::vector<std::string> out;
  for (size_t off = 0; off + ads::kAdRecordSize <= bytes.size(); off += ads::kAdRecordSize) {
    out.push_back(
        ads::DecodeAdRecord(reinterpret_cast<const uint8_t*>(bytes.data()) + off).Heading);
  }
  return out;
}

// The sysop on the second node deletes ad 1 of For Sale and is back in the menu.
void SysopDeletesAdOne(LocalDoor& sysop) {
  ASSERT_TRUE(sysop.Step("3", "Please enter the number of your selection:"));
  ASSERT_TRUE(sysop.Step("1\r", "Which ad would you like to delete? [# or Q to Quit]:"));
  ASSERT_TRUE(sysop.Step("1\r", "Are you sure? [Y or N]:"));
  ASSERT_TRUE(sysop.Step("y", "Please Select a Function:"));
}

class AdsNodes : public ::testing::Test {
 protected:
  void SetUp() override { testsupport::CopyExamples(dir_.path()); }
  void WriteSale(const std::vector<std::pair<std::string, std::string>>& ads) {
    std::string bytes;
    for (const auto& [poster, heading] : ads) bytes += AdBytes(poster, heading);
    dir_.Write("For_Sale.DAT", bytes);
  }
  std::vector<std::string> Sale() { return Headings(ReadWholeFile(dir_.File("For_Sale.DAT"))); }
  TempDir dir_;
};

TEST_F(AdsNodes, AnEditFollowsTheAdWhenAnotherNodeRemovesAnEarlierOne) {
  WriteSale({{"JANE ROE", "janes"}, {"John Doe", "mine"}, {"John Doe", "other"}});
  LocalDoor caller(dir_, "John Doe", "caller.txt");
  LocalDoor sysop(dir_, "SYSOP", "sysop.txt");
  ASSERT_TRUE(sysop.Step("s", "Please Select a Function:"));

  ASSERT_TRUE(caller.Step("e", "In which area did you post the ad you would like to edit?"));
  ASSERT_TRUE(caller.Step("1", "Number of ad or <Enter> to quit:"));
  ASSERT_TRUE(caller.Step("2\r", "Would you like to edit this ad or delete it?"));
  ASSERT_TRUE(caller.Step("e", "Entry to edit or Q to quit:"));
  SysopDeletesAdOne(sysop);
  ASSERT_EQ(Sale(), (std::vector<std::string>{"mine", "other"}));

  // The caller's ad is now ad 1, and ad 2 is the caller's other ad.
  ASSERT_TRUE(caller.Step("a", "Please key your new header and press <Enter> when finished:"));
  ASSERT_TRUE(caller.Step("Changed\r", "A.   Changed"));
  EXPECT_EQ(Sale(), (std::vector<std::string>{"Changed", "other"}));

  // Now the sysop removes the caller's ad itself: the next change is not saved, and
  // the caller is told.
  SysopDeletesAdOne(sysop);
  ASSERT_TRUE(caller.Step("1", "Please key your new line and press <Enter> when finished:"));
  ASSERT_TRUE(caller.Step("lost\r",
                          "Sorry, this ad has been removed meanwhile: your change was "
                          "not saved."));
  EXPECT_EQ(Sale(), (std::vector<std::string>{"other"}));
  ASSERT_TRUE(caller.Step("\r", "In which area did you post the ad you would like to edit?"));
  ASSERT_TRUE(caller.Step("q", "Enter an Option:"));
  EXPECT_EQ(caller.Quit(), 0);
  ASSERT_TRUE(sysop.Step("4", "Enter an Option:"));
  EXPECT_EQ(sysop.Quit(), 0);
  EXPECT_FALSE(dir_.Exists("lock.rec"));
}

TEST_F(AdsNodes, ADeleteFollowsTheAdWhenAnotherNodeRemovesAnEarlierOne) {
  WriteSale({{"JANE ROE", "janes"}, {"John Doe", "mine"}, {"John Doe", "mine too"}});
  LocalDoor caller(dir_, "John Doe", "caller.txt");
  LocalDoor sysop(dir_, "SYSOP", "sysop.txt");
  ASSERT_TRUE(sysop.Step("s", "Please Select a Function:"));

  ASSERT_TRUE(caller.Step("e", "In which area did you post the ad you would like to edit?"));
  ASSERT_TRUE(caller.Step("1", "Number of ad or <Enter> to quit:"));
  ASSERT_TRUE(caller.Step("3\r", "Would you like to edit this ad or delete it?"));
  ASSERT_TRUE(caller.Step("d", "Are you sure? [Y or N]:"));
  SysopDeletesAdOne(sysop);
  ASSERT_TRUE(caller.Step("y", "In which area did you post the ad you would like to edit?"));
  EXPECT_EQ(Sale(), (std::vector<std::string>{"mine"}));

  // The chosen ad removed by the sysop before the caller confirms: the caller is told.
  ASSERT_TRUE(caller.Step("1", "Number of ad or <Enter> to quit:"));
  ASSERT_TRUE(caller.Step("1\r", "Would you like to edit this ad or delete it?"));
  ASSERT_TRUE(caller.Step("d", "Are you sure? [Y or N]:"));
  SysopDeletesAdOne(sysop);
  ASSERT_TRUE(caller.Step("y", "Sorry, this ad had already been removed."));
  EXPECT_EQ(Sale(), std::vector<std::string>{});
  ASSERT_TRUE(caller.Step("\r", "In which area did you post the ad you would like to edit?"));
  ASSERT_TRUE(caller.Step("q", "Enter an Option:"));
  EXPECT_EQ(caller.Quit(), 0);
  ASSERT_TRUE(sysop.Step("4", "Enter an Option:"));
  EXPECT_EQ(sysop.Quit(), 0);
}

// Which list the caller holds up, and how.
struct HeldList {
  const char* name;
  const char* user;  // the caller's name in DOOR.SYS
  bool xoff;         // XOFF; otherwise the caller stops reading
};

void PrintTo(const HeldList& h, std::ostream* os) { *os << h.name; }

// A remote caller on a socketpair (fd:3) whose list (own ads, or the sysop's list of
// posters) is far longer than what the line holds at once.
class HeldCaller : public AdsNodes, public ::testing::WithParamInterface<HeldList> {
 protected:
  void SetUp() override {
    AdsNodes::SetUp();
    std::string drop = kDoorSys;
    drop.replace(drop.find("Carl Caller"), 11, GetParam().user);
    WriteNode1(dir_, "GAP", "Remote BBS", "DOOR.SYS", drop);
    std::string bytes;
    for (int i = 1; i <= kOwnAds; ++i) bytes += AdBytes("Carl Caller", "ad " + std::to_string(i));
    dir_.Write("For_Sale.DAT", bytes);
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    int small = 4096;
    setsockopt(sv[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    setsockopt(sv[1], SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    caller_ = sv[1];
    door_ = std::make_unique<PtyProcess>(
        std::vector<std::string>{ZORVIK_BIN, "door.cfg"}, dir_.path(),
        testsupport::EnvList{{"ZORVIK_SCREEN_DUMP", dir_.File("caller.txt")},
                             {"ZORVIK_COM1", "fd:3"}},
        80, 25, sv[0]);
    close(sv[0]);
  }
  void TearDown() override {
    if (caller_ >= 0) close(caller_);
  }
  void Send(const std::string& bytes) {
    ASSERT_EQ(send(caller_, bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
  }
  // Reads what the door has sent, for up to `ms` (the sysop's pty is read meanwhile,
  // so that only the caller's line can hold the door up).
  void Read(int ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    do {
      ReadChunk();
      door_->WaitFor([](const std::string&) { return false; }, 5);
    } while (std::chrono::steady_clock::now() < end);
  }
  // Reads until the text (colours taken out) has come after `from`, and not a byte
  // further than the chunk that brought it.
  bool ReadUntil(const std::string& text, size_t from = 0) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kTimeoutMs);
    while (Seen().find(text, from) == std::string::npos) {
      if (std::chrono::steady_clock::now() > end) return false;
      if (!ReadChunk()) door_->WaitFor([](const std::string&) { return false; }, 5);
    }
    return true;
  }
  bool ReadChunk() {
    char buf[512];
    ssize_t n = recv(caller_, buf, sizeof buf, MSG_DONTWAIT);
    if (n <= 0) return false;
    raw_.append(buf, static_cast<size_t>(n));
    // The colour sequences taken out, as far as they have come whole.
    while (parsed_ < raw_.size()) {
      if (raw_[parsed_] != '\x1b') {
        seen_.push_back(raw_[parsed_++]);
        continue;
      }
      size_t i = parsed_ + 2;
      while (i < raw_.size() && !(raw_[i] >= 0x40 && raw_[i] <= 0x7e)) ++i;
      if (i >= raw_.size()) break;
      parsed_ = i + 1;
    }
    return true;
  }
  // What the caller has received, with the colour sequences taken out.
  const std::string& Seen() const { return seen_; }
  // The pty is drained while waiting for the other node, too.
  bool OtherNodeStep(LocalDoor& other, const std::string& keys, const std::string& text,
                     int timeout_ms) {
    other.pty().Send(keys);
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < end) {
      if (DumpHas(ReadWholeFile(dir_.File("other.txt")), text)) return true;
      other.pty().WaitFor([](const std::string&) { return false; }, 10);
      door_->WaitFor([](const std::string&) { return false; }, 1);
    }
    return false;
  }
  static constexpr int kOwnAds = 400;
  int caller_ = -1;
  std::string raw_;
  size_t parsed_ = 0;
  std::string seen_;
  std::unique_ptr<PtyProcess> door_;
};

// The caller holds the output in the middle of the list (XOFF, or by no longer
// reading); another node opens a category meanwhile, which takes the ads lock.
TEST_P(HeldCaller, DoesNotHoldUpTheOtherNodes) {
  const bool sysop = std::string(GetParam().user) == "SYSOP";
  const std::string last =
      sysop ? "  " + std::to_string(kOwnAds) + ". ad " + std::to_string(kOwnAds) +
                  " -> Posted by : Carl Caller\r\n"
            : "   " + std::to_string(kOwnAds) + ". ad " + std::to_string(kOwnAds) + "\r\n";
  ASSERT_TRUE(ReadUntil("Enter an Option: "));
  if (sysop) {
    Send("s");
    ASSERT_TRUE(ReadUntil("Please Select a Function:"));
    Send("1");
    ASSERT_TRUE(ReadUntil("Please enter the number of your selection: "));
    Send("1\r");
  } else {
    Send("e");
    ASSERT_TRUE(ReadUntil("In which area did you post the ad you would like to edit?"));
    Send("1");
  }
  // From the first line of the list on, the caller reads nothing more for a while:
  // the door can send only what the line holds.
  ASSERT_TRUE(ReadUntil(sysop ? "  1. ad 1 -> Posted by : Carl Caller\r\n" : "   1. ad 1\r\n"));
  if (GetParam().xoff) {
    // XOFF, and then everything that comes is read: the door must stop by itself.
    Send("\x13");
    size_t held = 0;
    for (int i = 0; i < 30 && raw_.size() != held; ++i) {
      held = raw_.size();
      Read(300);
    }
    ASSERT_EQ(raw_.size(), held) << "output went on after XOFF";
  } else {
    door_->WaitFor([](const std::string&) { return false; }, 300);
  }
  ASSERT_EQ(Seen().find(last), std::string::npos)
      << "the list was through before the caller held it";

  LocalDoor other(dir_, "Other Node", "other.txt");
  ASSERT_TRUE(
      OtherNodeStep(other, "r", "In which area would you like to view the ads?", kOtherNodeMs));
  EXPECT_TRUE(OtherNodeStep(other, "1", "Enter number or Q to quit:", kOtherNodeMs))
      << "the other node waited for the lock the held caller's node kept";
  EXPECT_TRUE(
      OtherNodeStep(other, "q\r", "In which area would you like to view the ads?", kOtherNodeMs));
  EXPECT_TRUE(OtherNodeStep(other, "q", "Enter an Option:", kOtherNodeMs));
  other.pty().Send("q");
  EXPECT_EQ(other.pty().Wait(kTimeoutMs), 0);

  // The caller lets the output go on: the whole list, then the prompt after it.
  if (GetParam().xoff) Send("\x11");
  size_t before = Seen().size();
  if (sysop) {
    ASSERT_TRUE(ReadUntil("Press <Enter> to continue"));
    EXPECT_NE(Seen().find(last), std::string::npos);
    Send("\r");
    ASSERT_TRUE(ReadUntil("Please Select a Function:", before));
    before = Seen().size();
    Send("4");
  } else {
    ASSERT_TRUE(ReadUntil("Number of ad or <Enter> to quit: "));
    EXPECT_NE(Seen().find(last), std::string::npos);
    Send("\r");
    ASSERT_TRUE(ReadUntil("In which area did you post the ad you would like to edit?", before));
    before = Seen().size();
    Send("q");
  }
  ASSERT_TRUE(ReadUntil("Enter an Option: ", before));
  Send("q");
  ASSERT_TRUE(ReadUntil("Please wait for a moment...", before));
  EXPECT_EQ(door_->Wait(kTimeoutMs), 0);
  EXPECT_FALSE(dir_.Exists("lock.rec"));
}

const HeldList kHeldLists[] = {
    {"OwnAdsXoff", "Carl Caller", true},
    {"OwnAdsNotRead", "Carl Caller", false},
    {"PosterListXoff", "SYSOP", true},
    {"PosterListNotRead", "SYSOP", false},
};
INSTANTIATE_TEST_SUITE_P(Lists, HeldCaller, ::testing::ValuesIn(kHeldLists),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
