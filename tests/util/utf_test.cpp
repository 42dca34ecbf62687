/*
 * Pins down the conversions between UTF-8, UTF-16 and UTF-32 at three levels: whole strings,
 * single code points, and the bounded transcode loop. Tables list malformed input with its exact
 * result: a '?' replaces a broken sequence, while a value that decodes but has no UTF-16 form
 * disappears. A sweep over the code points then ties encoders and decoders together, and the last
 * tests fix the behaviour at the end of a buffer.
 */
#include "util/utf.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace {

using str::WideChar;
using str::WideString;

// Copies unit by unit without any conversion, so lone surrogates in the test data arrive
// unchanged.
WideString wide(std::u16string_view units) {
  return WideString(units.begin(), units.end());
}

struct TowsCase {
  const char* what;
  std::string utf8;
  std::u16string utf16;
};

class TowsTest : public testing::TestWithParam<TowsCase> {};

TEST_P(TowsTest, ConvertsUtf8ToUtf16) {
  // The input goes in as a C string, so a case here cannot contain a NUL; DecodeUtf8Test and the
  // bounded loop tests cover that byte.
  EXPECT_EQ(wide(GetParam().utf16), str::tows(GetParam().utf8.c_str()));
}

// Literals are split where a letter from A to F follows an escape, because a hex escape swallows
// every hex digit after it. Example: in E2 82 'A' the lead byte asks for two continuations and
// finds one, so the two bytes become a single '?' and the 'A' survives. FE 80 gives two, since FE
// stands alone and 80 is then a stray run.
INSTANTIATE_TEST_SUITE_P(
    Utf, TowsTest,
    testing::Values(
        TowsCase{"empty", "", u""},
        TowsCase{"ascii", "vexa.conf", u"vexa.conf"},
        TowsCase{"two bytes", "\xC3\xA9", u"\u00E9"},
        TowsCase{"three bytes", "\xE2\x82\xAC", u"\u20AC"},
        TowsCase{"outside the BMP", "\xF0\x9F\x98\x80", u"\xD83D\xDE00"},
        TowsCase{"0xFF takes only itself", "A\xFF" "B", u"A?B"},
        TowsCase{"0xFF twice", "\xFF\xFF", u"??"},
        TowsCase{"0xF8 starts no sequence", "\xF8" "AB", u"?AB"},
        TowsCase{"0xFE starts no sequence", "\xFE\x80" "A", u"??A"},
        TowsCase{"run of stray continuations", "A\x80\x80" "B", u"A?B"},
        TowsCase{"stray continuation at the end", "A\xBF", u"A?"},
        TowsCase{"cut by the end", "\xE2\x82", u"?"},
        TowsCase{"lead then ascii", "\xC3" "A", u"?A"},
        TowsCase{"three-byte lead then ascii", "\xE2" "AB", u"?AB"},
        TowsCase{"three-byte sequence cut by ascii", "\xE2\x82" "A", u"?A"},
        TowsCase{"four-byte sequence cut by a lead", "\xF0\x9F\xC3\xA9", u"?\u00E9"},
        TowsCase{"trailing continuation after a character", "\xC3\xA9\xA9", u"\u00E9?"},
        TowsCase{"overlong slash in two bytes", "\xC0\xAF", u"?"},
        TowsCase{"overlong NUL in two bytes", "A\xC0\x80" "B", u"A?B"},
        TowsCase{"overlong slash in three bytes", "\xE0\x80\xAF", u"?"},
        TowsCase{"overlong in four bytes", "\xF0\x8F\xBF\xBF", u"?"},
        TowsCase{"smallest three-byte value", "\xE0\xA0\x80", u"\u0800"},
        TowsCase{"encoded surrogate vanishes", "A\xED\xA0\x80" "B", u"AB"},
        TowsCase{"above U+10FFFF vanishes", "A\xF4\x90\x80\x80" "B", u"AB"},
        TowsCase{"largest code point", "\xF4\x8F\xBF\xBF", u"\xDBFF\xDFFF"}));

struct FromwsCase {
  const char* what;
  std::u16string utf16;
  std::string utf8;
};

class FromwsTest : public testing::TestWithParam<FromwsCase> {};

TEST_P(FromwsTest, ConvertsUtf16ToUtf8) {
  EXPECT_EQ(GetParam().utf8, str::fromws(wide(GetParam().utf16).c_str()));
}

