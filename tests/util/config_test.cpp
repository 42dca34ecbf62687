/*
 * Checks how the option store turns text into typed values and how it keeps, merges, copies and
 * moves its options. The typed getters run through checkGetter, which takes a table of texts with
 * the value each should give, or none where the text must be rejected. The remaining tests set
 * options directly and read them back. The last one covers the ASCII lowering helper.
 */
#include "util/config.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vexa {
namespace {

template <typename T>
struct GetterCase {
  const char* text;
  std::optional<T> expected;  // empty: the text is rejected and the fallback stays
};

// Runs each text along two paths: stored and read back through getOption, and handed straight to
// parseOptionValue.
template <typename T>
void checkGetter(const std::vector<GetterCase<T>>& cases, T fallback) {
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("text \"") + c.text + "\"");
    Config config;
    config.setOption("key", c.text);
    // A rejected text must give the fallback. The fallback should therefore differ from what a
    // wrong parse would give, or the mistake goes unseen.
    EXPECT_EQ(c.expected.value_or(fallback), config.getOption<T>("key", fallback));

    T parsed = fallback;
    // The returned flag tells acceptance from rejection even where the parsed value equals the
    // fallback.
    EXPECT_EQ(c.expected.has_value(), Config::parseOptionValue(c.text, parsed));
  }
}

TEST(ConfigTest, BoolAcceptsTrueAndFalseInAnyCase) {
  checkGetter<bool>({ { "true", true }, { "TRUE", true }, { "True", true }, { "false", false }, { "FaLsE", false },
                      { "1", {} }, { "0", {} }, { "yes", {} }, { "on", {} }, { "", {} }, { " true", {} },
                      { "true ", {} }, { "truee", {} } },
                    false);
  // With true as the fallback, the false result can only have been parsed, and a rejected no must
  // leave true.
  checkGetter<bool>({ { "false", false }, { "no", {} } }, true);
}

TEST(ConfigTest, TristateAcceptsTrueFalseAndAutoInAnyCase) {
  checkGetter<Tristate>({ { "AUTO", Tristate::Auto }, { "auto", Tristate::Auto }, { "True", Tristate::True },
                          { "FALSE", Tristate::False }, { "1", {} }, { "0", {} }, { "default", {} }, { "", {} } },
                        Tristate::True);
  checkGetter<Tristate>({ { "", {} }, { "true", Tristate::True } }, Tristate::Auto);
}

TEST(ConfigTest, Int32AcceptsOnlyOptionalMinusAndDigits) {
  // Leading zeros do not count towards the range, so a long run of them before 42 still reads as
  // 42.
  checkGetter<int32_t>({ { "0", 0 },
                         { "-17", -17 },
                         { "-0", 0 },
                         { "007", 7 },
                         { "000000000000000000000042", 42 },
                         { "2147483647", INT32_MAX },
                         { "-2147483648", INT32_MIN },
                         { "", {} },
                         { "+5", {} },
                         { " 5", {} },
                         { "5 ", {} },
                         { "5.0", {} },
                         { "0x10", {} },
                         { "--5", {} },
                         { "5-", {} } },
                       99);
}

// The limits are tried one step outside: 2147483648 is INT32_MAX + 1 and -2147483649 is INT32_MIN
// - 1. Cut to 32 bits, 4294967296 would read as 0.
TEST(ConfigTest, Int32OutsideTheRangeKeepsTheFallback) {
  // Neither wraps around: 2^32 + 5 must not read as 5, a lone '-' not as 0.
  checkGetter<int32_t>({ { "-", {} },
                         { "2147483648", {} },
                         { "-2147483649", {} },
                         { "4294967296", {} },
                         { "4294967301", {} },
                         { "99999999999999999999999", {} } },
                       99);
}

// A digit is required on both sides of the dot, and exponents are refused. The whole part has a
// limit that the fraction does not share: 19 digits pass and 20 are rejected, while 23 digits
// after the dot are accepted.
TEST(ConfigTest, FloatAcceptsDecimalsWithOneDot) {
  checkGetter<float>({ { "1.5", 1.5f },
                       { "-2.25", -2.25f },
                       { "0", 0.0f },
                       { "10", 10.0f },
                       { "0.1", 0.1f },
                       { "1234567890123456789", 1234567890123456789.0f },
                       { "0.12345678901234567890123", 0.12345678901234567890123f },
                       { "", {} },
                       { "-", {} },
                       { ".5", {} },
                       { "-.5", {} },
                       { "5.", {} },
                       { "1.2.3", {} },
                       { "1e5", {} },
                       { " 1", {} },
                       { "+1", {} },
                       { "12345678901234567890", {} } },
                     -1.0f);
}

