/*
 * Feeds byte strings to two key decoders and compares what collects in their `out` queue.
 * `KeyDecoder` turns terminal sequences and UTF-8 into PC keys and code page 437 bytes, while
 * `CallerKeyDecoder` drops the sequences and brings line endings down to CR. Both are driven
 * alike: `Feed` for each byte, `Timeout` for the pause after them, then a look at `out`. A
 * sequence may stay half read in `pending` between bytes, so two tests also push long streams
 * through and check its size after each byte.
 */
#include "platform/key_decoder.h"

#include <gtest/gtest.h>

namespace {

// Uses a fresh decoder for each call, so no half-read sequence carries over from one case to the
// next. The closing `Timeout` makes the result include what the decoder gives up only once input
// pauses.
std::string Decode(std::string_view bytes) {
  platform::KeyDecoder d;
  for (char c : bytes) d.Feed(static_cast<uint8_t>(c));
  d.Timeout();
  return std::string(d.out.begin(), d.out.end());
}

// An extended key is two bytes, NUL and then the scan code: `Ext(0x3B)` is 00 3B. The explicit
// length 1 is needed, because a plain "\0" would be read as an empty string and the prefix would
// be lost.
std::string Ext(uint8_t scan) { return std::string("\0", 1) + static_cast<char>(scan); }

// The Alt-D literals are split in two because a hex escape takes in every hex digit after it, and
// "d" is one. A NUL typed by the user has to come out as `Ext(0x03)`: passed on bare, NUL and "C"
// (0x43) would read as `Ext(0x43)`, which is F9. In the runaway case the "q" ends the overlong
// sequence and is dropped with it, so only "z" is left.
TEST(KeyDecoder, TerminalSequencesBecomePcKeys) {
  struct Case {
    const char* name;
    // A `std::string` keeps its length, so a case may hold NUL bytes; a `const char*` would end at
    // the first one.
    std::string in;
    std::string out;
  } cases[] = {
      {"plain", "aZ1", "aZ1"},
      {"enter and backspace", "\r\x7f\b", "\r\b\b"},
      {"line feed of type-ahead is Enter", "ab\n", "ab\r"},
      {"F6", "\x1b[17~", Ext(0x40)},
      {"F7", "\x1b[18~", Ext(0x41)},
      {"F9", "\x1b[20~", Ext(0x43)},
      {"F10", "\x1b[21~", Ext(0x44)},
      {"F1 ss3", "\x1bOP", Ext(0x3B)},
      {"F1 linux console", "\x1b[[A", Ext(0x3B)},
      {"Home csi", "\x1b[H", Ext(0x47)},
      {"Home tilde", "\x1b[1~", Ext(0x47)},
      {"Home ss3", "\x1bOH", Ext(0x47)},
      {"arrows", "\x1b[A\x1b[D", Ext(0x48) + Ext(0x4B)},
      {"ctrl arrow", "\x1b[1;5C", Ext(0x4D)},
      {"Alt-D",
       "\x1b"
       "d",
       Ext(0x20)},
      {"Alt-D upper",
       "\x1b"
       "D",
       Ext(0x20)},
      {"lone Esc", "\x1b", "\x1b"},
      {"Esc Esc", "\x1b\x1b", "\x1b\x1b"},
      {"unknown csi dropped", "\x1b[99~x", "x"},
      {"NUL is Ctrl-@, not a prefix", std::string("\0C\0 ", 4), Ext(0x03) + "C" + Ext(0x03) + " "},
      {"utf-8 to cp437", "\xc3\xa9\xe2\x96\x92", "\x82\xb1"},
      {"unmapped utf-8 dropped", "\xe2\x82\xacz", "z"},
      {"unfinished utf-8 cut short by a key", "\xe2\x95q\xc3\x1b[A",
       std::string("q").append(Ext(0x48))},
      {"invalid utf-8 dropped", "\xe0\x80\xaf\xed\xa0\x80\x80z", "z"},
      {"runaway sequence", std::string("\x1b[").append(40, '1').append("qz"), "z"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Decode(c.in), c.out);
  }
}

// Every named key in each form a terminal sends it, with the PC's scan code.
TEST(KeyDecoder, EveryNamedKeyInEachForm) {
  struct Case {
    const char* in;
    // Several forms share one code: Home is 0x47 whether it comes as ESC [ H, ESC O H, ESC [ 1 ~
    // or ESC [ 7 ~.
    uint8_t scan;
  } cases[] = {
      {"\x1b[A", 0x48},
      {"\x1b[B", 0x50},
      {"\x1b[C", 0x4D},
      {"\x1b[D", 0x4B},
      {"\x1b[H", 0x47},
      {"\x1b[F", 0x4F},
      {"\x1b[P", 0x3B},
      {"\x1b[Q", 0x3C},
      {"\x1b[R", 0x3D},
      {"\x1b[S", 0x3E},
      {"\x1bOA", 0x48},
      {"\x1bOB", 0x50},
      {"\x1bOC", 0x4D},
      {"\x1bOD", 0x4B},
      {"\x1bOH", 0x47},
      {"\x1bOF", 0x4F},
      {"\x1bOP", 0x3B},
      {"\x1bOQ", 0x3C},
      {"\x1bOR", 0x3D},
      {"\x1bOS", 0x3E},
      {"\x1b[1~", 0x47},
      {"\x1b[2~", 0x52},
      {"\x1b[3~", 0x53},
      {"\x1b[4~", 0x4F},
      {"\x1b[5~", 0x49},
      {"\x1b[6~", 0x51},
      {"\x1b[7~", 0x47},
      {"\x1b[8~", 0x4F},
      {"\x1b[11~", 0x3B},
      {"\x1b[12~", 0x3C},
      {"\x1b[13~", 0x3D},
      {"\x1b[14~", 0x3E},
      {"\x1b[15~", 0x3F},
      {"\x1b[17~", 0x40},
      {"\x1b[18~", 0x41},
      {"\x1b[19~", 0x42},
      {"\x1b[20~", 0x43},
      {"\x1b[21~", 0x44},
      {"\x1b[23~", 0x85},
      {"\x1b[24~", 0x86},
      {"\x1b[[A", 0x3B},
      {"\x1b[[B", 0x3C},
      {"\x1b[[C", 0x3D},
      {"\x1b[[D", 0x3E},
      {"\x1b[[E", 0x3F},
      // With modifiers: only the first number, or the final letter, names the key.
      {"\x1b[17;2~", 0x40},
      {"\x1b[3;5~", 0x53},
      {"\x1b[1;2P", 0x3B},
      {"\x1b[1;3F", 0x4F},
  };
  for (const auto& c : cases) {
    // Skips the Esc byte, so that a failure message does not send a live escape sequence to the
    // terminal showing it.
    SCOPED_TRACE(c.in + 1);
    EXPECT_EQ(Decode(c.in), Ext(c.scan));
  }
  // Numbers and letters that name no key give nothing.
  for (const char* none : {"\x1b[9~", "\x1b[16~", "\x1b[22~", "\x1b[25~", "\x1b[~", "\x1b[G",
                           "\x1bOx", "\x1b[[F", "\x1b[1001~"}) {
    SCOPED_TRACE(none + 1);
    EXPECT_EQ(Decode(none), "");
  }
}

TEST(KeyDecoder, HostileStreamsNeverGrowThePendingSequence) {
  // One decoder takes the whole stream without a `Timeout`, so a sequence can run on from one pass
  // to the next.
  platform::KeyDecoder d;
  uint32_t x = 12345;
  for (int i = 0; i < 200000; ++i) {
    // A fixed seed and unsigned arithmetic, which wraps modulo 2^32, give the same bytes on every
    // run, so a failure can be repeated.
    x = x * 1103515245 + 12345;
    // Takes bits 16 to 23, since the lowest bits of such a generator repeat after very few steps.
    d.Feed(static_cast<uint8_t>(x >> 16));
    ASSERT_LE(d.pending.size(), 17u);
    d.out.clear();
  }
}

// The caller's keys, fed whole and byte by byte; a pause (the timeout) after all.
std::string DecodeCaller(std::string_view bytes, bool split) {
  platform::CallerKeyDecoder d;
  std::string got;
  for (char c : bytes) {
    d.Feed(static_cast<uint8_t>(c));
    // Emptying `out` after each byte shows that the decoder does not rely on changing what it has
    // already given out. For CR LF the CR is gone by the time LF arrives, so LF has to be
    // swallowed from remembered state.
    if (split) {
      got.append(d.out.begin(), d.out.end());
      d.out.clear();
    }
  }
  d.Timeout();
  got.append(d.out.begin(), d.out.end());
  return got;
}

// An Enter that cuts a sequence short still counts: ESC [ 1 CR k gives CR and k. Letters after Esc
// make no Alt key here, so both bytes come through.
TEST(CallerKeyDecoder, EnterDelAndSequencesAsTextInputWantsThem) {
  using namespace std::string_literals;
  // The `s` suffix keeps the NUL inside a literal: "a\r\0b"s has four bytes, where the plain
  // literal would convert to a string of two.
  struct Case {
    const char* name;
    std::string in;
    std::string out;
  } cases[] = {
      {"plain and 8-bit pass", "aZ1\x82\xff", "aZ1\x82\xff"},
      {"CR", "a\rb", "a\rb"},
      {"CR LF", "a\r\nb", "a\rb"},
      {"CR NUL", "a\r\0b"s, "a\rb"},
      {"lone LF", "a\nb", "a\rb"},
      {"two Enters as CR LF", "\r\n\r\n", "\r\r"},
      {"two Enters as LF", "\n\n", "\r\r"},
      {"CR CR", "\r\r", "\r\r"},
      {"a NUL not after CR stays", "a\0b"s, "a\0b"s},
      {"DEL is backspace", "ab\x7f\x7f", "ab\b\b"},
      {"backspace stays", "a\b", "a\b"},
      {"arrows dropped", "x\x1b[D\x1b[Cy", "xy"},
      {"ss3 arrows and F1 dropped", "\x1bOA\x1bOPz", "z"},
      {"Home End tilde dropped", "\x1b[1~\x1b[4~q", "q"},
      {"function keys dropped", "\x1b[20~\x1b[21~\x1b[11~w", "w"},
      {"modified arrow dropped", "\x1b[1;5Cv", "v"},
      {"linux console F1 dropped", "\x1b[[Au", "u"},
      {"lone Esc", "\x1b", "\x1b"},
      {"Esc Esc", "\x1b\x1b", "\x1b\x1b"},
      {"Esc then a letter is two keys, no Alt",
       "\x1b"
       "d",
       "\x1b"
       "d"},
      {"Esc then Enter", "\x1b\r", "\x1b\r"},
      {"unfinished CSI then Enter", "\x1b[1\rk", "\rk"},
      {"Enter after a sequence", "\x1b[A\r\n", "\r"},
      {"runaway sequence dropped to its end", "\x1b[" + std::string(40, '1') + "qz", "z"},
      {"runaway sequence ended by Enter", "\x1b[" + std::string(40, '1') + "\r", "\r"},
  };
  for (bool split : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (split ? " (byte by byte)" : ""));
      EXPECT_EQ(DecodeCaller(c.in, split), c.out);
    }
  }
}