// A high surrogate takes the next unit only if that is a low one. In D800 D800 DC00 the first unit
// therefore becomes '?', and the other two form U+10000, which is F0 90 80 80.
INSTANTIATE_TEST_SUITE_P(
    Utf, FromwsTest,
    testing::Values(
        FromwsCase{"empty", u"", ""},
        FromwsCase{"ascii", u"game.exe", "game.exe"},
        FromwsCase{"two bytes", u"\u00E9", "\xC3\xA9"},
        FromwsCase{"three bytes", u"\uFFFF", "\xEF\xBF\xBF"},
        FromwsCase{"surrogate pair", u"\xD83D\xDE00", "\xF0\x9F\x98\x80"},
        FromwsCase{"lone low surrogate", u"\xDC00", "?"},
        FromwsCase{"low surrogate between letters", u"A\xDC00" "B", "A?B"},
        FromwsCase{"high surrogate at the end", u"A\xD800", "A?"},
        FromwsCase{"high surrogate then ascii", u"\xD800" "A", "?A"},
        FromwsCase{"high surrogate then a pair", u"\xD800\xD800\xDC00", "?\xF0\x90\x80\x80"},
        FromwsCase{"two high surrogates", u"\xDBFF\xDBFF", "??"}));

// The consumed count tells how far the decoder moves on, and so where the next character starts
// after an error.
struct DecodeCase {
  const char* what;
  std::string input;
  uint32_t codePoint;
  size_t consumed;
};

class DecodeUtf8Test : public testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeUtf8Test, ConsumesOnlyTheOffendingBytes) {
  const std::string& input = GetParam().input;
  uint32_t codePoint = 0;
  // The end is passed explicitly, so a NUL is an ordinary character here and a sequence cut short
  // is recognised without reading past the input.
  const char* next = str::decodeUtf8(input.data(), input.data() + input.size(), codePoint);
  EXPECT_EQ(GetParam().codePoint, codePoint);
  EXPECT_EQ(GetParam().consumed, size_t(next - input.data()));
}

// C1 BF decodes to 0x7F, which fits in one byte, so it is overlong: both bytes are consumed for
// one '?'. Encoded surrogates and values above U+10FFFF are passed on as decoded; they vanish in
// TowsTest because encodeUtf16 yields no units for them.
INSTANTIATE_TEST_SUITE_P(
    Utf, DecodeUtf8Test,
    testing::Values(
        DecodeCase{"ascii", "AB", 'A', 1},
        DecodeCase{"NUL", std::string(2, '\0'), 0, 1},
        DecodeCase{"two bytes", "\xC3\xA9" "A", 0xE9, 2},
        DecodeCase{"four bytes", "\xF0\x9F\x98\x80" "A", 0x1F600, 4},
        DecodeCase{"0xFF", "\xFF" "ABC", '?', 1},
        DecodeCase{"stray continuations", "\x80\xBF\x80" "A", '?', 3},
        DecodeCase{"cut by ascii", "\xF0\x9F\x98" "A", '?', 3},
        DecodeCase{"cut by the end", "\xF0\x9F", '?', 2},
        DecodeCase{"overlong", "\xC1\xBF" "A", '?', 2},
        DecodeCase{"encoded surrogate", "\xED\xA0\x80", 0xD800, 3},
        DecodeCase{"above U+10FFFF", "\xF7\xBF\xBF\xBF", 0x1FFFFF, 4}));

TEST(Utf, EveryCodePointRoundTripsThroughUtf8AndUtf16) {
  for (uint32_t codePoint = 0; codePoint <= 0x10FFFF; ++codePoint) {
    // Surrogates have no UTF-16 encoding of their own, so they cannot make the round trip.
    if (codePoint >= 0xD800 && codePoint <= 0xDFFF)
      continue;

    std::array<char, 4> bytes = {};
    const size_t byteCount = str::encodeUtf8(bytes.data(), bytes.data() + bytes.size(), codePoint);
    uint32_t fromUtf8 = 0;
    // The input ends at the encoder's count, not at the end of the array, so a count that is too
    // small shows up as a cut sequence.
    const char* byteEnd = str::decodeUtf8(bytes.data(), bytes.data() + byteCount, fromUtf8);

    std::array<WideChar, 2> units = {};
    const size_t unitCount = str::encodeUtf16(units.data(), units.data() + units.size(), codePoint);
    uint32_t fromUtf16 = 0;
    const WideChar* unitEnd = str::decodeUtf16(units.data(), units.data() + unitCount, fromUtf16);

    // One plain comparison and a return at the first mismatch keep a fault from printing up to
    // 1,112,064 failures.
    if (fromUtf8 != codePoint || byteEnd != bytes.data() + byteCount || fromUtf16 != codePoint ||
        unitEnd != units.data() + unitCount) {
      ADD_FAILURE() << "code point " << std::hex << codePoint;
      return;
    }
  }
}

struct EncodeCase {
  uint32_t codePoint;
  size_t utf8Bytes;
  size_t utf16Units;
};