TEST(ConfigTest, StringReadsAbsentOptionsAsEmpty) {
  Config config;
  config.setOption("glide.card", "Voodoo2");
  EXPECT_EQ("Voodoo2", config.getOption<std::string>("glide.card", "auto"));
  // For strings the fallback is not used: an absent option gives an empty string, not auto.
  EXPECT_EQ("", config.getOption<std::string>("vexa.hud", "auto"));
}

TEST(ConfigTest, EmptyValueReadsLikeAnAbsentOption) {
  Config config;
  config.setOption("vexa.latencyTolerance", "");
  // An empty text is not a number, so the fallback of 1000 stays, just as if the option had never
  // been set.
  EXPECT_EQ(1000, config.getOption<int32_t>("vexa.latencyTolerance", 1000));
  EXPECT_EQ("", config.getOptionValue("vexa.latencyTolerance"));
  EXPECT_EQ("", config.getOptionValue("absent"));
}

TEST(ConfigTest, NamesAreCaseSensitive) {
  Config config;
  config.setOption("vexa.hud", "fps");
  config.setOption("vexa.HUD", "full");
  EXPECT_EQ("fps", config.getOptionValue("vexa.hud"));
  EXPECT_EQ("full", config.getOptionValue("vexa.HUD"));
  // Both spellings are separate entries; neither replaced the other.
  EXPECT_EQ(2u, config.options().size());
}

TEST(ConfigTest, SetOptionReplaces) {
  Config config;
  config.setOption("vexa.hud", "fps");
  config.setOption("vexa.hud", "full");
  EXPECT_EQ("full", config.getOptionValue("vexa.hud"));
}

TEST(ConfigTest, MergeKeepsTheReceiversValuesAndAddsTheRest) {
  Config user;
  user.setOption("vexa.tearFree", "True");
  Config profile;
  profile.setOption("vexa.tearFree", "False");
  profile.setOption("vexa.zeroMappedMemory", "True");

  // The receiver wins on a shared name, so the user's store has to be the one that merge is called
  // on. The argument keeps its own values.
  user.merge(profile);
  EXPECT_EQ("True", user.getOptionValue("vexa.tearFree"));
  EXPECT_EQ("True", user.getOptionValue("vexa.zeroMappedMemory"));
  EXPECT_EQ("False", profile.getOptionValue("vexa.tearFree"));
  EXPECT_EQ(2u, profile.options().size());
}

TEST(ConfigTest, CopyIsIndependentAndMoveLeavesAnEmptyStore) {
  Config original;
  original.setOption("a", "1");

  Config copy(original);
  copy.setOption("a", "2");
  EXPECT_EQ("1", original.getOptionValue("a"));

  Config moved(std::move(original));
  EXPECT_EQ("1", moved.getOptionValue("a"));
  // An emptied source is part of what move promises here, beyond the valid but unspecified state
  // the standard library gives for its own types in general.
  EXPECT_TRUE(original.options().empty());

  Config assigned;
  assigned.setOption("b", "3");
  // Assignment replaces the target's contents and does not merge, so the earlier option b is gone.
  assigned = std::move(moved);
  EXPECT_EQ("1", assigned.getOptionValue("a"));
  EXPECT_EQ("", assigned.getOptionValue("b"));
  EXPECT_TRUE(moved.options().empty());
}

TEST(ConfigTest, TolowerLowersAsciiCapitalsOnly) {
  // Digits, blanks and brackets pass through; only the letters change.
  EXPECT_EQ("voodoo 2 [x]", str::tolower("VOODOO 2 [X]"));
  // U+00C4 and U+0130 in UTF-8 pass unchanged, as do '@' and '[' around A-Z.
  EXPECT_EQ("\xC3\x84\xC4\xB0@[", str::tolower("\xC3\x84\xC4\xB0@["));
}

}  // namespace
}  // namespace vexa
