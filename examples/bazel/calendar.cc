#include "calendar.h"

namespace calendar {

bool is_leap_year(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  if (month == 2 && is_leap_year(year)) return 29;
  return kDays[month - 1];
}

int day_of_week(int year, int month, int day) {
  // Days from a Monday, counted in a calendar whose year starts in March.
  if (month < 3) {
    year -= 1;
    month += 12;
  }
  const int days = day + (13 * (month + 1)) / 5 + year + year / 4 - year / 100 + year / 400;
  // That count is 0 on a Saturday.
  return (days + 5) % 7;
}

int day_of_year(int year, int month, int day) {
  int total = day;
  for (int m = 1; m < month; ++m) total += days_in_month(year, m);
  return total;
}

}  // namespace calendar