TEST(CallerKeyDecoder, UnfinishedSequenceIsDroppedAtTheTimeout) {
  platform::CallerKeyDecoder d;
  // The sequence has no final byte, so nothing may come out yet. Unlike a lone Esc, which the
  // timeout turns into a key, it is then thrown away.
  for (char c : std::string("\x1b[1;")) d.Feed(static_cast<uint8_t>(c));
  EXPECT_TRUE(d.out.empty());
  EXPECT_TRUE(d.HasPending());
  d.Timeout();
  EXPECT_TRUE(d.out.empty());
  EXPECT_FALSE(d.HasPending());
  d.Feed('A');  // no longer part of anything
  ASSERT_EQ(d.out.size(), 1u);
  EXPECT_EQ(d.out.front(), 'A');
}

TEST(CallerKeyDecoder, HostileStreamsStayBounded) {
  struct Case {
    const char* name;
    std::string unit;
  } cases[] = {
      {"endless sequence", "\x1b[1;2;3;4;5;6;7;8;9;"},
      {"endless parameters", "1;"},
      {"CR LF NUL DEL flood", std::string("\r\n\r\0\n\x7f", 6)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::CallerKeyDecoder d;
    // Opens a sequence first, so that the "1;" flood is read as parameters that never end.
    d.Feed(0x1B);
    d.Feed('[');
    // Dividing by the unit's length keeps each flood near 100000 bytes: "1;" is repeated 50000
    // times.
    for (int i = 0; i < 100000 / static_cast<int>(c.unit.size()); ++i) {
      for (char b : c.unit) {
        d.Feed(static_cast<uint8_t>(b));
        ASSERT_LE(d.pending.size(), 17u);
        // Two is what Esc and then a letter needs: the Esc is held back in case a sequence
        // follows, and the letter releases both.
        ASSERT_LE(d.out.size(), 2u);
        d.out.clear();
      }
    }
  }
  uint32_t x = 777;
  platform::CallerKeyDecoder d;
  for (int i = 0; i < 200000; ++i) {
    x = x * 1103515245 + 12345;
    d.Feed(static_cast<uint8_t>(x >> 16));
    ASSERT_LE(d.pending.size(), 17u);
    ASSERT_LE(d.out.size(), 2u);
    d.out.clear();
  }
}

}  // namespace
