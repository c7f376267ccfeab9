/*
 * Checks how seconds and integers are turned into text, and the Text buffer they are appended to.
 * The two-decimal form is compared with a table and then with std::to_chars over a large set of
 * values. The shortest form is checked by parsing it back, which must give the identical double.
 */
#include "base/number_format.h"

#include <charconv>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

namespace proctor {
namespace {

std::string two_decimals(double seconds) {
  Text text;
  append_seconds_two_decimals(text, seconds);
  // The view points into the local Text, so the characters are copied out before it is destroyed.
  return std::string(text.view());
}

std::string shortest(double seconds) {
  Text text;
  append_seconds_shortest(text, seconds);
  return std::string(text.view());
}

TEST(FormatSecondsTwoDecimals, RoundsTheExactValueHalfToEven) {
  // 0.125 and 0.375 are exact in binary and so true ties: they go to the even digits 0.12 and
  // 0.38. 0.995 is stored slightly low and rounds down, while 59.999 carries into the whole
  // seconds.
  const struct {
    double seconds;
    const char* text;
  } cases[] = {
      {0.0, "0.00"},
      {0.003, "0.00"},
      {0.125, "0.12"},
      {0.375, "0.38"},
      {2.5, "2.50"},
      {0.005, "0.01"},  // 0.005 is a little above in binary
      {0.015, "0.01"},  // and 0.015 a little below
      {0.995, "0.99"},
      {0.9951, "1.00"},
      {1.0, "1.00"},
      {59.999, "60.00"},
      {18446744073.709551615, "18446744073.71"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(two_decimals(c.seconds), c.text);
  }
}

TEST(FormatSecondsTwoDecimals, AgreesWithTheGeneralConversion) {
  // The general conversion rounds the exact value, ties to even; the
  // integer rounding must give the same text everywhere.
  const auto reference = [](double value) {
    // 1e300 takes 301 digits, a point and two decimals, 304 characters in all, so 400 are enough.
    char text[400];
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 2);
    return std::string(text, result.ptr);
  };
  // From 0x1p52 on a double has no fraction, and 4503599627370495.5 is the last one below it that
  // does. The other extremes cover values that vanish to 0.00 and one far beyond 64-bit integers.
  std::vector<double> values = {0.0,         0.004999,
                                0.005,       0.015,
                                0.025,       0.125,
                                0.375,       0.625,
                                0.875,       1.005,
                                2.675,       1e-300,
                                5e-324,      0x1p-61,
                                0x1p-60,     0.0049999999999999999,
                                1234567.125, 4503599627370495.5,
                                0x1p52,      0x1p53 - 1,
                                0x1p53,      0x1p60,
                                1e300};
  // Every whole number of milliseconds and of quarter-milliseconds up to
  // ten seconds, and a spread of nanosecond timings.
  for (int ms = 0; ms <= 10000; ++ms) values.push_back(ms / 1000.0);
  // A double is an exact tie at two decimals only at odd multiples of 1/8. This loop meets them at
  // q = 500, 1500 and so on.
  for (int q = 0; q <= 40000; ++q) values.push_back(q / 4000.0);
  // The fixed seed gives the same values on every run, so a failure can be repeated.
  std::uint64_t state = 0x9E3779B97F4A7C15ULL;
  for (int i = 0; i < 100000; ++i) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    // The low bits of this kind of generator repeat quickly, so the seconds are taken from the
    // high ones.
    const std::uint64_t seconds = (state >> 33) % 100000;
    const auto nanos = static_cast<std::uint32_t>((state >> 3) % 1000000000ULL);
    values.push_back(static_cast<double>(seconds) + static_cast<double>(nanos) / 1e9);
  }
  for (const double value : values) {
    // ASSERT stops at the first mismatch instead of reporting up to 150,000 of them.
    ASSERT_EQ(two_decimals(value), reference(value)) << value;
  }
}

TEST(FormatSecondsShortest, PlainPositionalShortestRoundTrip) {
  // Near 18446744073 neighbouring doubles are about 0.000004 apart, so six decimals identify the
  // value and the remaining digits of the literal are not printed.
  const struct {
    double seconds;
    const char* text;
  } cases[] = {
      {0.0, "0"},
      {1.0, "1"},
      {2.0, "2"},
      {0.25, "0.25"},
      {0.000003, "0.000003"},
      {0.000000001, "0.000000001"},
      {1.5, "1.5"},
      {0.1, "0.1"},
      {0.30000000000000004, "0.30000000000000004"},
      {123.000456789, "123.000456789"},
      {1e21, "1000000000000000000000"},
      {18446744073.709551615, "18446744073.709553"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(shortest(c.seconds), c.text);
  }
}

TEST(FormatSecondsShortest, ReadsBackAsTheSameDouble) {
  // Durations as the run measures them: whole seconds plus nanoseconds.
  for (std::uint64_t seconds : {0ULL, 1ULL, 59ULL, 3600ULL, 86399ULL, 4000000000ULL}) {
    for (std::uint32_t nanos : {0U, 1U, 3000U, 999999U, 123456789U, 500000000U, 999999999U}) {
      const double value = static_cast<double>(seconds) + static_cast<double>(nanos) / 1e9;
      const std::string text = shortest(value);
      SCOPED_TRACE(text);
      EXPECT_EQ(text.find_first_of("eE"), std::string::npos);
      // The durations are never negative, so -1 cannot pass for a parsed result.
      double back = -1;
      const auto parsed = std::from_chars(text.data(), text.data() + text.size(), back);
      ASSERT_EQ(parsed.ptr, text.data() + text.size());
      EXPECT_EQ(back, value);
      // Shortest: dropping the last digit must change the value.
      if (text.find('.') != std::string::npos && text.size() > 2) {
        // Only a text with a point is shortened, so the digit lost is a decimal: "0.5" becomes
        // "0.", which reads as 0.
        const std::string shorter = text.substr(0, text.size() - 1);
        double value_shorter = -1;
        std::from_chars(shorter.data(), shorter.data() + shorter.size(), value_shorter);
        EXPECT_NE(value_shorter, value);
      }
    }
  }
}

TEST(AppendDecimal, PlainDigits) {
  Text out;
  // The leading "x" shows that digits are added after what is there. The second number is the
  // largest 64-bit value, twenty digits long.
  out += "x";
  append_decimal(out, 0);
  append_decimal(out, 18446744073709551615ULL);
  EXPECT_EQ(out.view(), "x018446744073709551615");
}

TEST(TextBuffer, MovesToTheHeapWithoutLosingBytes) {
  Text text;
  std::string expected;
  for (int i = 0; i < 100; ++i) {
    const std::string piece = "piece " + std::to_string(i) + ";";
    text += piece;
    expected += piece;
    // Comparing after every piece also checks the append during which the storage moves, not just
    // the final 890 bytes.
    ASSERT_EQ(text.view(), expected);
  }
  EXPECT_EQ(text.size(), expected.size());
  // A double near the largest needs far more than the inline capacity.
  Text huge;
  append_seconds_shortest(huge, 1.7976931348623157e308);
  // The value has 309 digits before the point and no fraction. Only its 17 significant digits are
  // compared.
  EXPECT_EQ(huge.size(), 309U);
  EXPECT_EQ(huge.view().substr(0, 17), "17976931348623157");
}

}  // namespace
}  // namespace proctor
