/*
 * Works out gcd by Euclid's recursion: gcd(12, 18) goes through (18, 12), (12, 6) and (6, 0) to 6.
 */
#include <string>

#include <proctor/proctor.h>

namespace subdirectory {

constexpr int gcd(int a, int b) { return b == 0 ? a : gcd(b, a % b); }

PROCTOR_TEST(gcd_of_coprime_numbers_is_one) { PROCTOR_ASSERT_EQ(gcd(9, 28), 1); }

PROCTOR_TEST(gcd_divides_both) {
  PROCTOR_ASSERT_EQ(gcd(12, 18), 6);
  PROCTOR_ASSERT_EQ(std::string("gcd") + "(12, 18)", std::string("gcd(12, 18)"));
}

}  // namespace subdirectory
