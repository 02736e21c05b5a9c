/*
 * Feeds byte strings straight to a TelnetDecoder, with no socket between, and checks the data it
 * passes on, the replies it queues and whether it has seen a command. Decode runs one input
 * through a new decoder, whole or one byte per Feed call, and the tables expect the same result
 * either way, which shows that the decoder's state carries over between calls. A started decoder
 * makes an opening offer; a passive one only reacts.
 */
#include "platform/telnet_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

using namespace std::string_literals;

// What one input came to, gathered over all the Feed calls.
struct Decoded {
  std::string data;
  std::string replies;
  bool command_seen = false;
};

// Feeds `in` to a started decoder (or a passive one, which offers nothing), whole or
// byte by byte; the opening offer is taken off the replies first.
Decoded Decode(const std::string& in, bool split, bool passive = false) {
  platform::TelnetDecoder d;
  d.passive = passive;
  if (!passive) d.Start();
  // Start has queued the opening offer in the same string as later answers, so it is emptied
  // before the first Feed.
  d.replies.clear();
  Decoded got;
  uint8_t buf[1024];
  const auto* bytes = reinterpret_cast<const uint8_t*>(in.data());
  // An empty input gives a step of 0 when fed whole, but the loop is then not entered.
  size_t step = split ? 1 : in.size();
  for (size_t off = 0; off < in.size(); off += step) {
    int n = d.Feed(bytes + off, static_cast<int>(std::min(step, in.size() - off)), buf);
    got.data.append(reinterpret_cast<char*>(buf), static_cast<size_t>(n));
  }
  got.replies = d.replies;
  got.command_seen = d.CommandSeen();
  return got;
}

TEST(TelnetDecoder, OpeningOfferIsCharacterModeAndBinary) {
  platform::TelnetDecoder d;
  d.Start();
  // Four commands of three bytes. Without the s suffix the text would end at the first zero byte,
  // after 8 of the 12.
  EXPECT_EQ(d.replies, "\xff\xfb\x01\xff\xfb\x03\xff\xfb\x00\xff\xfd\x00"s);
}

TEST(TelnetDecoder, NegotiationIsTakenOutAndAnswered) {
  const std::string iac = "\xff"s;
  // Only a change is answered: echo is already on offer, so agreeing to it needs no reply, but
  // asking for it after a refusal does. After CR, one LF or NUL is dropped, and a byte in between
  // ends that: CR, doubled 0xFF, LF keeps the LF.
  struct Case {
    const char* what;
    std::string in;
    std::string data;
    std::string replies;
  } cases[] = {
      {"plain", "hello", "hello", ""},
      {"doubled 0xFF", "a" + iac + iac + "b",
       "a\xff"
       "b"s,
       ""},
      {"answers to our offer need no answer", iac + "\xfd\x01"s + iac + "\xfb\x00x"s, "x", ""},
      {"client offers window size", iac + "\xfb\x1fy"s, "y", iac + "\xfe\x1f"s},
      {"client asks us for terminal type", iac + "\xfd\x18z"s, "z", iac + "\xfc\x18"s},
      {"client offers suppress go-ahead", iac + "\xfb\x03w"s, "w", iac + "\xfd\x03"s},
      {"client asks us to echo after refusing it", iac + "\xfe\x01"s + iac + "\xfd\x01v"s, "v",
       iac + "\xfb\x01"s},
      {"subnegotiation skipped, 0xFF inside it too",
       iac + "\xfa\x18\x00VT" + iac + iac + "100"s + iac + "\xf0q"s, "q", ""},
      {"Enter as CR LF and CR NUL", "a\r\nb\r\0c"s, "a\rb\rc"s, ""},
      {"CR CR LF", "\r\r\n"s, "\r\r"s, ""},
      {"CR then doubled 0xFF then LF", "\r"s + iac + iac + "\n"s, "\r\xff\n"s, ""},
      {"NOP and GA ignored", iac + "\xf1"s + iac + "\xf9k"s, "k", ""},
      {"client agrees to binary, then stops", iac + "\xfb\x00"s + iac + "\xfc\x00m"s, "m",
       iac + "\xfe\x00"s},
      {"client takes our echo, then turns it off", iac + "\xfd\x01"s + iac + "\xfe\x01o"s, "o",
       iac + "\xfc\x01"s},
  };
  for (bool split : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (split ? " (byte by byte)" : ""));
      Decoded got = Decode(c.in, split);
      EXPECT_EQ(got.data, c.data);
      EXPECT_EQ(got.replies, c.replies);
    }
  }
}

// A passive decoder: a socket that may be a relay of plain bytes or a telnet client
// that the host has negotiated with already.
TEST(TelnetDecoder, PassiveStartsNothingAndPassesPlainBytes) {
  const std::string iac = "\xff"s;
  // 0xFF followed by a byte that is no command stays data. Two in a row become one, yet do not
  // count as a command, so command_seen stays false.
  struct Case {
    const char* what;
    std::string in;
    std::string data;
    std::string replies;
    bool command_seen;
  } cases[] = {
      {"plain", "hello", "hello", "", false},
      {"a plain 0xFF before a letter", "a" + iac + "b",
       "a\xff"s
       "b",
       "", false},
      {"a plain 0xFF before CR LF", iac + "\r\n"s, "\xff\r"s, "", false},
      {"two plain 0xFF bytes", iac + iac, "\xff"s, "", false},
      {"a client asks us to echo", "x" + iac + "\xfd\x01y"s, "xy", iac + "\xfb\x01"s, true},
      {"a client offers window size", iac + "\xfb\x1fz"s, "z", iac + "\xfe\x1f"s, true},
      {"NOP", iac + "\xf1k"s, "k", "", true},
  };
  for (bool split : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (split ? " (byte by byte)" : ""));
      Decoded got = Decode(c.in, split, true);
      EXPECT_EQ(got.data, c.data);
      EXPECT_EQ(got.replies, c.replies);
      EXPECT_EQ(got.command_seen, c.command_seen);
    }
  }
}

TEST(TelnetDecoder, DecodesInPlace) {
  platform::TelnetDecoder d;
  // Input and output share the buffer, which works as long as the output never gets ahead of the
  // input. Of 7 bytes 3 remain: the request goes and the doubled 0xFF shrinks to one.
  uint8_t buf[] = {'a', 0xff, 0xfd, 0x18, 'b', 0xff, 0xff};
  ASSERT_EQ(d.Feed(buf, sizeof buf, buf), 3);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 3), "ab\xff"s);
}

TEST(TelnetDecoder, RequestFloodKeepsRepliesBounded) {
  platform::TelnetDecoder d;
  std::string flood;
  // Two requests of three bytes, both to be refused, so the replies would reach 120000 bytes if
  // nothing held them back.
  for (int i = 0; i < 20000; ++i) flood += "\xff\xfd\x18\xff\xfb\x1f"s;
  uint8_t out[16];
  const auto* bytes = reinterpret_cast<const uint8_t*>(flood.data());
  // Steps of 6 hand over both commands whole; they carry no data, so nothing is written to `out`.
  for (size_t off = 0; off < flood.size(); off += 6) EXPECT_EQ(d.Feed(bytes + off, 6, out), 0);
  // The margin allows one three-byte answer to run past the limit.
  EXPECT_LE(d.replies.size(), platform::TelnetDecoder::kMaxReplies + 3);
  EXPECT_GT(d.replies.size(), 0u);
}

}  // namespace
