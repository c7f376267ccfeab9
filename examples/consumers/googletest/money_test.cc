// Tests as a GoogleTest project writes them; nothing here knows proctor.
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

namespace {

long cents(const std::string& amount) {
  const auto dot = amount.find('.');
  // The difference counts the dot itself, so 3 means exactly two characters after it: in "12.34"
  // it is 5 - 2.
  if (dot == std::string::npos || amount.size() - dot != 3) {
    throw std::invalid_argument("not an amount: " + amount);
  }
  // "12.34" gives 12 * 100 + 34 = 1234.
  return std::stol(amount.substr(0, dot)) * 100 + std::stol(amount.substr(dot + 1));
}

class Amounts : public testing::TestWithParam<std::string> {};

}  // namespace

TEST(Money, ParsesCents) { EXPECT_EQ(cents("12.34"), 1234); }

TEST(Money, RefusesAWholeNumber) { EXPECT_THROW(cents("12"), std::invalid_argument); }

TEST_P(Amounts, AreNotNegative) { EXPECT_GE(cents(GetParam()), 0) << GetParam(); }

// Each value becomes a test of its own, giving 1 and 999 cents.
INSTANTIATE_TEST_SUITE_P(Small, Amounts, testing::Values("0.01", "9.99"));