TEST(Utf, EncodersCountTheUnitsEachCodePointNeeds) {
  // The values sit on both sides of each length limit. 0x7FF has 11 bits, the 5 + 6 of two bytes,
  // and 0x1FFFFF has 21, the 3 + 18 of four. encodeUtf8 accepts surrogates and values above
  // U+10FFFF, for which encodeUtf16 gives 0.
  const EncodeCase cases[] = {
      {0x0, 1, 1},           {0x7F, 1, 1},     {0x80, 2, 1},     {0x7FF, 2, 1},
      {0x800, 3, 1},         {0xD800, 3, 0},   {0xDFFF, 3, 0},   {0xFFFF, 3, 1},
      {0x10000, 4, 2},       {0x10FFFF, 4, 2}, {0x110000, 4, 0}, {0x1FFFFF, 4, 0},
      {0x200000, 0, 0},      {0xFFFFFFFF, 0, 0},
  };
  for (const EncodeCase& c : cases) {
    // With a null output the encoders only count, so no buffer is needed.
    EXPECT_EQ(c.utf8Bytes, str::encodeUtf8(nullptr, nullptr, c.codePoint)) << std::hex << c.codePoint;
    EXPECT_EQ(c.utf16Units, str::encodeUtf16(nullptr, nullptr, c.codePoint)) << std::hex << c.codePoint;
    EXPECT_EQ(1u, str::encodeUtf32(nullptr, nullptr, c.codePoint)) << std::hex << c.codePoint;
  }
}

TEST(Utf, EncodersWriteNothingWhenTheCodePointDoesNotFit) {
  std::array<char, 4> bytes = {'x', 'x', 'x', 'x'};
  // The character needs four bytes and three are free: the result is 0, and not even a partial
  // sequence may be written.
  EXPECT_EQ(0u, str::encodeUtf8(bytes.data(), bytes.data() + 3, 0x1F600));
  EXPECT_EQ((std::array<char, 4>{'x', 'x', 'x', 'x'}), bytes);

  std::array<WideChar, 2> units = {u'x', u'x'};
  EXPECT_EQ(0u, str::encodeUtf16(units.data(), units.data() + 1, 0x1F600));
  EXPECT_EQ((std::array<WideChar, 2>{u'x', u'x'}), units);

  uint32_t unit = 7;
  // An empty range with a non-null pointer is a full buffer, not a request to count, so the result
  // is 0 instead of 1.
  EXPECT_EQ(0u, str::encodeUtf32(&unit, &unit, 'A'));
  EXPECT_EQ(7u, unit);
  EXPECT_EQ(1u, str::encodeUtf32(&unit, &unit + 1, 'A'));
  EXPECT_EQ(uint32_t('A'), unit);
}

TEST(Utf, BoundedLoopLeavesOutWhatDoesNotFitAndGoesOn) {
  const std::string name = "abcdefghijklmn\xF0\x9F\x98\x80Z";
  std::array<WideChar, 20> buffer;
  buffer.fill(u'#');

  // The limit is 15 although the array has 20 elements, so a write past the limit would overwrite
  // a '#'. The 14 letters leave one unit; the pair needs two and is left out, and the Z takes the
  // last place.
  const size_t written = str::transcode(buffer.data(), 15, name.data(), name.data() + name.size());

  EXPECT_EQ(15u, written);
  EXPECT_EQ(wide(u"abcdefghijklmnZ#####"), WideString(buffer.begin(), buffer.end()));
}

TEST(Utf, BoundedLoopStopsAfterNul) {
  // The length is given because the literal contains a NUL that would otherwise end the string.
  const std::string name("ab\0cd", 5);
  std::array<WideChar, 8> buffer;
  buffer.fill(u'#');

  // The NUL is copied and counted, hence 3; "cd" after it is not converted.
  EXPECT_EQ(3u, str::transcode(buffer.data(), buffer.size(), name.data(), name.data() + name.size()));
  EXPECT_EQ(wide(std::u16string(u"ab\0#####", 8)), WideString(buffer.begin(), buffer.end()));
}

TEST(Utf, BoundedLoopIntoUtf8KeepsWholeCharacters) {
  const std::u16string text = u"\u00E9\u00E9\xD83D\xDE00" "A";
  const WideString input = wide(text);
  std::array<char, 6> buffer;
  buffer.fill('#');

  // Two two-byte characters fill four bytes; the four-byte one does not fit
  // in the last two, the 'A' does.
  const size_t written = str::transcode(buffer.data(), buffer.size(), input.data(), input.data() + input.size());

  EXPECT_EQ(5u, written);
  EXPECT_EQ(std::string("\xC3\xA9\xC3\xA9" "A#"), std::string(buffer.begin(), buffer.end()));
}

TEST(Utf, BoundedLoopWithoutOutputCountsEverything) {
  const std::string text = "A\xF0\x9F\x98\x80\xFF";
  // Null output with size 0 means count without a limit: 1 for the A, 2 for the surrogate pair and
  // 1 for the '?' that replaces FF.
  EXPECT_EQ(4u, str::transcode<WideChar>(nullptr, 0, text.data(), text.data() + text.size()));

  const std::array<uint32_t, 3> codePoints = {'A', 0x1F600, 0xE9};
  // From UTF-32 to UTF-8 the lengths are 1 + 4 + 2.
  EXPECT_EQ(7u, str::transcode<char>(nullptr, 0, codePoints.data(), codePoints.data() + codePoints.size()));
}

}  // namespace
