#pragma once

namespace calendar {

/// Whether `year` of the Gregorian calendar has 366 days.
bool is_leap_year(int year);

/// The number of days of `month` (1 to 12) of `year`; 0 for no such month.
int days_in_month(int year, int month);

/// The day of the week of a date, 0 for Monday to 6 for Sunday.
int day_of_week(int year, int month, int day);

/// The day of the year of a date, from 1.
int day_of_year(int year, int month, int day);

}  // namespace calendar
