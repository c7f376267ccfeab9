/*
 * Checks parse_unsigned, which reads a whole text as an unsigned 64-bit decimal number, and the
 * wording of its failure reasons. One table pairs accepted texts with their values, and another
 * pairs refused texts with the first problem found.
 */
#include "cli/number.h"

#include <gtest/gtest.h>

namespace proctor {
namespace {

TEST(ParseUnsigned, AcceptsDigitsWithOptionalPlus) {
  const struct {
    const char* text;
    std::uint64_t value;
  } cases[] = {
      {"0", 0},
      {"7", 7},
      {"+4", 4},
      {"000", 0},
      {"+0", 0},
      {"0042", 42},
      {"18446744073709551615", 18446744073709551615ULL},
      {"+18446744073709551615", 18446744073709551615ULL},
      {"00000000000000000000018446744073709551615", 18446744073709551615ULL},
  };
  // Leading zeros do not count towards the size: the longest text here has far more than twenty
  // digits and still gives 2^64 - 1.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto parsed = parse_unsigned(c.text);
    ASSERT_TRUE(parsed.ok());
    EXPECT_EQ(parsed.value, c.value);
  }
}

TEST(ParseUnsigned, FirstProblemLeftToRightDecidesTheReason) {
  const struct {
    const char* text;
    NumberError error;
  } cases[] = {
      {"", NumberError::kEmpty},
      {"+", NumberError::kInvalidDigit},
      {"-", NumberError::kInvalidDigit},
      {"-1", NumberError::kInvalidDigit},
      {"++1", NumberError::kInvalidDigit},
      {"+-1", NumberError::kInvalidDigit},
      {" 1", NumberError::kInvalidDigit},
      {"1 ", NumberError::kInvalidDigit},
      {"4x", NumberError::kInvalidDigit},
      {"0x10", NumberError::kInvalidDigit},
      {"1_000", NumberError::kInvalidDigit},
      {"1,000", NumberError::kInvalidDigit},
      {"\xd9\xa3", NumberError::kInvalidDigit},  // ARABIC-INDIC DIGIT THREE
      {"18446744073709551616", NumberError::kTooLarge},
      {"99999999999999999999", NumberError::kTooLarge},
      // The overflow is met at the twentieth digit, before the letter.
      {"184467440737095516160x", NumberError::kTooLarge},
      // The letter comes first.
      {"x184467440737095516160", NumberError::kInvalidDigit},
      {"1844674407370955161x6", NumberError::kInvalidDigit},
  };
  // A lone "+" is an invalid digit, not an empty text. In "1844674407370955161x6" the nineteen
  // digits before the letter still fit, so the letter is what gets reported.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_unsigned(c.text).error, c.error);
  }
}

// The command-line errors for --test-threads and --shuffle-seed repeat these texts in parentheses,
// so a new wording changes those messages too.
TEST(ParseUnsigned, ReasonTexts) {
  EXPECT_EQ(number_error_text(NumberError::kEmpty), "cannot parse integer from empty string");
  EXPECT_EQ(number_error_text(NumberError::kInvalidDigit), "invalid digit found in string");
  EXPECT_EQ(number_error_text(NumberError::kTooLarge), "number too large to fit in target type");
}

}  // namespace
}  // namespace proctor
