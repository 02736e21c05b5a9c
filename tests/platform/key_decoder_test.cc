#include "platform/key_decoder.h"

#include <gtest/gtest.h>

namespace {

std::string Decode(std::string_view bytes) {
  platform::KeyDecoder d;
  for (char c : bytes) d.Feed(static_cast<uint8_t>(c));
  d.Timeout();
  return std::string(d.out.begin(), d.out.end());
}

std::string Ext(uint8_t scan) { return std::string("\0", 1) + static_cast<char>(scan); }

TEST(KeyDecoder, TerminalSequencesBecomePcKeys) {
  struct Case {
    const char* name;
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
      {"Alt-D", "\x1b" "d", Ext(0x20)},
      {"Alt-D upper", "\x1b" "D", Ext(0x20)},
      {"lone Esc", "\x1b", "\x1b"},
      {"Esc Esc", "\x1b\x1b", "\x1b\x1b"},
      {"unknown csi dropped", "\x1b[99~x", "x"},
      {"utf-8 to cp437", "\xc3\xa9\xe2\x96\x92", "\x82\xb1"},
      {"unmapped utf-8 dropped", "\xe2\x82\xacz", "z"},
      {"runaway sequence", "\x1b[" + std::string(40, '1') + "qz", "z"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Decode(c.in), c.out);
  }
}

TEST(KeyDecoder, HostileStreamsNeverGrowThePendingSequence) {
  platform::KeyDecoder d;
  uint32_t x = 12345;
  for (int i = 0; i < 200000; ++i) {
    x = x * 1103515245 + 12345;
    d.Feed(static_cast<uint8_t>(x >> 16));
    ASSERT_LE(d.pending.size(), 17u);
    d.out.clear();
  }
}

}  // namespace
