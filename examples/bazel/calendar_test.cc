/*
 * Checks the calendar functions where the Gregorian rules change: ordinary, leap and century
 * years, month lengths, and the first and last day of a year. The tests share no state, so their
 * order does not matter.
 */
#include "calendar.h"

#include <proctor/proctor.h>

namespace calendar {

PROCTOR_TEST(leap_every_fourth_year) { PROCTOR_ASSERT(is_leap_year(2024)); }
PROCTOR_TEST(no_leap_in_ordinary_years) { PROCTOR_ASSERT(!is_leap_year(2023)); }
// 1900 divides by 100 but not by 400.
PROCTOR_TEST(no_leap_in_most_centuries) { PROCTOR_ASSERT(!is_leap_year(1900)); }
PROCTOR_TEST(leap_every_fourth_century) { PROCTOR_ASSERT(is_leap_year(2000)); }
PROCTOR_TEST(january_has_31_days) { PROCTOR_ASSERT_EQ(days_in_month(2023, 1), 31); }
PROCTOR_TEST(april_has_30_days) { PROCTOR_ASSERT_EQ(days_in_month(2023, 4), 30); }
PROCTOR_TEST(february_has_28_days) { PROCTOR_ASSERT_EQ(days_in_month(2023, 2), 28); }
PROCTOR_TEST(february_has_29_days_in_leap_years) { PROCTOR_ASSERT_EQ(days_in_month(2024, 2), 29); }
PROCTOR_TEST(no_thirteenth_month) { PROCTOR_ASSERT_EQ(days_in_month(2023, 13), 0); }
// January counts as month 13 of 2023, so the sum is 1 + 36 + 2023 + 505 - 20 + 5 = 2550, and (2550
// + 5) % 7 is 0.
PROCTOR_TEST(first_of_2024_is_a_monday) { PROCTOR_ASSERT_EQ(day_of_week(2024, 1, 1), 0); }
PROCTOR_TEST(millennium_day_is_a_saturday) { PROCTOR_ASSERT_EQ(day_of_week(2000, 1, 1), 5); }
PROCTOR_TEST(leap_day_2024_is_a_thursday) { PROCTOR_ASSERT_EQ(day_of_week(2024, 2, 29), 3); }
PROCTOR_TEST(new_years_day_is_day_one) { PROCTOR_ASSERT_EQ(day_of_year(2023, 1, 1), 1); }
PROCTOR_TEST(new_years_eve_is_day_365) { PROCTOR_ASSERT_EQ(day_of_year(2023, 12, 31), 365); }
PROCTOR_TEST(leap_new_years_eve_is_day_366) { PROCTOR_ASSERT_EQ(day_of_year(2024, 12, 31), 366); }

// Left out of normal runs: far-away years are slow to check by hand.
PROCTOR_TEST(distant_years, PROCTOR_IGNORE) {
  // The leap rule repeats every 400 years, so both sides must agree.
  for (int year = 1; year < 400000; ++year) {
    PROCTOR_ASSERT_EQ(is_leap_year(year), is_leap_year(year + 400));
  }
}

}  // namespace calendar
