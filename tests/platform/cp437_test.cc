// CP437 and UTF-8 both ways, and the byte-at-a-time UTF-8 decoder.
#include "platform/cp437.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "platform/utf8_decoder.h"

namespace {

std::string Utf8(std::string_view cp437) {
  // The call appends to what the string already holds, so each conversion starts from an empty
  // one.
  std::string out;
  platform::AppendCp437AsUtf8(cp437, out);
  return out;
}

// Code points the decoder gives for `bytes`, fed whole or one byte per call (which
// is the same thing for a decoder that keeps its state between calls, as it must).
std::vector<int32_t> Decode(std::string_view bytes) {
  platform::Utf8Decoder d;
  std::vector<int32_t> out;
  for (char c : bytes) {
    int32_t cp = d.Feed(static_cast<uint8_t>(c));
    // A negative result means that no character is complete yet or that bytes were dropped. Zero
    // has to pass, because NUL is a character too. A sequence still unfinished at the end of the
    // input adds nothing.
    if (cp >= 0) out.push_back(cp);
  }
  return out;
}

TEST(Cp437Utf8, KnownGlyphsBothWays) {
  // The UTF-8 bytes can be checked by hand: for 0xcd, e2 95 90 carries the bits 2, 0x15 and 0x10,
  // which give 0x2000 + 0x540 + 0x10 = U+2550.
  struct Row {
    uint8_t byte;
    const char* utf8;
  } rows[] = {
      {0x80, "\xc3\x87"},      // C cedilla
      {0x82, "\xc3\xa9"},      // e acute
      {0x9b, "\xc2\xa2"},      // cent
      {0x9e, "\xe2\x82\xa7"},  // peseta
      {0xa8, "\xc2\xbf"},      // inverted question mark
      {0xb0, "\xe2\x96\x91"},  // light shade
      {0xb3, "\xe2\x94\x82"},  // single vertical
      {0xc9, "\xe2\x95\x94"},  // double down and right
      {0xcd, "\xe2\x95\x90"},  // double horizontal: the chat divider
      {0xdb, "\xe2\x96\x88"},  // full block
      {0xe1, "\xc3\x9f"},      // sharp s
      {0xe3, "\xcf\x80"},      // pi
      {0xf8, "\xc2\xb0"},      // degree
      {0xfe, "\xe2\x96\xa0"},  // black square
      {0xff, "\xc2\xa0"},      // no-break space
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << std::hex << int{r.byte});
    EXPECT_EQ(Utf8(std::string(1, static_cast<char>(r.byte))), r.utf8);
    std::vector<int32_t> cps = Decode(r.utf8);
    ASSERT_EQ(cps.size(), 1u);
    EXPECT_EQ(platform::UnicodeToCp437High(static_cast<char32_t>(cps[0])), r.byte);
  }
}

TEST(Cp437Utf8, EveryHighByteComesBackAndAsciiStaysAsItIs) {
  // Collects the code points met so far. insert reports false for a repeated one, and a repeat
  // would leave the way back to a byte ambiguous.
  std::set<int32_t> seen;
  for (int b = 128; b < 256; ++b) {
    SCOPED_TRACE(b);
    std::string u = Utf8(std::string(1, static_cast<char>(b)));
    // Two or three bytes mean a code point from U+0080 to U+FFFF. A single byte would be ASCII and
    // could not be told from the plain text around it.
    ASSERT_GE(u.size(), 2u);
    ASSERT_LE(u.size(), 3u);
    std::vector<int32_t> cps = Decode(u);
    ASSERT_EQ(cps.size(), 1u);
    EXPECT_TRUE(seen.insert(cps[0]).second) << "two bytes share a glyph";
    EXPECT_EQ(platform::UnicodeToCp437High(static_cast<char32_t>(cps[0])), b);
  }
  std::string ascii;
  // Built by push_back because the text begins with NUL, where a plain literal would end.
  for (int b = 0; b < 128; ++b) ascii.push_back(static_cast<char>(b));
  EXPECT_EQ(Utf8(ascii), ascii) << "control codes and ASCII are not glyphs here";
  EXPECT_EQ(Utf8("\x1b[0;1;33;40m\xcd\xcd Hi \xb3"),
            "\x1b[0;1;33;40m\xe2\x95\x90\xe2\x95\x90 Hi \xe2\x94\x82");
}

// The lookup answers for bytes 128 to 255 only. Even 'A' and NUL give -1, so a caller has to deal
// with ASCII before asking.
TEST(Cp437Utf8, GlyphsWithoutAHighByteHaveNone) {
  for (char32_t cp : {U'A', U'\r', U'\x7f', U'\u263a' /* glyph of byte 1 */, U'\u2302' /* 127 */,
                      U'\u20ac' /* euro */, U'\U0001f600', U'\u00c0', U'\0'}) {
    SCOPED_TRACE(static_cast<uint32_t>(cp));
    EXPECT_EQ(platform::UnicodeToCp437High(cp), -1);
  }
}

TEST(Utf8Decoder, ValidAndInvalidInput) {
  // Bad input gives no replacement character, and the 'z' after it shows that decoding recovers.
  // In "\xe2\xc3\xa9" the c3 cannot continue e2, so e2 is dropped and c3 starts afresh: 3 * 64 +
  // 0x29 = 0xe9.
  struct Case {
    const char* name;
    std::string in;
    std::vector<int32_t> out;
  } cases[] = {
      {"ascii", "ab\r", {'a', 'b', '\r'}},
      {"two, three and four bytes",
       "\xc3\xa9\xe2\x95\x90\xf0\x9f\x98\x80",
       {0xe9, 0x2550, 0x1f600}},
      {"stray continuation", "\x80\xbfz", {'z'}},
      {"lead bytes nothing starts with", "\xc0\xc1\xf5\xffz", {'z'}},
      {"overlong two bytes", "\xc0\xafz", {'z'}},
      {"overlong three bytes", "\xe0\x80\xafz", {'z'}},
      {"overlong four bytes", "\xf0\x80\x80\xafz", {'z'}},
      {"surrogate", "\xed\xa0\x80z", {'z'}},
      {"past U+10FFFF", "\xf4\x90\x80\x80z", {'z'}},
      {"cut short by ascii", "\xe2\x95q", {'q'}},
      {"cut short by a new character", "\xe2\xc3\xa9", {0xe9}},
      {"cut short by escape", "\xc3\x1b[A", {0x1b, '[', 'A'}},
      {"largest", "\xf4\x8f\xbf\xbf", {0x10ffff}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Decode(c.in), c.out);
  }
}

TEST(Utf8Decoder, RandomBytesGiveOnlyValidCharactersAndEveryAsciiByte) {
  platform::Utf8Decoder d;
  uint32_t x = 4711;
  int out = 0;
  for (int i = 0; i < 200000; ++i) {
    x = x * 1103515245 + 12345;
    // Takes bits 16 to 23, as the low bits of such a generator repeat after short periods. The
    // fixed seed makes a failure repeatable.
    auto b = static_cast<uint8_t>(x >> 16);
    int32_t cp = d.Feed(b);
    if (b < 0x80) {
      ASSERT_EQ(cp, b) << "an ASCII byte is never swallowed";
    }
    if (cp < 0) continue;
    ++out;
    ASSERT_LE(cp, 0x10ffff);
    ASSERT_FALSE(cp >= 0xd800 && cp <= 0xdfff);
  }
  // About half of the 200000 bytes are ASCII and each of them gives a character, so around 100000
  // are expected and 50000 is a loose lower limit.
  EXPECT_GT(out, 100000 / 2);
}

}  // namespace
